// The settings file: what a run changes is there at the next start, in the file's own layout.
#include "BoxDriver.h"
#include "LoopbackServer.h"
#include "QtPrinters.h"
#include "TestFiles.h"
#include "engine/Reporting.h"
#include "ui/SaveListView.h"
#include "ui/SettingsStore.h"
#include "ui/TfmLogAction.h"
#include "ui/TfmMain.h"
#include "ui/WindowPlacement.h"
#include "update/UpdateCheck.h"
#include "util/IniStore.h"
#include "util/NativeName.h"
#include "util/Utils.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QSpinBox>
#include <QStringEncoder>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <climits>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

inline void PrintTo(const QPoint& p, std::ostream* os)
{
    *os << p.x() << ',' << p.y();
}

inline void PrintTo(const QRect& r, std::ostream* os)
{
    *os << r.x() << ',' << r.y() << ' ' << r.width() << 'x' << r.height();
}

using TestFiles::readAll;
using TestFiles::writeFile;

namespace {

template <class T = QWidget> T* child(const QWidget& window, const char* name)
{
    T* found = window.findChild<T*>(QLatin1String(name));
    EXPECT_TRUE(found) << name;
    return found;
}

QStringList lines(const QWidget& window, const char* list)
{
    QStringList out;
    const auto* l = child<QListWidget>(window, list);
    for (int i = 0; i < l->count(); ++i)
        out << l->item(i)->text();
    return out;
}

// The log window's lines, as the user reads them.
QStringList logLines(TfmLogAction& log)
{
    log.flushLines();
    return child<QPlainTextEdit>(log, "mLogAction")->toPlainText().split(u'\n', Qt::SkipEmptyParts);
}

QString rect(const QRect& r)
{
    return QStringLiteral("%1,%2,%3,%4").arg(r.left()).arg(r.top()).arg(r.left() + r.width()).arg(r.top() + r.height());
}

// One run of the program: both windows, as the program entry makes them; quit() closes the main window as
// the user does, and the windows go in the program's order (the log window first), which writes the file.
struct ProgramRun
{
    ProgramRun()
        : main(std::make_unique<TfmMain>())
        , log(std::make_unique<TfmLogAction>(main.get()))
    {
        main->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(main.get()));
    }
    ~ProgramRun() { quit(); }
    void quit()
    {
        if (!main)
            return;
        if (main->isVisible()) {
            EXPECT_TRUE(main->close());
        }
        log.reset();
        main.reset();
    }

    std::unique_ptr<TfmMain> main;
    std::unique_ptr<TfmLogAction> log;
};

class SettingsFileTest : public ::testing::Test
{
protected:
    SettingsFileTest() { SettingsPlace::setSettingsFileOverride(m_file); }
    ~SettingsFileTest() override { QFile::setPermissions(m_file, QFile::ReadOwner | QFile::WriteOwner); }

    IniStore stored() const
    {
        IniStore ini;
        ini.parse(readAll(m_file));
        return ini;
    }
    void store(const QByteArray& bytes) const { ASSERT_TRUE(writeFile(m_file, bytes)); }
    // A file in UTF-8 with its mark, from the text of its lines.
    void store(const char* text) const { store(QByteArray("\xEF\xBB\xBF") + QByteArray(text)); }

    QTemporaryDir m_dir;
    const QString m_file = m_dir.filePath("Kalpenor.ini");
};

} // namespace

