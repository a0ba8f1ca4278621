#include "UpdateProtocol.h"

#include "util/CodePage.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#ifndef KALPENOR_UPDATE_URL
#define KALPENOR_UPDATE_URL ""
#endif
#ifndef KALPENOR_UPDATE_PUBLIC_KEY
#define KALPENOR_UPDATE_PUBLIC_KEY ""
#endif
#ifndef KALPENOR_TEST_UPDATE_PUBLIC_KEY
#define KALPENOR_TEST_UPDATE_PUBLIC_KEY ""
#endif

namespace Update {

namespace {

constexpr QStringView kProductName = u"Kalpenor";
constexpr QStringView kQueryPath = u"/update/getinfo.php";
constexpr QStringView kCommentLabel = u"comment#";
// The agent name the service sees.
const QByteArray kAgentName = QByteArrayLiteral("Check for update");
// A service that stops answering must not hold the update thread (and so every later check) for ever.
constexpr int kTransferTimeoutMs = 30000;
constexpr int kStopPollMs = 50;

bool isBlank(QChar c)
{
    return c.unicode() >= 1 && c.unicode() <= 32;
}

QUrl queryUrl(const QUrl& base, QStringView key)
{
    QUrl url(base);
    QString path = url.path();
    while (path.endsWith(u'/'))
        path.chop(1);
    url.setPath(path + kQueryPath.toString());
    url.setQuery(key.toString() + u'=' + kProductName.toString());
    return url;
}

} // namespace

QStringList SplitItems(QStringView text, QChar delimiter)
{
    QStringList items;
    const qsizetype n = text.size();
    qsizetype i = 0;
    auto skipBlanks = [&] {
        while (i < n && isBlank(text[i]))
            ++i;
    };
    skipBlanks();
    while (i < n) {
        const qsizetype start = i;
        while (i < n && text[i] != delimiter && !isBlank(text[i]))
            ++i;
        items.append(text.mid(start, i - start).toString());
        skipBlanks();
        if (i < n && text[i] == delimiter) {
            if (i == n - 1)
                items.append(QString());
            ++i;
            skipBlanks();
        }
    }
    return items;
}

qint16 ParseVersionPart(const QString& text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (!ok)
        throw UpdateFormatError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return static_cast<qint16>(static_cast<quint16>(static_cast<unsigned>(value) & 0xFFFFu));
}

std::optional<VersionParts> ParseVersion(const QString& text)
{
    const QStringList items = SplitItems(text, u'.');
    if (items.size() < 4)
        return std::nullopt;
    VersionParts parts{};
    for (int i = 0; i < 4; ++i)
        parts[i] = ParseVersionPart(items[i]);
    return parts;
}

bool IsNewer(const VersionParts& service, const VersionParts& local)
{
    for (int i = 0; i < 4; ++i) {
        if (service[i] != local[i])
            return service[i] > local[i];
    }
    return false;
}

QString CutComment(const QString& answer)
{
    // p counts from 1 and is 0 when the label is missing; the comment starts at p + 8 and leaves out the
    // answer's last character.
    const qsizetype p = answer.indexOf(kCommentLabel) + 1;
    const qsizetype length = answer.size() - (p + 8);
    if (length <= 0)
        return QString();
    return answer.mid(p + 7, length);
}

std::optional<UpdateInfo> ParseUpdateInfo(const QString& answer)
{
    const QStringList items = SplitItems(answer, u'#');
    if (items.size() < 16)
        return std::nullopt;
    UpdateInfo info;
    info.NewVer = items[1];
    info.FileToDown = items[3];
    info.FileSize = items[5];
    info.FileMD5 = items[7];
    info.Author = items[9];
    info.Mail = items[11];
    info.WebPage = items[13];
    info.Comment = CutComment(answer);
    return info;
}

QUrl ServiceBaseUrl()
{
    const QString configured = qEnvironmentVariable("KALPENOR_UPDATE_URL");
    return QUrl(configured.isEmpty() ? QStringLiteral(KALPENOR_UPDATE_URL) : configured, QUrl::StrictMode);
}

bool HasUpdateKey()
{
    return !QByteArrayLiteral(KALPENOR_UPDATE_PUBLIC_KEY).isEmpty() ||
           !QByteArrayLiteral(KALPENOR_TEST_UPDATE_PUBLIC_KEY).isEmpty();
}

bool IsServiceConfigured()
{
    return HasUpdateKey() && IsUsableServiceUrl(ServiceBaseUrl());
}

bool IsUsableServiceUrl(const QUrl& base)
{
    const QString scheme = base.scheme().toLower();
    return base.isValid() && !base.host().isEmpty() && (scheme == u"https" || scheme == u"http");
}

QUrl VersionQueryUrl(const QUrl& base)
{
    return queryUrl(base, u"infosver");
}

QUrl InfoQueryUrl(const QUrl& base)
{
    return queryUrl(base, u"infosupd");
}

bool IsAllowedDownload(const QString& fileToDown, const QUrl& base)
{
    const QUrl url(fileToDown, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == u"https")
        return true;
    return scheme == u"http" && base.scheme().toLower() == u"http";
}

QString DownloadText(const QUrl& url, const std::function<bool()>& stopRequested, QDeadlineTimer deadline)
{
    if (!IsUsableServiceUrl(url) || deadline.hasExpired())
        return QString();

    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, kAgentName);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setTransferTimeout(kTransferTimeoutMs);

    // One manager per request: nothing (connections, TLS sessions) is shared with another question.
    QNetworkAccessManager manager;
    QNetworkReply* reply = manager.get(request);
    // What the service sent is taken as it comes, and no further than a whole answer can be long: an
    // endless body must not fill the memory.
    reply->setReadBufferSize(kMaxAnswerBytes + 1);
    QByteArray body;
    bool refused = false;
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        body += reply->read(kMaxAnswerBytes + 1 - body.size());
        if (body.size() > kMaxAnswerBytes) {
            refused = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The transfer timeout only fires when nothing comes at all; a service that trickles a byte now and
    // then is held to the deadline.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if ((stopRequested && stopRequested()) || deadline.hasExpired()) {
            refused = true;
            reply->abort();
        }
    });
    poll.start(kStopPollMs);
    if (!reply->isFinished())
        loop.exec();
    poll.stop();

    QString text;
    // A refused certificate, a failed connection or an abandoned request gives nothing; an error page's
    // body is an answer like any other.
    if (!refused && reply->error() != QNetworkReply::OperationCanceledError) {
        body += reply->read(kMaxAnswerBytes + 1 - body.size());
        if (body.size() <= kMaxAnswerBytes)
            text = CodePage::fromUtf8OrWindows1252(body);
    }
    delete reply;
    return text;
}

} // namespace Update
