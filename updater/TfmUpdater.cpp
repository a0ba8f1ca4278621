/*
 * Runs the updater window: it shows the hand-off details and notes, downloads the announced
 * program file, fetches its signature and installs it in place of the main program. The
 * constructor reads the hand-off. When UpdateAtRun is set, the first show starts a timer that
 * clicks the start button once. btStartStopClick acts on the button's caption. A start goes to
 * DownloadUpdate, whose reply feeds downloadReadyRead and downloadFinished, then
 * fetchSignatureThenInstall and signatureFinished. InstallUpdate then checks the digest, the
 * signature and the version before swapping the file under the main program's instance lock. A run
 * ends through endRun or refuseRun, which let the window close again.
 */
#include "TfmUpdater.h"

#include "ProgramFile.h"
#include "UpdateSignature.h"
#include "UpdaterMsg.h"
#include "platform/InstanceLock.h"
#include "util/CodePage.h"
#include "util/ErrorReason.h"
#include "util/MainMsg.h"
#include "util/Prompter.h"
#include "util/Pump.h"
#include "util/Utils.h"
#include "widgets/WindowAccessible.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHostAddress>
#include <QLabel>
#include <QLocale>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkInformation>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScreen>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

// Only warnings and above are logged by default in this category; informational lines, such as the
// install message, need the category enabled.
Q_LOGGING_CATEGORY(lcUpdater, "kalpenor.updater", QtWarningMsg)

namespace {

// Progress labels are refreshed at most once per 200 ms of elapsed download time, however often
// data arrives.
constexpr int kRefreshMs = 200;
// Caps the mail label's width in pixels, so a long address does not widen the details column.
constexpr int kMailWidth = 153;

// A request of the download or its signature: nothing cached, no cookies, and redirections followed but
// never from HTTPS down to plain HTTP.
QNetworkRequest updateRequest(const QUrl& url, const QString& agent)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, agent);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    // Nothing from the answer is stored in the cache. Whether the cache may be read is set by each
    // caller.
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    return request;
}
// A signature file is under 200 bytes; anything much longer is not one.
constexpr qint64 kMaxSignatureBytes = UpdateSignature::kMaxFileBytes;
// The signature request is abandoned after 30 s without any data, on top of its overall deadline.
constexpr int kTransferTimeoutMs = 30000;
// The most a download may bring when the service announced no size: far above any release of the program.
constexpr qint64 kUnannouncedMaxBytes = 256 * 1024 * 1024;
// Read in blocks of at most this much, so that a fast endless answer is cut before it fills the memory.
constexpr qint64 kReadBufferBytes = 1024 * 1024;

// Deadlines shared by every window through deadlines() and setDeadlines(); programDeadlineMs and
// the signature fetch read them at each start.
TfmUpdater::TDeadlines g_deadlines;

// Turns a message view into a QString that the widget setters can take.
QString msg(QStringView text)
{
    return text.toString();
}

// Halves go to the even neighbour.
qint64 roundHalfEven(double value)
{
    // nearbyint uses the current rounding mode, which is round-to-nearest-even by default: 2.5
    // gives 2 and 3.5 gives 4.
    return static_cast<qint64>(std::nearbyint(value));
}

// The system's connection state says nothing about this machine's own addresses.
bool reportsNoConnection(const QUrl& url)
{
    // A host name gives a null QHostAddress, so only literal addresses are tested for loopback;
    // "localhost" is matched by name.
    const QHostAddress host(url.host());
    if (url.host() == QLatin1String("localhost") || (!host.isNull() && host.isLoopback()))
        return false;
    // The backend is loaded on first use. If none can be loaded, instance stays null, the check
    // answers false and the download is tried anyway.
    if (!QNetworkInformation::instance())
        QNetworkInformation::loadDefaultBackend();
    const QNetworkInformation* info = QNetworkInformation::instance();
    // Only a definite Disconnected stops the run; an unknown or partial reachability lets the
    // request go out.
    return info && info->reachability() == QNetworkInformation::Reachability::Disconnected;
}

// "bytes <first>-..." of a Content-Range header.
bool rangeStartsAt(const QByteArray& contentRange, qint64 first)
{
    const QByteArray v = contentRange.trimmed();
    // A 206 answer to a resume from byte 5000 must begin with "bytes 5000-". A range that starts
    // elsewhere would join the wrong bytes onto the part already kept.
    return v.startsWith("bytes " + QByteArray::number(first) + '-');
}

} // namespace