TEST_F(SettingsFileTest, WhatARunChangesTheNextRunShows)
{
    const QString where = m_dir.filePath("saves");
    ASSERT_TRUE(QDir().mkpath(where));
    const QStringList folders = {QString::fromUtf16(u"/home/élodie/Données/"), "/srv/deux  blancs/ ", "/tmp/a=b"};
    const QStringList keys = {"HKEY_CURRENT_USER\\Software\\Exemple", "HKEY_LOCAL_MACHINE\\SOFTWARE\\Clé"};
    QRect mainRect;
    int logHeight = 0;
    {
        ProgramRun run;
        TfmMain& w = *run.main;
        child<QListWidget>(w, "lbDirForSave")->addItems(folders);
        child<QListWidget>(w, "lbKeyForSave")->addItems(keys);
        child<QLineEdit>(w, "eNameForSave")->setText(QString::fromUtf16(u"Mes données"));
        child<QLineEdit>(w, "eDirDestinationSave")->setText("/media/disque/Sauvegardes/");
        child<QLineEdit>(w, "eDirWhereSave")->setText(where);
        child<QTabWidget>(w, "PageControl")->setCurrentIndex(1);
        for (const char* box : {"cbCleanDirBeforeRestore", "cbEraseFileOnRestore", "cbCleanKeyBeforeRestore",
                                "cbEraseKeyOnRestore", "cbCheckUpdate", "cbUseCorbeille"})
            child<QCheckBox>(w, box)->click();
        child<QComboBox>(w, "cbSkinSelected")->setCurrentIndex(4);
        child<QSpinBox>(w, "seCompressLevel")->setValue(4);
        child<QSpinBox>(w, "seKeepSaves")->setValue(7);
        child<QCheckBox>(w, "cbRecompressAll")->click();
        w.move(30, 20);
        w.resize(w.minimumSize() + QSize(23, 11));
        run.log->showLog();
        run.log->resize(run.log->width(), 140);
        // Over the main window, not below it: whole on the test's screen whatever the main window's least
        // height, so that its height comes back as it was stored.
        run.log->move(w.pos());
        QCoreApplication::processEvents();
        mainRect = w.frameGeometry();
        logHeight = run.log->frameGeometry().height();
        run.log->close();
    }

    // The file as laid out: the log window's section first, as it was saved first.
    const IniStore ini = stored();
    EXPECT_EQ(ini.sections(),
              (QStringList{"fmLogAction", "Main", "Main\\lbDirForSave_Items", "Main\\lbKeyForSave_Items"}));
    const QString desktop = WindowPlacement::desktopSuffix();
    EXPECT_EQ(
        ini.keys("Main"),
        (QStringList{"FormVersion", "Flags", "PixelsPerInch", "MinMaxPos" + desktop, "MinMaxPos", "NormPos" + desktop,
                     "NormPos", "eNameForSave_Text", "eDirDestinationSave_Text", "eDirWhereSave_Text",
                     "PageControl_TabIndex", "cbCleanDirBeforeRestore_Checked", "cbEraseFileOnRestore_Checked",
                     "cbCleanKeyBeforeRestore_Checked", "cbEraseKeyOnRestore_Checked", "cbCheckUpdate_Checked",
                     "cbUseCorbeille_Checked", "cbSkinSelected_ItemIndex", "seCompressLevel_Value"}
         << "cbRegistry_Folder"
         << "seKeepSaves_Value"
         << "cbRecompressAll_Checked"));
    EXPECT_EQ(ini.keys("fmLogAction"),
              (QStringList{"FormVersion", "ShowCmd", "Flags", "PixelsPerInch", "MinMaxPos" + desktop, "MinMaxPos",
                           "NormPos" + desktop, "NormPos"}));
    EXPECT_EQ(ini.value("Main", "NormPos"), rect(mainRect));
    EXPECT_EQ(ini.value("Main", "NormPos" + desktop), rect(mainRect));
    EXPECT_EQ(ini.value("Main", "cbUseCorbeille_Checked"), "FALSE");
    EXPECT_EQ(ini.value("Main", "cbEraseKeyOnRestore_Checked"), "TRUE");
    EXPECT_EQ(ini.value("Main", "seKeepSaves_Value"), "7");
    EXPECT_EQ(ini.value("Main", "cbRecompressAll_Checked"), "TRUE");
    EXPECT_EQ(ini.value("fmLogAction", "FormVersion"), "1");
    EXPECT_EQ(ini.value("fmLogAction", "ShowCmd"), "1");
    EXPECT_EQ(ini.keys("Main\\lbDirForSave_Items"), (QStringList{"Item0", "Item1", "Item2", "Count"}));
    const QByteArray bytes = readAll(m_file);
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    EXPECT_EQ(bytes.count("\n"), bytes.count("\r\n"));
    EXPECT_TRUE(bytes.contains(QString::fromUtf16(u"Item0=/home/élodie/Données/\r\n").toUtf8()));

    // A save in the restored search folder: showing the restored restore tab lists it.
    ASSERT_TRUE(writeFile(where + "/Soir_1700000000.ini", "[Dirs]\r\nSoir_17000000000=/home/u/\r\n[General]\r\n"
                                                          "Name=Soir\r\nDate=14/12/2026 20:00:00\r\n"));
    ProgramRun next;
    TfmMain& w = *next.main;
    EXPECT_EQ(child<SaveListView>(w, "JvListView")->list().count(), 1);
    EXPECT_EQ(lines(w, "lbDirForSave"), folders);
    EXPECT_EQ(lines(w, "lbKeyForSave"), keys);
    EXPECT_EQ(child<QLineEdit>(w, "eNameForSave")->text(), QString::fromUtf16(u"Mes données"));
    EXPECT_EQ(child<QLineEdit>(w, "eDirDestinationSave")->text(), "/media/disque/Sauvegardes/");
    EXPECT_EQ(child<QLineEdit>(w, "eDirWhereSave")->text(), where);
    EXPECT_EQ(child<QTabWidget>(w, "PageControl")->currentIndex(), 1);
    for (const char* box :
         {"cbCleanDirBeforeRestore", "cbEraseFileOnRestore", "cbCleanKeyBeforeRestore", "cbEraseKeyOnRestore"})
        EXPECT_TRUE(child<QCheckBox>(w, box)->isChecked()) << box;
    EXPECT_FALSE(child<QCheckBox>(w, "cbCheckUpdate")->isChecked());
    EXPECT_FALSE(child<QCheckBox>(w, "cbUseCorbeille")->isChecked());
    EXPECT_FALSE(MainFunctions::UseRecycleBin()); // the box's handler ran
    EXPECT_EQ(child<QComboBox>(w, "cbSkinSelected")->currentIndex(), 4);
    EXPECT_EQ(child<QSpinBox>(w, "seCompressLevel")->value(), 4);
    EXPECT_EQ(child<QSpinBox>(w, "seKeepSaves")->value(), 7);
    EXPECT_TRUE(child<QCheckBox>(w, "cbRecompressAll")->isChecked());
    EXPECT_EQ(w.frameGeometry(), mainRect);
    next.log->showLog();
    EXPECT_EQ(next.log->frameGeometry().height(), logHeight);
    next.quit();
    MainFunctions::SetUseRecycleBin(true);
}

