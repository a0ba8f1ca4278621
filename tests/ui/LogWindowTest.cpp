#include "ScriptedPrompter.h"
#include "TempRegistry.h"
#include "TestFiles.h"
#include "engine/MakeSave.h"
#include "engine/Reporting.h"
#include "ui/TfmLogAction.h"
#include "zip/ZipMaster.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>

using namespace MainFunctions;

namespace {

QPlainTextEdit* memo(const TfmLogAction& log)
{
    return log.findChild<QPlainTextEdit*>(QStringLiteral("mLogAction"));
}

// The memo's lines once the event loop has run, as the user sees them.
QStringList memoLines(const TfmLogAction& log)
{
    QCoreApplication::processEvents();
    return memo(log)->toPlainText().split(QLatin1Char('\n'));
}

// Geometry as text, so that a failure shows it.
std::string text(const QRect& r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

std::string text(const QSize& s)
{
    return QStringLiteral("%1x%2").arg(s.width()).arg(s.height()).toStdString();
}

QRect workArea()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

// Where the log window goes, for a main window of the given outer geometry and a log window of the given
// outer height. Both windows' sizes are outer sizes, frame included, as the placement rule reads them.
struct PlacementCase
{
    const char* name;
    // The main window's outer top and height, from the work area's top and height.
    std::function<int(const QRect& area)> mainTop;
    std::function<int(const QRect& area)> mainHeight;
    enum Where
    {
        Below,
        Above,
        Unmoved
    } where;
};

void PrintTo(const PlacementCase& c, std::ostream* os)
{
    *os << c.name;
}

constexpr int kLogHeight = 150;
constexpr int kMainWidth = 620;

const PlacementCase kPlacements[] = {
    {"MainAtTheTopGoesBelow", [](const QRect& a) { return a.y(); }, [](const QRect&) { return 300; },
     PlacementCase::Below},
    {"ExactlyFitsBelow", [](const QRect& a) { return a.y() + a.height() - 300 - kLogHeight; },
     [](const QRect&) { return 300; }, PlacementCase::Below},
    {"OnePixelShortBelowGoesAbove", [](const QRect& a) { return a.y() + a.height() - 300 - kLogHeight + 1; },
     [](const QRect&) { return 300; }, PlacementCase::Above},
    {"ExactlyFitsAbove", [](const QRect& a) { return a.y() + kLogHeight; },
     [](const QRect& a) { return a.height() - kLogHeight - (kLogHeight - 1); }, PlacementCase::Above},
    {"FitsNeitherStaysWhereItWas", [](const QRect& a) { return a.y() + kLogHeight - 1; },
     [](const QRect& a) { return a.height() - 2 * (kLogHeight - 1); }, PlacementCase::Unmoved},
};

class LogPlacement : public ::testing::TestWithParam<PlacementCase>
{};

// Gives a top-level window the outer geometry wanted, whatever frame the platform draws.
void setOuterGeometry(QWidget& window, const QRect& outer)
{
    const QSize frame = window.frameGeometry().size() - window.size();
    window.resize(outer.size() - frame);
    window.move(outer.topLeft());
}

TEST_P(LogPlacement, FollowsTheMainWindowEachTimeItIsShown)
{
    const PlacementCase& c = GetParam();
    const QRect area = workArea();
    QWidget mainWindow;
    mainWindow.show();
    setOuterGeometry(mainWindow, QRect(area.x() + 30, c.mainTop(area), kMainWidth, c.mainHeight(area)));
    ASSERT_EQ(text(mainWindow.frameGeometry()),
              text(QRect(area.x() + 30, c.mainTop(area), kMainWidth, c.mainHeight(area))));

    TfmLogAction log(&mainWindow);
    // Shown once elsewhere, so the frame is known and "where it was" is a place of its own.
    log.show();
    const QRect before(area.x() + 7, area.y() + 9, 600, kLogHeight);
    setOuterGeometry(log, before);
    log.hide();
    ASSERT_EQ(text(log.frameGeometry()), text(before));

    ShowLog();
    ASSERT_TRUE(log.isVisible());
    const QRect main = mainWindow.frameGeometry();
    QRect expected = before;
    if (c.where == PlacementCase::Below)
        expected = QRect(main.x(), main.y() + main.height(), main.width(), kLogHeight);
    else if (c.where == PlacementCase::Above)
        expected = QRect(main.x(), main.y() - kLogHeight, main.width(), kLogHeight);
    EXPECT_EQ(text(log.frameGeometry()), text(expected));

    // Shown again while visible: it only comes to the front, wherever the main window went.
    mainWindow.move(mainWindow.pos() + QPoint(5, 0));
    ShowLog();
    EXPECT_EQ(text(log.frameGeometry()), text(expected));
    // Hidden and shown: placed anew.
    log.close();
    ShowLog();
    if (c.where != PlacementCase::Unmoved)
        expected.translate(5, 0);
    EXPECT_EQ(text(log.frameGeometry()), text(expected));
}

INSTANTIATE_TEST_SUITE_P(TfmLogAction, LogPlacement, ::testing::ValuesIn(kPlacements),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TfmLogAction, OuterSizeNeverBelow539By107)
{
    TfmLogAction log;
    EXPECT_EQ(log.objectName(), "fmLogAction");
    EXPECT_EQ(log.windowTitle(), "Log Kalpenor");
    log.show();
    log.resize(300, 60);
    EXPECT_EQ(text(log.frameGeometry().size()), text(QSize(539, 107)));
    log.resize(800, 90);
    EXPECT_EQ(text(log.frameGeometry().size()), text(QSize(800 + log.frameGeometry().width() - log.width(), 107)));
}

TEST(TfmLogAction, ClosingHidesAndLinesKeepComing)
{
    QWidget mainWindow;
    TfmLogAction log(&mainWindow);
    ShowLog();
    AddLogRaw(QStringLiteral("avant"));
    EXPECT_TRUE(log.close());
    EXPECT_FALSE(log.isVisible());
    AddLogRaw(QStringLiteral("pendant"));
    AddLog(QStringLiteral("deux\r\nlignes"));
    ShowLog();
    EXPECT_TRUE(log.isVisible());
    const QStringList lines = memoLines(log);
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines.mid(0, 2), QStringList({"avant", "pendant"}));
    // A message with a line break shows as two lines, the second without date and time.
    EXPECT_TRUE(QRegularExpression("^\\d\\d/\\d\\d/\\d{4}( \\d\\d:\\d\\d:\\d\\d)? : deux$").match(lines[2]).hasMatch())
        << lines[2].toStdString();
    EXPECT_EQ(lines[3], "lignes");
}

TEST(TfmLogAction, EveryLineArrivesInOrderWhenEventsComeAndGo)
{
    TfmLogAction log;
    QStringList expected;
    for (int i = 0; i < 20000; ++i) {
        const QString line = QStringLiteral("ligne %1").arg(i);
        AddLogRaw(i % 1000 == 7 ? line + QStringLiteral("\r\nsuite") : line);
        expected << line;
        if (i % 1000 == 7)
            expected << QStringLiteral("suite");
        // Events now and then, as a save lets them through; a show in the middle; a hide.
        if (i % 337 == 0)
            QCoreApplication::processEvents();
        if (i == 5000)
            ShowLog();
        if (i == 12000)
            log.close();
    }
    EXPECT_EQ(memoLines(log), expected);
}

TEST(TfmLogAction, TheUserCanTypeTabsIntoTheLog)
{
    TfmLogAction log;
    log.showLog();
    QPlainTextEdit* m = memo(log);
    m->setFocus();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"));
    QApplication::sendEvent(m, &press);
    EXPECT_EQ(m->toPlainText(), "\t");
}

TEST(TfmLogAction, IsNoLongerTheLogOnceGone)
{
    {
        TfmLogAction log;
    }
    AddLog(QStringLiteral("personne ne lit"));
    ShowLog();
}

TEST(TfmLogAction, TwoSavesFollowEachOtherSeparatedByADash)
{
    TempRegistry registry;
    ScriptedPrompter prompter;
    QTemporaryDir work;
    ASSERT_TRUE(TestFiles::writeFile(work.path() + "/Projets/a.txt", "alpha"));
    SetProgressCallbacks([](const QString&) {}, [](int, int) {}, [](int, int) {});
    TfmLogAction log;
    ZipMaster zip;

    for (const QString name : {"Premier", "Second"}) {
        QStringList folders{work.path() + "/Projets"};
        ASSERT_FALSE(MakeSave(name, work.path() + "/saves", folders, 9, zip, {}).isEmpty());
    }
    SetProgressCallbacks({}, {}, {});

    const QStringList lines = memoLines(log);
    EXPECT_TRUE(log.isVisible());
    QList<int> dashes;
    for (int i = 0; i < lines.size(); ++i) {
        if (lines[i] == "-")
            dashes << i;
        else
            EXPECT_TRUE(
                QRegularExpression("^\\d\\d/\\d\\d/\\d{4}( \\d\\d:\\d\\d:\\d\\d)? : ").match(lines[i]).hasMatch())
                << lines[i].toStdString();
    }
    ASSERT_EQ(dashes.size(), 2);
    EXPECT_EQ(dashes[0], 0);
    EXPECT_TRUE(lines[dashes[1] - 1].contains("Sauvegarde terminé en")) << lines[dashes[1] - 1].toStdString();
    EXPECT_TRUE(lines.last().contains("Sauvegarde terminé en")) << lines.last().toStdString();
}

} // namespace