TfmUpdater::TfmUpdater(const QString& updaterPath, const QString& tempDir, QWidget* parent)
    : QWidget(parent)
    , m_updaterPath(updaterPath)
    , m_tempDir(tempDir)
{
    // The widgets must exist before showHandOff and showNotes fill them.
    buildWindow();

    // Closing is allowed until a run starts; btStartStopClick clears this flag when it starts one.
    ReadyToClose = true;
    QString problem;
    // problem receives the reason the hand-off could not be read. showNotes adds its own reason
    // only when this one is empty.
    Conf = HandOff::ReadHandOff(HandOff::handOffPath(updaterPath), &problem);
    showHandOff();
    showNotes(problem);

    // The skin file is handed over once: it is loaded when present and removed afterwards, whether
    // or not it loaded.
    if (!Conf.Skin.isEmpty() && QFileInfo::exists(Conf.Skin)) {
        if (m_skin.LoadFromFile(Conf.Skin)) {
            m_skin.setActive(true);
            m_skin.DoSkinChanged();
        }
        QFile::remove(Conf.Skin);
    }

    // Equal version texts mean there is nothing to fetch. The caption no longer matches any branch
    // of btStartStopClick, so even the automatic start from UpdateAtRun does nothing.
    if (Conf.ActualVer == Conf.NewVer) {
        ShowFinishedState();
        btStartStop->setText(msg(UpdaterMsg::sAlreadyUpToDate));
        btStartStop->setToolTip(msg(UpdaterMsg::sAlreadyUpToDate));
        lState->setText(msg(UpdaterMsg::sAlreadyUpToDate));
    }

    // The updater's own file name is sent as the User-Agent of its requests.
    sAppName = QFileInfo(updaterPath).fileName();
    // Something in the way of the hand-off or the notes (a pipe, a link): said at once, never waited on.
    if (!problem.isEmpty()) {
        qCWarning(lcUpdater).noquote() << problem;
        lState->setText(problem);
    }

    // The first tick stops the timer in TimerTimer, so the timer acts as a 250 ms delayed start
    // after the window shows.
    Timer.setInterval(250);
    Timer.setSingleShot(false);
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, &TfmUpdater::deadlineTimeout);
    connect(&Timer, &QTimer::timeout, this, &TfmUpdater::TimerTimer);
    connect(btStartStop, &QPushButton::clicked, this, &TfmUpdater::btStartStopClick);
    connect(btQuit, &QPushButton::clicked, this, &QWidget::close);
}

TfmUpdater::~TfmUpdater()
{
    // Each reply is disconnected from this window before it is aborted, so its finished signal no
    // longer calls back into an object being destroyed.
    for (QNetworkReply* reply : {m_reply.data(), m_signatureReply.data()}) {
        if (reply) {
            reply->disconnect(this);
            reply->abort();
        }
    }
    // The download has a name of this window's own: nobody else will ever use it.
    if (!sNewApp.isEmpty())
        QFile::remove(sNewApp);
    // The hand-off and notes files are removed whenever the window is destroyed, so the next
    // hand-off starts fresh.
    QFile::remove(HandOff::handOffPath(m_updaterPath));
    QFile::remove(HandOff::notesPath(m_updaterPath));
}

void TfmUpdater::buildWindow()
{
    setObjectName(QStringLiteral("fmUpdater"));
    setWindowTitle(msg(UpdaterMsg::sCaption));
    setWindowFlag(Qt::Window);
    WindowAccessible::present(this);

    auto label = [this](const char* name, QStringView text) {
        auto* l = new QLabel(text.toString(), this);
        l->setObjectName(QLatin1String(name));
        return l;
    };

    gbDetails = new QGroupBox(msg(UpdaterMsg::sDetails), this);
    gbDetails->setObjectName(QStringLiteral("gbDetails"));
    lActualVer = label("lActualVer", UpdaterMsg::sActualVerLabel);
    lNewVer = label("lNewVer", UpdaterMsg::sNewVerLabel);
    lSizeDown = label("lSizeDown", UpdaterMsg::sSizeLabel);
    lAuthor = label("lAuthor", UpdaterMsg::sAuthorLabel);
    Label1 = label("Label1", UpdaterMsg::sMailLabel);
    lMail = label("lMail", u"");
    lWebPage = label("lWebPage", UpdaterMsg::sWebPage);
    QFont bold = font();
    bold.setBold(true);
    lMail->setFont(bold);
    lMail->setMaximumWidth(kMailWidth);
    lWebPage->setFont(bold);
    lWebPage->setAlignment(Qt::AlignCenter);
    // Mail and web page act as links: the event filter underlines them on hover and turns a click
    // into lMailClick or lWebPageClick. Plain text keeps text from the service from being read as
    // HTML.
    for (QLabel* link : {lMail, lWebPage}) {
        link->setCursor(Qt::PointingHandCursor);
        link->setTextFormat(Qt::PlainText);
        link->installEventFilter(this);
    }
    lAuthor->setTextFormat(Qt::PlainText);
    auto* details = new QGridLayout(gbDetails);
    details->addWidget(lActualVer, 0, 0, 1, 2);
    details->addWidget(lNewVer, 1, 0, 1, 2);
    details->addWidget(lSizeDown, 2, 0, 1, 2);
    details->addWidget(lAuthor, 3, 0, 1, 2);
    details->addWidget(Label1, 4, 0);
    details->addWidget(lMail, 4, 1);
    details->addWidget(lWebPage, 5, 0, 1, 2);
    details->setRowStretch(6, 1);

    gbInfos = new QGroupBox(msg(UpdaterMsg::sVersionInfos), this);
    gbInfos->setObjectName(QStringLiteral("gbInfos"));
    reInfoVersion = new QTextEdit(gbInfos);
    reInfoVersion->setObjectName(QStringLiteral("reInfoVersion"));
    reInfoVersion->setReadOnly(true);
    reInfoVersion->setLineWrapMode(QTextEdit::NoWrap);
    reInfoVersion->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    reInfoVersion->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* infos = new QVBoxLayout(gbInfos);
    infos->addWidget(reInfoVersion);

    lProgress = label("lProgress", UpdaterMsg::sProgressLabel);
    lState = label("lState", UpdaterMsg::sWaiting);
    lState->setTextFormat(Qt::PlainText); // it may name versions that the service wrote
    lTimeLeft = label("lTimeLeft", UpdaterMsg::sTimeLeftZero);
    lTimeLeft->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setTextVisible(false);
    // An empty range shows a busy bar until showHandOff sets the announced size.
    ProgressBar->setRange(0, 0);
    lPourcent = label("lPourcent", UpdaterMsg::sPercentZeroStart);
    lPourcent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Wide enough for "100 %", so the row does not shift as the percentage grows.
    lPourcent->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("100 %")) + 4);
    btStartStop = new QPushButton(msg(UpdaterMsg::sStartUpdate), this);
    btStartStop->setObjectName(QStringLiteral("btStartStop"));
    btQuit = new QPushButton(msg(UpdaterMsg::sQuit), this);
    btQuit->setObjectName(QStringLiteral("btQuit"));
    Timer.setObjectName(QStringLiteral("Timer"));

    auto* top = new QHBoxLayout;
    top->addWidget(gbDetails, 2);
    top->addWidget(gbInfos, 3);
    auto* stateRow = new QHBoxLayout;
    stateRow->addWidget(lProgress);
    stateRow->addWidget(lState, 1);
    stateRow->addWidget(lTimeLeft);
    auto* progressRow = new QHBoxLayout;
    progressRow->addWidget(ProgressBar, 1);
    progressRow->addWidget(lPourcent);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btStartStop);
    buttons->addWidget(btQuit);
    auto* main = new QVBoxLayout(this);
    main->addLayout(top, 1);
    main->addLayout(stateRow);
    main->addLayout(progressRow);
    main->addLayout(buttons);

    setMinimumSize(592, 238);
    resize(592, 238);
}