TEST_F(SettingsFileTest, FirstRunWritesEverySectionAndTheLogWindowItsVersion)
{
    ASSERT_FALSE(QFile::exists(m_file));
    {
        ProgramRun run;
        EXPECT_EQ(child<QLineEdit>(*run.main, "eDirDestinationSave")->text(), Utils::GetProgramDir() + "Sauvegardes/");
        EXPECT_EQ(child<QTabWidget>(*run.main, "PageControl")->currentIndex(), 2);
    }
    const IniStore ini = stored();
    EXPECT_EQ(ini.sections(),
              (QStringList{"Main", "Main\\lbDirForSave_Items", "Main\\lbKeyForSave_Items", "fmLogAction"}));
    for (const char* list : {"Main\\lbDirForSave_Items", "Main\\lbKeyForSave_Items"}) {
        EXPECT_EQ(ini.keys(list), QStringList{"Count"}) << list;
        EXPECT_EQ(ini.value(list, "Count"), "0") << list;
    }
    EXPECT_EQ(ini.keys("fmLogAction"), QStringList{"FormVersion"});
    EXPECT_EQ(ini.value("Main", "FormVersion"), "0");
    EXPECT_EQ(ini.value("Main", "PageControl_TabIndex"), "2");
    EXPECT_EQ(ini.value("Main", "cbSkinSelected_ItemIndex"), "3");
    EXPECT_EQ(ini.value("Main", "seCompressLevel_Value"), "9");
    EXPECT_EQ(ini.value("Main", "seKeepSaves_Value"), "0");
    EXPECT_EQ(ini.value("Main", "cbRecompressAll_Checked"), "FALSE");
    EXPECT_EQ(ini.value("Main", "cbCheckUpdate_Checked"), "TRUE");
    EXPECT_EQ(ini.value("Main", "cbUseCorbeille_Checked"), "TRUE");
}

TEST_F(SettingsFileTest, AShorterListLeavesNoItemBehindAndUnknownSectionsStay)
{
    store("[Vieux r\xC3\xA9glages]\r\nCl\xC3\xA9=valeur  gard\xC3\xA9"
          "e\r\nune ligne sans \xC3\xA9gal\r\n\r\n"
          "[Main]\r\nFormVersion=0\r\nUnknownKey=kept\r\n\r\n"
          "[Main\\lbDirForSave_Items]\r\nItem0=/a\r\nItem1=/b\r\nItem2=/c\r\nItem3=/d\r\nItem4=/e\r\nCount=5\r\n\r\n");
    {
        ProgramRun run;
        EXPECT_EQ(lines(*run.main, "lbDirForSave"), (QStringList{"/a", "/b", "/c", "/d", "/e"}));
        auto* list = child<QListWidget>(*run.main, "lbDirForSave");
        delete list->takeItem(3);
        delete list->takeItem(0);
        delete list->takeItem(0);
    }
    const IniStore ini = stored();
    EXPECT_EQ(ini.keys("Main\\lbDirForSave_Items"), (QStringList{"Item0", "Item1", "Count"}));
    EXPECT_EQ(ini.readList("Main\\lbDirForSave_Items"), (QStringList{"/c", "/e"}));
    EXPECT_EQ(ini.sections().first(), QString::fromUtf16(u"Vieux réglages"));
    EXPECT_EQ(ini.value(QString::fromUtf16(u"Vieux réglages"), QString::fromUtf16(u"Clé")),
              QString::fromUtf16(u"valeur  gardée"));
    EXPECT_TRUE(readAll(m_file).contains("\r\nune ligne sans \xC3\xA9gal\r\n"));
    EXPECT_EQ(ini.value("Main", "UnknownKey"), "kept");
}

// Values the file may hold that the program did not write.
TEST_F(SettingsFileTest, ValuesAsTheyComeAndWhatIsUnreadableKeepsTheControl)
{
    store("[Main]\r\n"
          "cbUseCorbeille_Checked=maybe\r\n"
          "cbCheckUpdate_Checked=no\r\n"
          "cbCleanDirBeforeRestore_Checked=1\r\n"
          "cbEraseFileOnRestore_Checked=Y\r\n"
          "cbCleanKeyBeforeRestore_Checked=  yes  \r\n"
          "PageControl_TabIndex=7\r\n"
          "cbSkinSelected_ItemIndex=-1\r\n"
          "seCompressLevel_Value=42\r\n"
          "eNameForSave_Text=  blancs autour  \r\n"
          "lbKeyForSave_Items=HKEY_CURRENT_USER\\Software\\Seule\r\n"
          "[main\\LBDIRFORSAVE_ITEMS]\r\nItem0=/x\r\nCount=deux\r\n");
    ProgramRun run;
    const TfmMain& w = *run.main;
    EXPECT_TRUE(child<QCheckBox>(w, "cbUseCorbeille")->isChecked());
    EXPECT_FALSE(child<QCheckBox>(w, "cbCheckUpdate")->isChecked());
    EXPECT_TRUE(child<QCheckBox>(w, "cbCleanDirBeforeRestore")->isChecked());
    EXPECT_TRUE(child<QCheckBox>(w, "cbEraseFileOnRestore")->isChecked());
    EXPECT_TRUE(child<QCheckBox>(w, "cbCleanKeyBeforeRestore")->isChecked());
    EXPECT_FALSE(child<QCheckBox>(w, "cbEraseKeyOnRestore")->isChecked());
    EXPECT_EQ(child<QTabWidget>(w, "PageControl")->currentIndex(), 2);
    EXPECT_EQ(child<QComboBox>(w, "cbSkinSelected")->currentIndex(), 3);
    EXPECT_EQ(child<QSpinBox>(w, "seCompressLevel")->value(), 9);
    EXPECT_EQ(child<QLineEdit>(w, "eNameForSave")->text(), "blancs autour");
    EXPECT_EQ(lines(w, "lbDirForSave"), QStringList{"/x"});
    EXPECT_EQ(lines(w, "lbKeyForSave"), QStringList{"HKEY_CURRENT_USER\\Software\\Seule"});
}

