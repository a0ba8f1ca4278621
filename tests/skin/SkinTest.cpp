// The skins over the real windows: each built-in skin written, loaded, applied and its file deleted; "Normal"
// giving back the look the program had; a skin file that cannot be written; an index that names no skin.
#include "ScriptedPrompter.h"
#include "SmallDisk.h"
#include "skin/SkinData.h"
#include "ui/TfmLogAction.h"
#include "ui/TfmMain.h"
#include "util/Errors.h"
#include "util/MainMsg.h"
#include "util/Utils.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPalette>
#include <QRegularExpression>
#include <QStyle>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <map>

namespace {

// Points TEMP at a folder of the test's own and puts the old value back afterwards.
class TempFolder
{
public:
    // Reads whether TEMP was set, and its value, before the body points it at the test's folder.
    // This lets the destructor tell an unset variable from an empty one.
    TempFolder()
        : m_hadTemp(qEnvironmentVariableIsSet("TEMP"))
        , m_oldTemp(qgetenv("TEMP"))
    {
        // Tests call pointAt again to send TEMP somewhere else, such as a full disk, and then back
        // to path().
        pointAt(m_dir.path());
    }
    ~TempFolder()
    {
        // An unset variable is unset again, not set to an empty value.
        if (m_hadTemp)
            qputenv("TEMP", m_oldTemp);
        else
            qunsetenv("TEMP");
    }
    void pointAt(const QString& path) { qputenv("TEMP", QFile::encodeName(path)); }
    QString path() const { return m_dir.path(); }
    QStringList entries() const
    {
        // Hidden and system entries count as well, so anything left behind shows up.
        // NoDotAndDotDot makes an empty folder give an empty list, which the tests compare against
        // QStringList().
        return QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

private:
    QTemporaryDir m_dir;
    bool m_hadTemp;
    QByteArray m_oldTemp;
};

// Keeps the warnings Qt prints while it parses and applies style sheets.
class WarningCatcher
{
public:
    // The list is static and shared, so it is cleared on construction; the previous handler is
    // kept for the destructor to put back.
    WarningCatcher() { s_warnings.clear(), m_previous = qInstallMessageHandler(&WarningCatcher::handler); }
    ~WarningCatcher() { qInstallMessageHandler(m_previous); }
    const QStringList& warnings() const { return s_warnings; }

private:
    // Collects warning, critical and fatal messages and drops debug and info ones. Nothing is
    // passed on to the previous handler while a catcher is installed.
    static void handler(QtMsgType type, const QMessageLogContext&, const QString& message)
    {
        if (type != QtDebugMsg && type != QtInfoMsg)
            s_warnings << message;
    }
    static inline QStringList s_warnings;
    QtMessageHandler m_previous = nullptr;
};

QString resourceText(int index)
{
    // Index 3, for example, reads ":/rcdata/SKIN3". A missing resource gives an empty string,
    // which the tests assert against.
    QFile file(QStringLiteral(":/rcdata/SKIN%1").arg(index));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// What "Normal" must give back: every widget's style, font and palette, and its size hint.
struct WidgetLook
{
    QString style;
    QFont font;
    QPalette palette;
    QSize sizeHint;
    bool operator==(const WidgetLook&) const = default;
};

// A widget's place in its window: the names (or kinds and ranks, for unnamed ones) of it and its parents.
QString pathOf(const QWidget* widget)
{
    QString path;
    // Stops after the window itself, so a path never reaches into another window. Each step is
    // prepended, so the path reads from the window down.
    for (const QWidget* w = widget; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        QString step = w->objectName();
        if (step.isEmpty()) {
            const char* kind = w->metaObject()->className();
            // rank counts the earlier children of the same parent that have the same class, in
            // child order, so the third unnamed QLabel under a parent becomes "QLabel#2".
            int rank = 0;
            if (const QWidget* parent = w->parentWidget()) {
                for (const QObject* sibling : parent->children()) {
                    if (sibling == w)
                        break;
                    rank += qstrcmp(sibling->metaObject()->className(), kind) == 0;
                }
            }
            step = QString::fromLatin1(kind) + u'#' + QString::number(rank);
        }
        path.prepend(u'/' + step);
    }
    return path;
}

// Keyed by pathOf, so looks taken at two moments are matched by place and a failure can print that
// key.
std::map<QString, WidgetLook> lookOf(const QList<QWidget*>& windows)
{
    std::map<QString, WidgetLook> look;
    for (QWidget* window : windows) {
        QList<QWidget*> widgets = window->findChildren<QWidget*>();
        // findChildren returns only descendants, so the window itself is added in front.
        widgets.prepend(window);
        for (QWidget* w : widgets)
            look[pathOf(w)] = {w->style()->name(), w->font(), w->palette(), w->sizeHint()};
    }
    return look;
}

bool isStyledBySheet(const QWidget* widget)
{
    // A widget under a style sheet has its style wrapped in Qt's internal QStyleSheetStyle, so the
    // class name is what tells the two apart.
    return QLatin1String(widget->style()->metaObject()->className()) == QLatin1String("QStyleSheetStyle");
}

class SkinTest : public ::testing::Test
{
protected:
    SkinTest()
    {
        // The windows install their own box owner; the script answers in its place.
        prompter = std::make_unique<ScriptedPrompter>();
        // The windows start in the system's look, as after a run that chose "Normal": what each test applies
        // is all there is.
        fmMain.findChild<QComboBox*>(QStringLiteral("cbSkinSelected"))->setCurrentIndex(0);
    }
    // Applying index 0 before the members go, while TEMP still points at the test's folder, keeps
    // one test's sheet out of the next test in the same application.
    ~SkinTest() override { ApplySkin(skin, 0); }

    TfmMain fmMain;
    // Members are built in this order: the log window gets the main window as its parent, and the
    // temporary folder and the skin data come after both windows.
    TfmLogAction fmLogAction{&fmMain};
    std::unique_ptr<ScriptedPrompter> prompter;
    TempFolder temp;
    SkinData skin;
};

struct SkinCase
{
    // A built-in skin number from 1 to kSkinCount; item only labels failure messages and the test
    // name.
    int index;
    const char* item;
};

class EachSkinTest : public SkinTest, public ::testing::WithParamInterface<SkinCase>
{};

TEST_P(EachSkinTest, IsWrittenLoadedAppliedToEveryWindowAndDeleted)
{
    const int index = GetParam().index;
    const QString sheet = resourceText(index);
    ASSERT_FALSE(sheet.isEmpty());
    // An old file of that name is replaced, and goes with the new one.
    const QString file = temp.path() + QStringLiteral("/skin%1.skn").arg(index);
    {
        // A stale file with a different sheet; the later check that the loaded sheet equals the
        // resource proves it was overwritten.
        QFile stale(file);
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.write("QWidget { color: red; }");
    }
    fmMain.show();
    fmLogAction.show();

    // Chosen twice in a row: written, loaded and deleted each time.
    WarningCatcher catcher;
    ApplySkin(skin, index);
    // The folder is already empty after the first apply, so the file is deleted inside the call
    // itself.
    EXPECT_EQ(temp.entries(), QStringList());
    ApplySkin(skin, index);
    // Queued style events run first. The new top-level box is then polished, which checks that the
    // sheet also reaches widgets made after it was applied.
    QApplication::processEvents();
    QWidget box;
    box.ensurePolished();

    EXPECT_TRUE(skin.Active());
    EXPECT_EQ(skin.styleSheet(), sheet);
    EXPECT_EQ(qApp->styleSheet(), sheet);
    EXPECT_TRUE(isStyledBySheet(&fmMain));
    EXPECT_TRUE(isStyledBySheet(fmMain.findChild<QWidget*>(QStringLiteral("btMakeSave"))));
    EXPECT_TRUE(isStyledBySheet(fmLogAction.findChild<QWidget*>(QStringLiteral("mLogAction"))));
    EXPECT_TRUE(isStyledBySheet(&box));
    EXPECT_EQ(catcher.warnings(), QStringList());
    EXPECT_EQ(temp.entries(), QStringList());
    EXPECT_TRUE(prompter->shown().isEmpty());
}

TEST_P(EachSkinTest, PaintsEveryKindOfControlThatTheProgramHasWithPicturesItCarries)
{
    const QString sheet = resourceText(GetParam().index);
    const char* selectors[] = {"TfmMain",
                               "TfmUpdater",
                               "QTabWidget::pane",
                               "QTabBar::tab:selected",
                               "QGroupBox::title",
                               "QPushButton:hover",
                               "QPushButton:pressed",
                               "QPushButton:disabled",
                               "QLineEdit",
                               "QSpinBox::up-button",
                               "QComboBox::drop-down",
                               "QComboBox QAbstractItemView",
                               "QCheckBox::indicator:checked",
                               "QTreeView::item:selected",
                               "QHeaderView::section",
                               "QTreeView::branch",
                               "QPlainTextEdit#mLogAction",
                               "QProgressBar::chunk",
                               "QScrollBar::handle",
                               "QScrollBar::add-line",
                               "QMenu::item:selected",
                               "QToolTip",
                               "QMessageBox",
                               "QFrame#pStatus",
                               "QLabel#lLink:hover"};
    // A plain text search, so a selector also counts when it appears only inside a longer one:
    // "QLineEdit" matches "QLineEdit:focus".
    for (const char* selector : selectors)
        EXPECT_TRUE(sheet.contains(QLatin1String(selector))) << GetParam().item << " has no rule for " << selector;

    // Captures everything between "url(" and the first ")"; QFile::exists also resolves ":/"
    // resource paths.
    const QRegularExpression url(QStringLiteral("url\\(([^)]+)\\)"));
    for (const QRegularExpressionMatch& match : url.globalMatch(sheet))
        EXPECT_TRUE(QFile::exists(match.captured(1)))
            << GetParam().item << " draws a missing " << qPrintable(match.captured(1));

    // Each look is its own.
    for (int other = 1; other <= kSkinCount; ++other) {
        if (other != GetParam().index) {
            EXPECT_NE(resourceText(other), sheet) << GetParam().item << " and skin " << other;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BuiltIn, EachSkinTest,
                         ::testing::Values(SkinCase{1, "iTunes"}, SkinCase{2, "MSN"}, SkinCase{3, "Green purple"},
                                           SkinCase{4, "Vista"}, SkinCase{5, "Office 2003"}),
                         [](const auto& info) { return "Skin" + std::to_string(info.param.index); });

TEST_F(SkinTest, NormalGivesBackTheLookTheWindowsHadBeforeAnySkin)
{
    fmMain.show();
    fmLogAction.show();
    // The snapshot is taken after showing the windows and processing events, so polish and sizes
    // have settled.
    QApplication::processEvents();
    const QString styleBefore = QApplication::style()->name();
    const auto before = lookOf({&fmMain, &fmLogAction});

    // Through every skin and back, twice "Normal" in a row among them; last a sheet that sets fonts, colours and
    // sizes on everything, which Qt does not all take back with the sheet.
    for (int index : {3, 1, 0, 0, 5, 2, 4, 0}) {
        ApplySkin(skin, index);
        QApplication::processEvents();
    }
    // Kept outside the TEMP folder, so the final entries check sees only what ApplySkin wrote.
    QTemporaryDir elsewhere;
    const QString heavy = elsewhere.filePath(QStringLiteral("heavy.skn"));
    {
        QFile file(heavy);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("QWidget { font: bold 15px; color: #123456; background: #abcdef; }\n"
                   "QSpinBox, QLineEdit, QPlainTextEdit { font: italic 17px; padding: 6px; }\n"
                   "QPushButton, QTabBar::tab { font-size: 19px; padding: 12px; }\n");
    }
    // Loaded and activated straight through SkinData, not through ApplySkin, and still expected to
    // be undone by index 0.
    ASSERT_TRUE(skin.LoadFromFile(heavy));
    skin.setActive(true);
    QApplication::processEvents();
    ApplySkin(skin, 0);
    QApplication::processEvents();

    EXPECT_FALSE(skin.Active());
    EXPECT_TRUE(qApp->styleSheet().isEmpty());
    EXPECT_EQ(QApplication::style()->name(), styleBefore);
    // A spin box, one of the kinds the heavy sheet's second rule targets.
    EXPECT_FALSE(isStyledBySheet(fmMain.findChild<QWidget*>(QStringLiteral("seCompressLevel"))));
    const auto after = lookOf({&fmMain, &fmLogAction});
    // Only widgets from the first snapshot are checked. New widgets are ignored, and a missing one
    // fails on its own.
    for (const auto& [name, look] : before) {
        const auto found = after.find(name);
        if (found == after.end()) {
            ADD_FAILURE() << "gone: " << qPrintable(name);
            continue;
        }
        const WidgetLook& now = found->second;
        EXPECT_EQ(now.style, look.style) << qPrintable(name);
        EXPECT_EQ(now.font, look.font) << qPrintable(name);
        // Compared with == inside EXPECT_TRUE, so a failure prints only the path.
        EXPECT_TRUE(now.palette == look.palette) << qPrintable(name);
        EXPECT_EQ(now.sizeHint, look.sizeHint) << qPrintable(name);
    }
    EXPECT_EQ(temp.entries(), QStringList());
}

TEST_F(SkinTest, NormalWithoutAnySkinLoadedWritesNothingAndChangesNothing)
{
    const QStyle* style = QApplication::style();
    ApplySkin(skin, 0);
    EXPECT_FALSE(skin.Active());
    EXPECT_TRUE(qApp->styleSheet().isEmpty());
    // Compares the style object itself, not just its name: "Normal" with nothing loaded must not
    // replace it.
    EXPECT_EQ(QApplication::style(), style);
    EXPECT_EQ(temp.entries(), QStringList());
    EXPECT_TRUE(prompter->shown().isEmpty());
}

// A skin file that cannot be written: the box, and the look that was there stays, skin or "Normal".
TEST_F(SkinTest, ASkinFileThatCannotBeWrittenShowsTheBoxAndKeepsTheLook)
{
    SmallDisk fullDisk(256 * 1024);
    struct Case
    {
        const char* name;
        std::function<bool()> prepare;
    };
    // Each prepare makes writing the skin file fail. It returns false when the case cannot be set
    // up, and that case is then skipped.
    const Case cases[] = {
        {"a folder in the file's place",
         [&] {
             temp.pointAt(temp.path());
             // A folder standing where skin3.skn would be written, with an entry inside it.
             return QDir(temp.path()).mkpath(QStringLiteral("skin3.skn/inside"));
         }},
        {"a full disk",
         [&] {
             if (!fullDisk.mounted())
                 return false;
             fullDisk.fill();
             temp.pointAt(fullDisk.path());
             return true;
         }},
    };
    for (const Case& c : cases) {
        // Each failure is tried from "Normal" (0) and from an applied skin (1), because what must
        // be kept differs.
        for (int current : {0, 1}) {
            SCOPED_TRACE(QStringLiteral("%1, from skin %2").arg(QLatin1String(c.name)).arg(current).toStdString());
            // TEMP is reset first so the starting skin can be written. prepare may then send it
            // elsewhere.
            temp.pointAt(temp.path());
            ApplySkin(skin, current);
            const QString sheetBefore = qApp->styleSheet();
            if (!c.prepare()) {
                std::printf("skipped: %s (needs root)\n", c.name);
                continue;
            }
            // Cleared after the starting apply, so only the box from the failing apply is counted.
            prompter->clear();

            // Index 3 matches the skin3.skn folder prepared in the first case.
            ApplySkin(skin, 3);

            ASSERT_EQ(prompter->shown().size(), 1);
            const Utils::MessageBoxRequest& box = prompter->shown().front();
            EXPECT_EQ(box.caption, u"Erreur");
            EXPECT_EQ(box.text, u"ERREUR : Impossible de charger le skin sélectionné");
            EXPECT_EQ(box.icon, Utils::MsgIcon::Error);
            EXPECT_EQ(box.buttons, static_cast<unsigned>(Utils::MsgButton::Ok));
            EXPECT_EQ(qApp->styleSheet(), sheetBefore);
            // Active stays true only when a skin was applied before the failure.
            EXPECT_EQ(skin.Active(), current != 0);
            // What stood there stays; nothing half written is left.
            const QFileInfo left(Utils::GetTempDir() + QStringLiteral("skin3.skn"));
            // Either nothing is there or the prepared folder still is; a regular file left behind
            // would exist without being a folder.
            EXPECT_EQ(left.exists(), left.isDir());
        }
    }
}

TEST_F(SkinTest, AnIndexThatNamesNoSkinThrowsWithoutABoxAndKeepsTheLook)
{
    // A skin is applied first, so there is a sheet and an active state to keep.
    ApplySkin(skin, 2);
    const QString sheet = qApp->styleSheet();
    // Just outside the valid range of 0 ("Normal") to kSkinCount, on each side.
    for (int index : {-1, kSkinCount + 1}) {
        EXPECT_THROW(ApplySkin(skin, index), ResourceNotFoundError) << index;
        EXPECT_EQ(qApp->styleSheet(), sheet);
        EXPECT_TRUE(skin.Active());
    }
    EXPECT_TRUE(prompter->shown().isEmpty());
    EXPECT_EQ(temp.entries(), QStringList());
}

} // namespace