void TfmUpdater::showHandOff()
{
    lActualVer->setText(MainMsg::Format(UpdaterMsg::sActualVer, {HandOff::FormatBuild(Conf.ActualVer)}));
    lNewVer->setText(MainMsg::Format(UpdaterMsg::sNewVer, {HandOff::FormatBuild(Conf.NewVer)}));
    lSizeDown->setText(msg(UpdaterMsg::sSizeLabel) + QLatin1Char(' ') + Conf.FileSizeStr + msg(UpdaterMsg::sKiloBytes));
    lAuthor->setText(MainMsg::Format(UpdaterMsg::sAuthor, {Conf.Author}));
    lMail->setText(Conf.Mail);
    lAuthor->setToolTip(Conf.Author);
    lMail->setToolTip(Conf.Mail);
    lWebPage->setToolTip(Conf.WebPage);
    // The bar counts bytes up to the announced size. A missing or negative size gives the range 0
    // to 0, which shows a busy bar.
    ProgressBar->setRange(0, std::max(Conf.FileSize, 0));
}

void TfmUpdater::showNotes(QString& problem)
{
    const QString path = HandOff::notesPath(m_updaterPath);
    QByteArray bytes;
    QString reason;
    // A missing or irregular notes file leaves the pane empty. Its reason is reported only when
    // the hand-off read gave none.
    if (!Utils::ReadRegularFile(path, &bytes, &reason)) {
        if (!reason.isEmpty() && problem.isEmpty())
            problem = MainMsg::Format(UpdaterMsg::sCannotRead, {path, reason});
        return;
    }
    // Notes from a service that speaks to the Windows program come in its code page.
    QString text = CodePage::fromUtf8OrWindows1252(bytes);
    // Single quotes escaped with a backslash are shown as plain quotes.
    text.replace(QStringLiteral("\\'"), QStringLiteral("'"));
    // CR LF is replaced first and a lone CR afterwards, so "a\r\nb\rc" becomes three lines rather
    // than four with an empty one.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast(); // the line break that ends the last line

    reInfoVersion->clear();
    QTextCursor cursor(reInfoVersion->document());
    QTextCharFormat versionFormat;
    versionFormat.setFontWeight(QFont::Bold);
    versionFormat.setFontPointSize(12);
    versionFormat.setForeground(Qt::blue);
    QTextCharFormat plainFormat;
    plainFormat.setFontWeight(QFont::Normal);
    plainFormat.setFontPointSize(10);
    plainFormat.setForeground(palette().color(QPalette::WindowText));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // A new block is inserted before every line but the first, so the pane does not start with
        // an empty paragraph.
        if (i > 0)
            cursor.insertBlock();
        // A line that starts with "version " in any letter case is shown as a bold blue heading;
        // other lines use the window's text colour.
        const bool version = lines[i].toLower().startsWith(QLatin1String("version "));
        cursor.insertText(lines[i], version ? versionFormat : plainFormat);
    }
}

void TfmUpdater::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The window is centred only for a show the program asked for, not one from the window system
    // (such as a restore), and only when it is not maximized.
    if (!event->spontaneous() && !isMaximized()) {
        if (const QScreen* s = screen())
            move(s->availableGeometry().center() - rect().center());
    }
    // UpdateAtRun is cleared before the timer starts, so a later show, after a minimise, does not
    // start another run.
    if (Conf.UpdateAtRun) {
        Conf.UpdateAtRun = false;
        Timer.start();
    }
}