// Where the window opens from a stored rectangle.
TEST_F(SettingsFileTest, PlacementByDesktopSizeResolutionAndVersion)
{
    // Where a window opens with no settings at all.
    QRect centred;
    QRect logAlone;
    store("[Main]\r\ncbSkinSelected_ItemIndex=0\r\n");
    {
        ProgramRun fresh;
        centred = fresh.main->frameGeometry();
        fresh.log->showLog();
        logAlone = fresh.log->frameGeometry();
    }
    const QString desktop = WindowPlacement::desktopSuffix();
    const int ppi = WindowPlacement::pixelsPerInch();
    const QRect onScreen(QPoint(10, 5), centred.size() + QSize(7, 3));
    const QString here = rect(onScreen);
    const QString otherDesktop = desktop == "(1920x1080)" ? "(1280x1024)" : "(1920x1080)";
    const QString offScreen = "3000,3000,3600,3500";
    const struct
    {
        const char* name;
        QString main;
        QRect expected;
    } cases[] = {
        {"this desktop's keys first", "NormPos" + desktop + "=" + here + "\r\nNormPos=" + offScreen, onScreen},
        {"another desktop: the plain key", "NormPos" + otherDesktop + "=" + offScreen + "\r\nNormPos=" + here,
         onScreen},
        {"another desktop, plain rectangle off every screen",
         "NormPos" + otherDesktop + "=" + here + "\r\nNormPos=" + offScreen, centred},
        {"this resolution", QString("PixelsPerInch=%1\r\nNormPos=%2").arg(ppi).arg(here), onScreen},
        {"another resolution", QString("PixelsPerInch=%1\r\nNormPos=%2").arg(ppi + 48).arg(here), centred},
        {"left not before right", "NormPos=400,5,300,500", centred},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store(QString("[Main]\r\nFormVersion=0\r\n%1\r\neNameForSave_Text=lu\r\ncbSkinSelected_ItemIndex=0\r\n")
                  .arg(c.main)
                  .toUtf8());
        ProgramRun run;
        EXPECT_EQ(run.main->frameGeometry(), c.expected);
        EXPECT_EQ(child<QLineEdit>(*run.main, "eNameForSave")->text(), "lu"); // the values in every case
    }

    // A number missing keeps the window's own: here its bottom edge, where the window was centred (the frame
    // that the window manager adds aside).
    store(QString("[Main]\r\nNormPos=10,5,%1\r\n").arg(10 + onScreen.width()).toUtf8());
    {
        ProgramRun run;
        EXPECT_EQ(run.main->frameGeometry().topLeft(), QPoint(10, 5));
        EXPECT_EQ(run.main->frameGeometry().width(), onScreen.width());
        EXPECT_NEAR(run.main->frameGeometry().bottom(), centred.bottom(),
                    run.main->frameGeometry().height() - run.main->height());
    }

    // The log window's placement is kept from version 1 on: 0 is an older layout.
    const QString log = "NormPos=" + rect(QRect(QPoint(40, 30), logAlone.size() + QSize(0, 60)));
    for (const auto& [version, height] : {std::pair{"0", logAlone.height()}, std::pair{"1", logAlone.height() + 60}}) {
        SCOPED_TRACE(version);
        store(QString("[fmLogAction]\r\nFormVersion=%1\r\nShowCmd=1\r\n%2\r\n").arg(version, log).toUtf8());
        ProgramRun run;
        run.log->showLog();
        EXPECT_EQ(run.log->frameGeometry().height(), height);
    }
}

// The log window comes back in the state it was left in; the main window always opens in its normal state.
TEST_F(SettingsFileTest, TheLogWindowsShowState)
{
    const struct
    {
        const char* showCmd;
        Qt::WindowStates state;
    } cases[] = {{"1", Qt::WindowNoState},
                 {"3", Qt::WindowMaximized},
                 {"7", Qt::WindowMinimized},
                 {"4", Qt::WindowNoState},
                 {"rien", Qt::WindowNoState}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.showCmd);
        store(QString("[fmLogAction]\r\nFormVersion=1\r\nShowCmd=%1\r\n").arg(c.showCmd).toUtf8());
        ProgramRun run;
        run.log->showLog();
        EXPECT_EQ(run.log->windowState() & (Qt::WindowMaximized | Qt::WindowMinimized), c.state);
        EXPECT_EQ(run.main->windowState() & (Qt::WindowMaximized | Qt::WindowMinimized), Qt::WindowNoState);
        run.quit();
        EXPECT_EQ(stored().value("fmLogAction", "ShowCmd"), QString(c.state == Qt::WindowMaximized   ? "3"
                                                                    : c.state == Qt::WindowMinimized ? "2"
                                                                                                     : "1"));
    }
}