void TfmUpdater::TimerTimer()
{
    // Stopped at its first tick, so the automatic start happens once.
    Timer.stop();
    reInfoVersion->verticalScrollBar()->setValue(0);
    // Pending events are handled first, so the window is painted and on top before the run begins.
    Utils::ProcessMessages();
    bringToFront();
    btStartStopClick();
}

void TfmUpdater::closeEvent(QCloseEvent* event)
{
    // While a run holds the window, every close request is ignored, the title bar's close
    // included; btQuit is disabled as well.
    if (!ReadyToClose) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

bool TfmUpdater::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == lMail || watched == lWebPage) {
        auto* link = static_cast<QLabel*>(watched);
        switch (event->type()) {
        case QEvent::Enter:
        case QEvent::Leave: {
            QFont f = link->font();
            f.setUnderline(event->type() == QEvent::Enter);
            link->setFont(f);
            break;
        }
        case QEvent::MouseButtonRelease:
            if (watched == lMail)
                lMailClick();
            else
                lWebPageClick();
            // The release is consumed, so the label does not handle it any further.
            return true;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TfmUpdater::lMailClick()
{
    // An empty address opens nothing; otherwise the system's mail handler receives a mailto
    // address.
    if (Conf.Mail.isEmpty())
        return;
    QDesktopServices::openUrl(QUrl(QStringLiteral("mailto:") + Conf.Mail));
}

void TfmUpdater::lWebPageClick()
{
    // The page comes from the update service: only a web address is opened, never a file or a program.
    const QUrl url(Conf.WebPage, QUrl::StrictMode);
    // StrictMode refuses malformed text, and only the http and https schemes are passed on to the
    // desktop.
    if (url.isValid() && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")))
        QDesktopServices::openUrl(url);
}

void TfmUpdater::bringToFront()
{
    raise();
    activateWindow();
}

void TfmUpdater::btStartStopClick()
{
    // The caption is the state: start, stop or restart, compared with the message texts. Any other
    // caption, such as the up-to-date one, makes a click do nothing.
    const QString caption = btStartStop->text();
    if (caption == UpdaterMsg::sStartUpdate) {
        // An older release, or the same under another name, is never fetched: it would undo what the user
        // has, and a signed old release is still signed.
        if (!HandOff::IsNewerVersion(Conf.NewVer, Conf.ActualVer)) {
            // false keeps any download already on disk, since this refusal says nothing about its
            // bytes.
            refuseRun(MainMsg::Format(UpdaterMsg::sNotNewer, {Conf.NewVer, Conf.ActualVer}), false);
            return;
        }
        // From here on the window refuses to close until endRun or refuseRun runs.
        ReadyToClose = false;
        btStartStop->setText(msg(UpdaterMsg::sStop));
        btQuit->setEnabled(false);
        StopNow = false;
        // A download kept from an earlier run that still matches the announced digest goes
        // straight to the signature step. Anything else is downloaded again.
        QByteArray kept;
        if (!sNewApp.isEmpty() && ProgramFile::ReadDownload(sNewApp, &kept) &&
            ProgramFile::BytesMatchDigest(kept, Conf.FileMD5))
            fetchSignatureThenInstall();
        else
            DownloadUpdate();
    } else if (caption == UpdaterMsg::sStop) {
        // Stop only sets the flag and aborts the requests; the finished handlers see StopNow and
        // report the cancellation.
        StopNow = true;
        if (m_reply)
            m_reply->abort();
        if (m_signatureReply)
            m_signatureReply->abort();
    } else if (caption == UpdaterMsg::sRestart) {
        // The program starts with its own folder as its working directory. A failed start is only
        // logged, and the window still closes.
        if (!QProcess::startDetached(Conf.OldFilePath, {}, QFileInfo(Conf.OldFilePath).absolutePath()))
            qCWarning(lcUpdater) << "cannot start" << Conf.OldFilePath;
        ReadyToClose = true;
        close();
    }
}

void TfmUpdater::DownloadUpdate()
{
    const QUrl url(Conf.FileToDown, QUrl::StrictMode);
    // When no connection is reported, the run ends before any file is touched.
    if (reportsNoConnection(url)) {
        Utils::MessageBoxRequest box;
        box.caption = msg(UpdaterMsg::sCaptionError);
        box.text = msg(UpdaterMsg::sNotConnected);
        box.icon = Utils::MsgIcon::Error;
        Utils::prompter().show(box);
        ResetDownloadState();
        endRun();
        return;
    }

    LimitRefresh = 0;
    // After a stop the part already received is kept and asked for from where it ended, with the
    // first start time, so that the speed and the time left stay those of the whole download.
    const bool resume = lState->text() == UpdaterMsg::sDownloadCancelled && FStartDate.isValid();
    if (!resume)
        FStartDate = QDateTime::currentDateTimeUtc();
    lState->setText(msg(UpdaterMsg::sDownloading));

    m_resumeFrom = 0;
    bool opened = false;
    QString reason;
    // The kept part is appended to only while it is still a plain file of this user with one name.
    // Its current size becomes the first byte asked for.
    if (resume && !sNewApp.isEmpty() && ProgramFile::IsOwnPlainFile(sNewApp)) {
        m_download.setFileName(sNewApp);
        opened = m_download.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::ExistingOnly);
        m_resumeFrom = opened ? m_download.size() : 0;
    }
    // Otherwise the old file is dropped and a new randomly named one is created, so the download
    // starts again from byte 0.
    if (!opened) {
        if (!sNewApp.isEmpty())
            QFile::remove(sNewApp);
        opened = createDownloadFile(&reason);
    }
    if (!opened) {
        lState->setText(msg(UpdaterMsg::sUnknownError));
        ResetDownloadState();
        Utils::MessageBoxRequest box;
        box.caption = msg(UpdaterMsg::sCaptionError);
        box.icon = Utils::MsgIcon::Error;
        box.text = MainMsg::Format(
            UpdaterMsg::sErrorWithMessage,
            {QStringLiteral("FileCreateError"),
             MainMsg::Format(MainMsg::sWithReason, {MainMsg::Format(MainMsg::sCannotCreateFile,
                                                                    {HandOff::downloadPath(m_updaterPath, m_tempDir)}),
                                                    reason})});
        Utils::prompter().show(box);
        endRun();
        return;
    }
    // Each new download drops any signature fetched for an earlier file.
    m_signature.clear();
    m_signatureFetched = false;

    m_answerChecked = false;
    m_transferFailed = false;
    m_writeError.clear();
    // Counting starts at the kept size, so the size limit covers the whole file, old part and new.
    m_received = m_resumeFrom;
    // With a FileSize of 2000000 at most 2000000 bytes are taken; with 0, the 256 MiB ceiling
    // applies.
    m_maxBytes = maxDownloadBytes(Conf.FileSize);
    m_cut = Cut::None;

    // Only the web: HTTPS with the system's certificate checks, or plain HTTP when the address says so.
    const QString scheme = url.scheme().toLower();
    // A refused address goes through InstallUpdate(false). That call reports the download as
    // damaged and removes the empty file.
    if (!url.isValid() || (scheme != QLatin1String("https") && scheme != QLatin1String("http"))) {
        qCWarning(lcUpdater) << "not a web address:" << Conf.FileToDown;
        m_transferFailed = true;
        m_download.close();
        InstallUpdate(false);
        return;
    }

    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    QNetworkRequest request = updateRequest(url, sAppName);
    // A fresh download never reads the cache; a resume leaves cache loading at its default.
    if (!resume)
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    if (m_resumeFrom > 0)
        request.setRawHeader("Range", "bytes=" + QByteArray::number(m_resumeFrom) + '-');
    m_reply = m_network->get(request);
    // Bounds how much Qt holds in memory between two readyRead calls.
    m_reply->setReadBufferSize(kReadBufferBytes);
    connect(m_reply, &QNetworkReply::readyRead, this, &TfmUpdater::downloadReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &TfmUpdater::downloadFinished);
    // The deadline covers the whole transfer, stalls included, and its length grows with the size
    // allowed.
    m_deadlineMs = programDeadlineMs(m_maxBytes);
    m_deadline.start(std::chrono::milliseconds(m_deadlineMs));
}

TfmUpdater::TDeadlines TfmUpdater::deadlines()
{
    return g_deadlines;
}

void TfmUpdater::setDeadlines(const TDeadlines& deadlines)
{
    g_deadlines = deadlines;
}

qint64 TfmUpdater::programDeadlineMs(qint64 size)
{
    // A rate below 1 counts as 1, so the division is never by zero; a negative size counts as 0.
    const qint64 rate = std::max<qint64>(g_deadlines.slowestBytesPerSecond, 1);
    // Base plus one second for each slowestBytesPerSecond bytes: with a base of 60000, a rate of
    // 10000 and 2000000 bytes, 60000 + 200 * 1000 = 260000 ms.
    return g_deadlines.programBaseMs + std::max<qint64>(size, 0) / rate * 1000;
}

qint64 TfmUpdater::maxDownloadBytes(qint64 announcedSize)
{
    return announcedSize > 0 ? announcedSize : kUnannouncedMaxBytes;
}

void TfmUpdater::deadlineTimeout()
{
    // The download reply is cleared before the signature is fetched, so at most one of the two is
    // pending. This picks the download first, then the signature.
    QNetworkReply* late = m_reply ? m_reply.data() : m_signatureReply.data();
    if (!late)
        return;
    // Cut::Late tells the finished handler that the abort came from the deadline, not from the
    // user or a network error.
    m_cut = Cut::Late;
    late->abort();
}

bool TfmUpdater::createDownloadFile(QString* reason)
{
    // A new file of our own under a name no other updater uses: never one that another updater writes
    // to (a second check started meanwhile), nor one that another user left, nor a link.
    if (m_tempDir.isEmpty()) {
        *reason = Utils::PrivateTempDirProblem();
        return false;
    }
    const QString stem = HandOff::downloadPath(m_updaterPath, m_tempDir);
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The name is the stem plus "-" and eight hexadecimal digits from the system generator.
        // O_EXCL with O_NOFOLLOW fails on any existing name or link, so only a file this call
        // created is used. A clash tries again, up to 100 times.
        const QString candidate = stem + QLatin1Char('-') +
                                  QString::number(QRandomGenerator::system()->generate(), 16).rightJustified(8, u'0');
        const int fd = ::open(QFile::encodeName(candidate).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            *reason = Utils::ErrorReason(errno);
            return false;
        }
        m_download.setFileName(candidate);
        // QFile takes over the descriptor and closes it later. If it cannot, the descriptor is
        // closed and the new file removed here.
        if (!m_download.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            ::unlink(QFile::encodeName(candidate).constData());
            *reason = m_download.errorString();
            return false;
        }
        // From now on sNewApp names the download; the destructor removes it.
        sNewApp = candidate;
        return true;
    }
    *reason = Utils::ErrorReason(EEXIST);
    return false;
}

void TfmUpdater::fetchSignatureThenInstall()
{
    // A signature already fetched for this same file is reused, for instance after the user
    // cancelled at the close-program prompt.
    if (m_signatureFetched) {
        InstallUpdate(true);
        return;
    }
    // The signature lies beside the download; it is checked against the key this program was built with,
    // never one that the service, the hand-off or the download could bring.
    const QUrl url(Conf.FileToDown + QStringLiteral(".sig"), QUrl::StrictMode);
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    QNetworkRequest request = updateRequest(url, sAppName);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setTransferTimeout(kTransferTimeoutMs);
    m_signature.clear();
    m_cut = Cut::None;
    m_signatureReply = m_network->get(request);
    // The buffer and each read ask for one byte past the limit. A signature that is too long is
    // therefore seen and aborted, never silently cut to size.
    m_signatureReply->setReadBufferSize(kMaxSignatureBytes + 1);
    connect(m_signatureReply, &QNetworkReply::readyRead, this, [this] {
        m_signature += m_signatureReply->read(kMaxSignatureBytes + 1 - m_signature.size());
        if (m_signature.size() > kMaxSignatureBytes)
            m_signatureReply->abort();
    });
    connect(m_signatureReply, &QNetworkReply::finished, this, &TfmUpdater::signatureFinished);
    // The same deadline timer is reused, now with the signature's own limit.
    m_deadlineMs = g_deadlines.signatureMs;
    m_deadline.start(std::chrono::milliseconds(m_deadlineMs));
}

void TfmUpdater::signatureFinished()
{
    QNetworkReply* reply = m_signatureReply;
    if (!reply)
        return;
    // The member is cleared first, so deadlineTimeout and the Stop button no longer reach this
    // reply.
    m_signatureReply = nullptr;
    reply->deleteLater();
    m_deadline.stop();
    if (StopNow) {
        lState->setText(msg(UpdaterMsg::sDownloadCancelled));
        ResetDownloadState();
        endRun();
        return;
    }
    // The seconds shown are rounded up: a limit of 10500 ms is reported as 11.
    if (m_cut == Cut::Late) {
        refuseRun(MainMsg::Format(UpdaterMsg::sSignatureLate, {QString::number((m_deadlineMs + 999) / 1000)}));
        return;
    }
    // Bytes that arrived after the last readyRead are added, still within the limit.
    if (reply->error() == QNetworkReply::NoError)
        m_signature += reply->read(kMaxSignatureBytes + 1 - m_signature.size());
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A network error, a status other than 200 or a body that is too long leaves the signature
    // empty. InstallUpdate runs in both cases with whatever signature is held.
    if (reply->error() != QNetworkReply::NoError || status != 200 || m_signature.size() > kMaxSignatureBytes) {
        qCWarning(lcUpdater) << "no signature from" << reply->url().toString() << reply->errorString();
        m_signature.clear();
    } else {
        m_signatureFetched = true;
    }
    InstallUpdate(true);
}

void TfmUpdater::downloadReadyRead()
{
    // After a stop, a failure or a write error, further data is ignored while the abort completes.
    if (!m_reply || StopNow || m_transferFailed || !m_writeError.isEmpty())
        return;
    // The status is checked once, on the first block, when the headers are known.
    if (!m_answerChecked) {
        m_answerChecked = true;
        const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (m_resumeFrom > 0) {
            // A partial answer that starts at another byte counts as a failed transfer.
            if (status == 206 && !rangeStartsAt(m_reply->rawHeader("Content-Range"), m_resumeFrom)) {
                m_transferFailed = true;
                m_reply->abort();
                return;
            }
            if (status != 206) {
                // The whole file came again: it replaces the part kept.
                m_download.resize(0);
                // The file is truncated and rewound, and both counters are reset, so the size
                // limit counts the new body alone.
                m_download.seek(0);
                m_resumeFrom = 0;
                m_received = 0;
            }
        }
    }
    const QByteArray data = m_reply->readAll();
    // Not a byte past the announced size reaches the disk: an answer that goes on is cut there.
    if (data.size() > m_maxBytes - m_received) {
        m_cut = Cut::TooLarge;
        m_reply->abort();
        return;
    }
    // A short write is a write error; the abort lets downloadFinished report it.
    if (m_download.write(data) != data.size()) {
        m_writeError = m_download.errorString();
        m_reply->abort();
        return;
    }
    m_received += data.size();

    const qint64 elapsedMs = FStartDate.msecsTo(QDateTime::currentDateTimeUtc());
    // LimitRefresh holds the next elapsed time at which the labels may be refreshed.
    if (elapsedMs > LimitRefresh) {
        LimitRefresh = elapsedMs + kRefreshMs;
        refreshProgress();
    }
}

void TfmUpdater::refreshProgress()
{
    const qint64 elapsedMs = FStartDate.msecsTo(QDateTime::currentDateTimeUtc());
    const qint64 elapsed = elapsedMs / 1000;
    // Progress uses the file's size on disk, which after a resume includes the part kept earlier.
    const qint64 written = m_download.size();
    // Clamped to the bar's maximum, since the bar takes an int.
    ProgressBar->setValue(static_cast<int>(std::min<qint64>(written, ProgressBar->maximum())));
    if (Conf.FileSize > 0)
        lPourcent->setText(QString::number(roundHalfEven(double(written) / Conf.FileSize * 100)) +
                           msg(UpdaterMsg::sPercent));
    if (elapsed > 0) {
        // Speed is whole KB per whole second: 614400 bytes after 7 s is 600 / 7 = 85.
        const qint64 speed = (written / 1024) / elapsed;
        lState->setText(msg(UpdaterMsg::sDownloading) +
                        MainMsg::Format(UpdaterMsg::sSpeed, {QLocale().toString(double(speed), 'f', 2)}));
        if (written > 0) {
            // The total time is the announced size over the average rate: 3000000 bytes, with
            // 600000 written in 10 s, gives 50 s in all and 40 s left.
            const qint64 total = roundHalfEven(double(Conf.FileSize) / (double(written) / elapsed));
            lTimeLeft->setText(MainMsg::Format(UpdaterMsg::sTimeLeft, {HandOff::FormatDuration(total - elapsed)}));
        }
    }
}

void TfmUpdater::downloadFinished()
{
    QNetworkReply* reply = m_reply;
    if (!reply)
        return;
    // What the last block brought, when it came without its own readyRead.
    if (!StopNow && m_writeError.isEmpty() && !m_transferFailed && reply->error() == QNetworkReply::NoError &&
        reply->bytesAvailable() > 0)
        downloadReadyRead();
    // The reply is cleared and the deadline stopped before any outcome is judged, so a late
    // timeout finds nothing to abort.
    m_reply = nullptr;
    reply->deleteLater();
    m_deadline.stop();
    // A failed flush counts as a write error unless the user stopped the run.
    const bool flushed = m_download.flush();
    if (!flushed && m_writeError.isEmpty() && !StopNow)
        m_writeError = m_download.errorString();
    m_download.close();

    // The outcomes are tested in order: write error, stop, too large, late, then network error and
    // short size. The first that holds decides.
    if (!m_writeError.isEmpty()) {
        lState->setText(msg(UpdaterMsg::sUnknownError));
        ResetDownloadState();
        // The partial file is removed; sNewApp still names it for the message below.
        QFile::remove(sNewApp);
        Utils::MessageBoxRequest box;
        box.caption = msg(UpdaterMsg::sCaptionError);
        box.icon = Utils::MsgIcon::Error;
        box.text =
            MainMsg::Format(UpdaterMsg::sErrorWithMessage,
                            {QStringLiteral("FileCreateError"),
                             MainMsg::Format(MainMsg::sWithReason,
                                             {MainMsg::Format(MainMsg::sCannotCreateFile, {sNewApp}), m_writeError})});
        Utils::prompter().show(box);
        endRun();
        return;
    }
    if (StopNow) {
        lState->setText(msg(UpdaterMsg::sDownloadCancelled));
        ResetDownloadState();
        endRun();
        return;
    }
    if (m_cut == Cut::TooLarge) {
        refuseRun(MainMsg::Format(UpdaterMsg::sLargerThanAnnounced, {QString::number(m_maxBytes)}));
        return;
    }
    if (m_cut == Cut::Late) {
        refuseRun(MainMsg::Format(UpdaterMsg::sDownloadLate, {QString::number((m_deadlineMs + 999) / 1000)}));
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        qCWarning(lcUpdater) << "download failed:" << reply->errorString();
        m_transferFailed = true;
    }
    // A transfer without error but shorter than announced is refused, for example 900000 bytes
    // received of 1000000.
    if (!m_transferFailed && Conf.FileSize > 0 && m_received < Conf.FileSize) {
        refuseRun(MainMsg::Format(UpdaterMsg::sShorterThanAnnounced,
                                  {QString::number(m_received), QString::number(Conf.FileSize)}));
        return;
    }
    // A failed transfer goes to InstallUpdate(false), which removes the file without reading it.
    if (m_transferFailed)
        InstallUpdate(false);
    else
        fetchSignatureThenInstall();
}

void TfmUpdater::InstallUpdate(bool transferOk)
{
    // The start button stays disabled during the checks, so no second run can begin.
    btStartStop->setEnabled(false);
    lState->setText(msg(UpdaterMsg::sChecking));
    // The download is read once: the digest and the signature are checked on these bytes, and these
    // bytes are installed, whatever becomes of the file meanwhile. A transfer that failed is never
    // installed, whatever its digest.
    QByteArray program;
    if (!transferOk || !ProgramFile::ReadDownload(sNewApp, &program) ||
        !ProgramFile::BytesMatchDigest(program, Conf.FileMD5)) {
        qCWarning(lcUpdater) << "refused: the download does not match its digest";
        lState->setText(msg(UpdaterMsg::sDamaged));
        ResetDownloadState();
        QFile::remove(sNewApp);
        endRun();
        return;
    }
    // releaseIsTheAnnouncedOne reports its own refusal, so nothing more is done here.
    if (!releaseIsTheAnnouncedOne(program))
        return;

    lState->setText(msg(UpdaterMsg::sProgramRunning));
    // The main program's instance lock: free means it has ended. Held until the file is replaced, so
    // that the program cannot start again halfway.
    InstanceLock lock;
    // Loops until the lock is free or the user cancels; the prompt appears again after each OK
    // while the main program still runs.
    while (lock.tryLock() == InstanceLock::Result::HeldByOther) {
        Utils::ProcessMessages();
        bringToFront();
        Utils::MessageBoxRequest box;
        box.caption = msg(UpdaterMsg::sCaptionUpdate);
        box.text = msg(UpdaterMsg::sCloseProgram);
        box.icon = Utils::MsgIcon::Warning;
        box.buttons = Utils::MsgButton::Ok | Utils::MsgButton::Cancel;
        box.defaultButton = Utils::MsgButton::Ok;
        if (Utils::prompter().show(box) != Utils::MsgButton::Ok) {
            ResetDownloadState();
            endRun();
            return;
        }
    }

    lState->setText(msg(UpdaterMsg::sUpdating));
    QString reason;
    if (!ProgramFile::InstallProgram(program, Conf.OldFilePath, &reason)) {
        qCWarning(lcUpdater) << "cannot replace" << Conf.OldFilePath << reason;
        lState->setText(msg(UpdaterMsg::sCannotUpdate));
        ResetDownloadState();
        endRun();
        return;
    }
    // Released only after the file has been replaced.
    lock.unlock();
    qCInfo(lcUpdater) << "installed" << Conf.NewVer << "at" << Conf.OldFilePath;
    QFile::remove(sNewApp);

    ShowFinishedState();
    // The current-version label now shows the installed version.
    lActualVer->setText(MainMsg::Format(UpdaterMsg::sActualVer, {Conf.NewVer}));
    lState->setText(msg(UpdaterMsg::sUpdated));
    // The button becomes the restart action that btStartStopClick handles.
    btStartStop->setText(msg(UpdaterMsg::sRestart));
    btStartStop->setEnabled(true);
    endRun();
    Utils::MessageBoxRequest box;
    box.caption = msg(UpdaterMsg::sCaptionInformation);
    box.text = msg(UpdaterMsg::sUpdateDone);
    box.icon = Utils::MsgIcon::Information;
    Utils::prompter().show(box);
}

bool TfmUpdater::releaseIsTheAnnouncedOne(const QByteArray& program)
{
    // The signature is read against the key built into the program; no statement means no valid
    // signature.
    const std::optional<UpdateSignature::Statement> statement = UpdateSignature::ReadTrusted(m_signature);
    if (!statement) {
        qCWarning(lcUpdater) << "refused: the download does not carry a valid signature of this program's key";
        refuseRun(msg(UpdaterMsg::sBadSignature));
        return false;
    }
    // The signed SHA-256 must be that of the bytes read, so a matching MD5 alone is never enough.
    if (statement->sha256 != UpdateSignature::Sha256(program)) {
        qCWarning(lcUpdater) << "refused: the signature vouches for another file than the download";
        refuseRun(msg(UpdaterMsg::sBadSignature));
        return false;
    }
    // What the service announced is what is signed, and what is signed is newer than what runs: an older
    // signed release handed over under a newer name is refused.
    if (!HandOff::SameVersion(statement->version, Conf.NewVer)) {
        refuseRun(MainMsg::Format(UpdaterMsg::sSignedOtherVersion, {statement->version, Conf.NewVer}));
        return false;
    }
    if (!HandOff::IsNewerVersion(statement->version, Conf.ActualVer)) {
        refuseRun(MainMsg::Format(UpdaterMsg::sNotNewer, {statement->version, Conf.ActualVer}));
        return false;
    }
    return true;
}

void TfmUpdater::refuseRun(const QString& state, bool removeDownload)
{
    qCWarning(lcUpdater).noquote() << state;
    lState->setText(state);
    ResetDownloadState();
    // removeDownload decides whether the file on disk goes too. The signature is always dropped,
    // so the next run fetches it again.
    if (removeDownload && !sNewApp.isEmpty())
        QFile::remove(sNewApp);
    m_signature.clear();
    m_signatureFetched = false;
    endRun();
}

void TfmUpdater::ResetDownloadState()
{
    // Puts the labels and buttons back for a new start; the state text is left to the caller.
    lTimeLeft->setText(msg(UpdaterMsg::sTimeLeftZero));
    ProgressBar->setValue(0);
    lPourcent->setText(msg(UpdaterMsg::sPercentZero));
    btStartStop->setText(msg(UpdaterMsg::sStartUpdate));
    btStartStop->setEnabled(true);
    btQuit->setEnabled(true);
}

void TfmUpdater::ShowFinishedState()
{
    // Shows a full bar, 100 of 100, whatever the byte count; the start button stays disabled until
    // a caller enables it again.
    lTimeLeft->setText(msg(UpdaterMsg::sTimeLeftZero));
    btStartStop->setEnabled(false);
    lPourcent->setText(msg(UpdaterMsg::sPercentDone));
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(100);
    btQuit->setEnabled(true);
}

void TfmUpdater::endRun()
{
    // Closing is allowed again, and updateEnded tells listeners that the run is over.
    ReadyToClose = true;
    Q_EMIT updateEnded();
}