TEST_F(SettingsFileTest, EncodingsOfFilesFromElsewhere)
{
    const QString text = QString::fromUtf16(u"[Main]\r\neNameForSave_Text=Été à Noël €\r\n\r\n"
                                            u"[Main\\lbDirForSave_Items]\r\nItem0=/home/zoé/Bureau/\r\n"
                                            u"Item1=/données/Œuvres/\r\nCount=2\r\n\r\n");
    const struct
    {
        const char* name;
        QByteArray bytes;
        QByteArray writtenMark;
    } cases[] = {
        {"UTF-16 with its mark", QByteArray("\xFF\xFE", 2) + QByteArray(QStringEncoder(QStringEncoder::Utf16LE)(text)),
         QByteArray("\xFF\xFE", 2)},
        {"Windows-1252 without mark",
         QByteArray("[Main]\r\neNameForSave_Text=\xC9t\xE9 \xE0 No\xEBl \x80\r\n\r\n"
                    "[Main\\lbDirForSave_Items]\r\nItem0=/home/zo\xE9/Bureau/\r\nItem1=/donn\xE9"
                    "es/\x8C"
                    "uvres/\r\nCount=2\r\n\r\n"),
         QByteArray("\xEF\xBB\xBF")},
        {"UTF-8 without mark", text.toUtf8(), QByteArray("\xEF\xBB\xBF")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store(c.bytes);
        {
            ProgramRun run;
            EXPECT_EQ(child<QLineEdit>(*run.main, "eNameForSave")->text(), QString::fromUtf16(u"Été à Noël €"));
            EXPECT_EQ(lines(*run.main, "lbDirForSave"),
                      (QStringList{QString::fromUtf16(u"/home/zoé/Bureau/"), QString::fromUtf16(u"/données/Œuvres/")}));
        }
        EXPECT_TRUE(readAll(m_file).startsWith(c.writtenMark));
        EXPECT_EQ(stored().readList("Main\\lbDirForSave_Items"),
                  (QStringList{QString::fromUtf16(u"/home/zoé/Bureau/"), QString::fromUtf16(u"/données/Œuvres/")}));
    }
}

TEST_F(SettingsFileTest, AReadOnlyFileIsReadAndLeftAlone)
{
    store("[Main]\r\neNameForSave_Text=lecture seule\r\n");
    ASSERT_TRUE(QFile::setPermissions(m_file, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    const QByteArray before = readAll(m_file);
    {
        ProgramRun run;
        EXPECT_EQ(child<QLineEdit>(*run.main, "eNameForSave")->text(), "lecture seule");
        child<QLineEdit>(*run.main, "eNameForSave")->setText("autre");
        run.log->showLog();
        run.log->close();
    }
    EXPECT_EQ(readAll(m_file), before);
    EXPECT_EQ(QFileInfo(m_file).permissions() & (QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther), 0);
}

TEST_F(SettingsFileTest, APipeInPlaceOfTheFileHoldsNothingUp)
{
    ASSERT_EQ(::mkfifo(QFile::encodeName(m_file).constData(), 0600), 0);
    {
        ProgramRun run;
        EXPECT_EQ(child<QTabWidget>(*run.main, "PageControl")->currentIndex(), 2);
    }
    EXPECT_EQ(QFileInfo(m_file).isFile(), false);
    EXPECT_TRUE(QFileInfo::exists(m_file));
}

TEST_F(SettingsFileTest, AFileThatCannotBeWrittenIsLostSilently)
{
    // The settings file's folder is a file: nothing can be written there.
    ASSERT_TRUE(writeFile(m_dir.filePath("blocked")));
    SettingsPlace::setSettingsFileOverride(m_dir.filePath("blocked/Kalpenor.ini"));
    ProgramRun run;
    run.quit();
    EXPECT_TRUE(QFileInfo(m_dir.filePath("blocked")).isFile());
}

TEST_F(SettingsFileTest, NothingReachesTheDiskBeforeTheProgramEnds)
{
    store("[Main]\r\neNameForSave_Text=avant\r\n");
    const QByteArray before = readAll(m_file);
    {
        ProgramRun run;
        child<QLineEdit>(*run.main, "eNameForSave")->setText("après");
        run.main->close();
        EXPECT_EQ(readAll(m_file), before); // a run that ends here, killed, loses its changes and nothing else
    }
    EXPECT_EQ(stored().value("Main", "eNameForSave_Text"), QString::fromUtf16(u"après"));
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), QStringList{"Kalpenor.ini"}); // no temporary left
}

TEST(SettingsPlace, BesideAPortableCopyElseInTheUsersFolders)
{
    QTemporaryDir dir;
    const QByteArray config = qgetenv("XDG_CONFIG_HOME");
    const QByteArray data = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_CONFIG_HOME", dir.filePath("config").toUtf8());
    qputenv("XDG_DATA_HOME", dir.filePath("data").toUtf8());

    const SettingsPlace::Place portable = SettingsPlace::forProgram(dir.filePath("copie/Kalpenor"));
    ASSERT_TRUE(QDir().mkpath(dir.filePath("copie")));
    const SettingsPlace::Place portableNow = SettingsPlace::forProgram(dir.filePath("copie/Kalpenor"));
    EXPECT_EQ(portableNow.settingsFile, dir.filePath("copie/Kalpenor.ini"));
    EXPECT_EQ(portableNow.defaultSaveFolder, dir.filePath("copie/Sauvegardes/"));
    EXPECT_EQ(SettingsPlace::forProgram(dir.filePath("copie/kalpenor.bin")).settingsFile,
              dir.filePath("copie/kalpenor.ini"));
    // A folder that does not exist cannot be written: the user's folders.
    EXPECT_EQ(portable.settingsFile, dir.filePath("config/Kalpenor/Kalpenor.ini"));

    // A package: under /usr, even for root.
    const SettingsPlace::Place installed = SettingsPlace::forProgram("/usr/bin/Kalpenor");
    EXPECT_EQ(installed.settingsFile, dir.filePath("config/Kalpenor/Kalpenor.ini"));
    EXPECT_EQ(installed.defaultSaveFolder, dir.filePath("data/Kalpenor/Sauvegardes/"));

    // A folder the user may not write (root may write anywhere: not checked then).
    ASSERT_TRUE(QDir().mkpath(dir.filePath("ro")));
    QFile::setPermissions(dir.filePath("ro"), QFile::ReadOwner | QFile::ExeOwner);
    if (::geteuid() != 0) {
        EXPECT_EQ(SettingsPlace::forProgram(dir.filePath("ro/Kalpenor")).settingsFile,
                  dir.filePath("config/Kalpenor/Kalpenor.ini"));
    }
    QFile::setPermissions(dir.filePath("ro"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    qputenv("XDG_CONFIG_HOME", config);
    qputenv("XDG_DATA_HOME", data);
}

// Folder names whose bytes are not UTF-8 come back from the file with the very bytes they had.
TEST_F(SettingsFileTest, FolderNamesThatAreNotUtf8KeepTheirBytes)
{
    store("[Main]\r\nFormVersion=0\r\neDirDestinationSave_Text=/srv/caf\xE9\r\n\r\n"
          "[Main\\lbDirForSave_Items]\r\nItem0=/home/caf\xE9/notes\r\nItem1=/home/\xFF\r\nCount=2\r\n\r\n");
    {
        ProgramRun run;
        EXPECT_EQ(lines(*run.main, "lbDirForSave"),
                  (QStringList{NativeName::fromNative("/home/caf\xE9/notes"), NativeName::fromNative("/home/\xFF")}));
    }
    const QByteArray bytes = readAll(m_file);
    EXPECT_TRUE(bytes.contains("\r\neDirDestinationSave_Text=/srv/caf\xE9\r\n"));
    EXPECT_TRUE(bytes.contains("\r\nItem0=/home/caf\xE9/notes\r\nItem1=/home/\xFF\r\nCount=2\r\n"));
}

// A folder whose name starts or ends with a blank is the same folder at the next start: the list does not name
// another one, and "Suppr. dossiers incorrects" keeps it.
TEST_F(SettingsFileTest, BlanksAtTheEndsOfAFolderSurviveARun)
{
    const QStringList folders = {m_dir.filePath("sp "), m_dir.filePath(" avant"), m_dir.filePath("milieu  blancs")};
    for (const QString& folder : folders)
        ASSERT_TRUE(QDir().mkpath(folder));
    {
        ProgramRun run;
        child<QListWidget>(*run.main, "lbDirForSave")->addItems(folders);
        child<QLineEdit>(*run.main, "eDirWhereSave")->setText(folders[0]);
        child<QLineEdit>(*run.main, "eNameForSave")->setText(" Nom ");
    }
    ProgramRun next;
    EXPECT_EQ(lines(*next.main, "lbDirForSave"), folders);
    EXPECT_EQ(child<QLineEdit>(*next.main, "eDirWhereSave")->text(), folders[0]);
    EXPECT_EQ(child<QLineEdit>(*next.main, "eNameForSave")->text(), " Nom ");
    child<QTabWidget>(*next.main, "PageControl")->setCurrentIndex(0);
    QTest::mouseClick(child<QPushButton>(*next.main, "btDelDirDoesntExist"), Qt::LeftButton);
    EXPECT_EQ(lines(*next.main, "lbDirForSave"), folders);
}

// A list whose Count says nothing usable shows the items there are, and keeps them at the next start.
TEST_F(SettingsFileTest, AListWithoutAUsableCountKeepsItsItems)
{
    for (const char* count : {"", "Count=-1\r\n", "Count=99999999999\r\n"}) {
        SCOPED_TRACE(count);
        store(QByteArray("[Main\\lbDirForSave_Items]\r\nItem0=/a\r\nItem1=/b\r\n") + count);
        {
            ProgramRun run;
            EXPECT_EQ(lines(*run.main, "lbDirForSave"), (QStringList{"/a", "/b"}));
        }
        EXPECT_EQ(stored().readList("Main\\lbDirForSave_Items"), (QStringList{"/a", "/b"}));
        EXPECT_EQ(stored().value("Main\\lbDirForSave_Items", "Count"), "2");
    }
}

// A stored text longer than any path is no folder, key or name: it is not loaded (the window comes up at once),
// the log says so, and the next file no longer holds it.
TEST_F(SettingsFileTest, AValueLongerThanAPathIsNotLoaded)
{
    const QString longest = "/" + QString(PATH_MAX - 2, u'a');
    const QString tooLong = "/" + QString(PATH_MAX - 1, u'b');
    const QString huge = "/" + QString(1024 * 1024, u'c');
    store(("[Main]\r\neDirWhereSave_Text=" + huge + "\r\neNameForSave_Text=" + tooLong +
           "\r\n\r\n[Main\\lbDirForSave_Items]\r\nItem0=/ok\r\nItem1=" + longest + "\r\nItem2=" + huge +
           "\r\nItem3=/fin\r\nCount=4\r\n\r\n")
              .toUtf8());
    {
        ProgramRun run;
        EXPECT_EQ(lines(*run.main, "lbDirForSave"), (QStringList{"/ok", longest, "/fin"}));
        EXPECT_EQ(child<QLineEdit>(*run.main, "eDirWhereSave")->text(), "");
        EXPECT_EQ(child<QLineEdit>(*run.main, "eNameForSave")->text(), "Sauvegarde-Ostrel");
        const QStringList said = logLines(*run.log);
        EXPECT_EQ(said.filter(QString::fromUtf16(u"laissé de côté")).size(), 3) << said.join('|').toStdString();
        EXPECT_EQ(said.filter(QString::fromUtf16(u"Réglage \"eDirWhereSave_Text\" laissé de côté : %1 caractères")
                                  .arg(huge.size()))
                      .size(),
                  1)
            << said.join('|').toStdString();
    }
    EXPECT_LT(QFileInfo(m_file).size(), PATH_MAX * 2);
}

// A file under the settings file's name that is no settings file (here a link to a shell's start file) is never
// rewritten: the settings are kept in the user's configuration folder instead, and the log says so once.
TEST_F(SettingsFileTest, AFileThatIsNoSettingsFileIsLeftAsItIs)
{
    QTemporaryDir config;
    const QByteArray configBefore = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    const auto back = qScopeGuard([&] { qputenv("XDG_CONFIG_HOME", configBefore); });
    const QByteArray bashrc = "# ~/.bashrc: executed by bash(1) for non-login shells.\n\n"
                              "[ -z \"$PS1\" ] && return\nHISTSIZE=1000\n";
    const QString target = m_dir.filePath("bashrc");
    ASSERT_TRUE(writeFile(target, bashrc));
    ASSERT_TRUE(QFile::link(target, m_file));
    const QString elsewhere = config.filePath("Kalpenor/Kalpenor.ini");
    const QString notice = QString::fromUtf16(u"Le fichier \"%1\" n'est pas un fichier de réglages : il est laissé tel "
                                              u"quel, les réglages sont lus et enregistrés dans \"%2\"")
                               .arg(m_file, elsewhere);
    for (const char* name : {"premier", "second"}) {
        SCOPED_TRACE(name);
        ProgramRun run;
        if (QByteArray(name) == "second") {
            EXPECT_EQ(child<QLineEdit>(*run.main, "eNameForSave")->text(), "premier");
        }
        child<QLineEdit>(*run.main, "eNameForSave")->setText(name);
        EXPECT_EQ(logLines(*run.log).filter(notice).size(), 1);
        run.quit();
        EXPECT_EQ(readAll(target), bashrc);
        EXPECT_TRUE(QFileInfo(m_file).isSymLink());
        IniStore there;
        there.parse(readAll(elsewhere));
        EXPECT_EQ(there.value("Main", "eNameForSave_Text"), QString(name));
    }

    // The settings file is already the user's own: nothing is written anywhere.
    QFile::remove(m_file);
    QFile::remove(elsewhere);
    ASSERT_TRUE(QDir().mkpath(config.filePath("Kalpenor")));
    ASSERT_TRUE(QFile::link(target, elsewhere));
    SettingsPlace::setSettingsFileOverride(elsewhere);
    {
        ProgramRun run;
        EXPECT_EQ(
            logLines(*run.log)
                .filter(QString::fromUtf16(u"Le fichier \"%1\" n'est pas un fichier de réglages : il est laissé tel "
                                           u"quel, les réglages de cette session ne seront pas enregistrés")
                            .arg(elsewhere))
                .size(),
            1);
    }
    EXPECT_EQ(readAll(target), bashrc);
    EXPECT_TRUE(QFileInfo(elsewhere).isSymLink());
}

// A stored rectangle too small for the window, in a corner of the screen: the window grows to its least size
// and is moved so that the whole of it stays on the screen's available area.
TEST_F(SettingsFileTest, AStoredRectangleIsKeptWholeOnTheScreen)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const struct
    {
        const char* name;
        QRect stored;
    } cases[] = {
        {"bottom right", QRect(area.right() - 9, area.bottom() - 9, 10, 10)},
        {"bottom left", QRect(area.left(), area.bottom() - 15, 50, 16)},
        {"top right", QRect(area.right() - 49, area.top(), 50, 16)},
        {"right edge, full height", QRect(area.right() - 99, area.top(), 100, area.height())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store(QString("[Main]\r\nNormPos=%1\r\ncbSkinSelected_ItemIndex=0\r\n").arg(rect(c.stored)).toUtf8());
        ProgramRun run;
        const QRect outer = run.main->frameGeometry();
        EXPECT_TRUE(area.contains(outer)) << ::testing::PrintToString(outer);
        EXPECT_EQ(run.main->size(),
                  run.main->minimumSize().expandedTo(c.stored.size() - (outer.size() - run.main->size())));
    }
}

// The look chosen is applied when the window is first shown, and may make it taller than the Normal look it was
// placed in: however it grows, with the update question up over it at start, the window stays whole on the
// screen's available area.
TEST_F(SettingsFileTest, TheFirstShowingKeepsTheWindowOnTheScreen)
{
    LoopbackServer server;
    ASSERT_TRUE(server.start());
    server.setText("/update/getinfo.php?infosver=Kalpenor", "99.0.0.0");
    server.setText("/update/getinfo.php?infosupd=Kalpenor",
                   ("version#99.0.0.0#file#" + server.baseUrl() +
                    "/Kalpenor#size#1#md5#0123456789ABCDEF0123456789ABCDEF#author#A#mail#a@b.c#page#" +
                    server.baseUrl() + "/#comment#Notes\n")
                       .toUtf8());
    // A check left by the test before would meet this service too, after its window is gone.
    ASSERT_TRUE(QTest::qWaitFor([] { return !Update::UpdateRunning(); }, 10000));
    const QByteArray serviceBefore = qgetenv("KALPENOR_UPDATE_URL");
    qputenv("KALPENOR_UPDATE_URL", server.baseUrl().toUtf8());
    const auto back = qScopeGuard([&] { qputenv("KALPENOR_UPDATE_URL", serviceBefore); });

    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QSize normal;
    store("[Main]\r\ncbSkinSelected_ItemIndex=0\r\ncbCheckUpdate_Checked=FALSE\r\n");
    {
        ProgramRun run;
        normal = run.main->frameGeometry().size();
    }
    // In the screen's lower right corner, at the Normal look's size.
    const QRect corner(area.bottomRight() - QPoint(normal.width() - 1, normal.height() - 1), normal);
    for (int skin = 0; skin < 6; ++skin) {
        SCOPED_TRACE(skin);
        store(QString("[Main]\r\nNormPos=%1\r\ncbSkinSelected_ItemIndex=%2\r\n").arg(rect(corner)).arg(skin).toUtf8());
        // One check at a time: the run before may still be waiting to start its own.
        ASSERT_TRUE(QTest::qWaitFor([] { return !Update::UpdateRunning(); }, 10000));
        BoxDriver boxes;
        QRect underTheQuestion;
        boxes.answerNext("Non");
        ProgramRun run;
        boxes.onBox([&](QMessageBox*) { underTheQuestion = run.main->frameGeometry(); });
        EXPECT_TRUE(area.contains(run.main->frameGeometry())) << ::testing::PrintToString(run.main->frameGeometry());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.boxes().isEmpty(); }, 10000));
        EXPECT_TRUE(boxes.boxes()[0].text.startsWith(QString::fromUtf16(u"Une nouvelle version de Kalpenor")));
        EXPECT_TRUE(area.contains(underTheQuestion)) << ::testing::PrintToString(underTheQuestion);
        EXPECT_TRUE(QTest::qWaitFor([] { return !Update::UpdateRunning(); }, 10000));
        EXPECT_TRUE(area.contains(run.main->frameGeometry())) << ::testing::PrintToString(run.main->frameGeometry());
        EXPECT_GE(run.main->height(), run.main->minimumHeight());
    }
}

// An X11 window manager takes a window into a frame that is at first 1x1 at the screen's corner, then sizes
// the frame and moves it where the program placed the window. Meanwhile the window system reports the window
// at the corner, with either a frame smaller than the window or already the true one. Without a settings file
// and in every look, the window first shown is never made larger than the screen's available area, is left
// where the window manager has it while it frames it, and ends whole on the screen.
TEST_F(SettingsFileTest, AWindowBeingFramedIsNeitherGrownNorMoved)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QMargins trueFrame(1, 20, 1, 5);
    bool framed = false;
    WindowPlacement::setFrameSource([&](const QWidget* window) {
        return framed ? trueFrame : QMargins(0, 0, 1 - window->width(), 1 - window->height());
    });
    const auto back = qScopeGuard([] { WindowPlacement::setFrameSource({}); });

    const QByteArray looks[] = {"",
                                "cbSkinSelected_ItemIndex=0",
                                "cbSkinSelected_ItemIndex=1",
                                "cbSkinSelected_ItemIndex=2",
                                "cbSkinSelected_ItemIndex=3",
                                "cbSkinSelected_ItemIndex=4",
                                "cbSkinSelected_ItemIndex=5"};
    for (const bool framedAtTheCorner : {false, true}) {
        for (const QByteArray& settings : looks) {
            SCOPED_TRACE(settings.isEmpty() ? "no settings file" : settings.constData());
            SCOPED_TRACE(framedAtTheCorner ? "the true frame told at the corner" : "a 1x1 frame at the corner");
            QFile::remove(m_file);
            if (!settings.isEmpty())
                store("[Main]\r\n" + settings + "\r\n");
            framed = false;
            ProgramRun run;
            QWindow* handle = run.main->windowHandle();
            ASSERT_TRUE(handle);
            const QPoint placed = run.main->geometry().topLeft();

            framed = framedAtTheCorner;
            handle->setPosition(0, 0);
            ASSERT_TRUE(QTest::qWaitFor([&] { return run.main->geometry().topLeft() != placed; }));
            EXPECT_EQ(run.main->pos(), QPoint(0, 0));
            EXPECT_LE(run.main->width(), area.width());
            EXPECT_LE(run.main->height(), area.height());
            EXPECT_LE(run.main->minimumWidth(), area.width());
            EXPECT_LE(run.main->minimumHeight(), area.height());

            framed = true;
            const QPoint corner = run.main->geometry().topLeft();
            handle->setPosition(placed);
            ASSERT_TRUE(QTest::qWaitFor([&] { return run.main->geometry().topLeft() != corner; }));
            EXPECT_EQ(run.main->geometry().topLeft(), placed);
            EXPECT_TRUE(area.contains(run.main->geometry().marginsAdded(trueFrame)))
                << ::testing::PrintToString(run.main->geometry());
        }
    }
}
