// Every window of both programs legible in every look: each text it shows against what lies behind it, at
// least 4.5:1. Left out: the about block's credits and link, faded on purpose, and disabled controls.
#include "Legibility.h"
#include "ScriptedPrompter.h"
#include "TempRegistry.h"
#include "TestFiles.h"
#include "skin/SkinData.h"
#include "ui/TfmLogAction.h"
#include "ui/TfmMain.h"
#include "ui/TfmRestorePreview.h"
#include "ui/TfmSelectRegKey.h"
#include "updater/HandOff.h"
#include "updater/TfmUpdater.h"
#include "util/IniFile.h"
#include "util/Utils.h"
#include "widgets/MessageBoxPrompter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

#include <cctype>
#include <memory>

namespace {

// Compared with >=, so a ratio of exactly 4.5 passes.
constexpr double kLeast = 4.5;
// Object names passed to readWindow as widgets left out of the readings.
const QStringList kFadedOnPurpose{QStringLiteral("Label8"), QStringLiteral("Label9"), QStringLiteral("Label10"),
                                  QStringLiteral("Label11"), QStringLiteral("lLink")};

// index is both the position in cbSkinSelected and the argument to ApplySkin, where 0 is the
// unskinned look. name is only used in failure messages.
struct Look
{
    int index;
    const char* name;
};

class LegibilityTest : public ::testing::TestWithParam<Look>
{
protected:
    // Members are built in declaration order, so registry is in place before fmMain is
    // constructed. The combo index is set here, before each test applies the skin itself.
    LegibilityTest()
    {
        // The window installs its own box owner; the script answers in its place.
        prompter = std::make_unique<ScriptedPrompter>();
        fmMain.findChild<QComboBox*>(QStringLiteral("cbSkinSelected"))->setCurrentIndex(GetParam().index);
    }
    // The body runs before the members are destroyed, so look 0 is applied while skin and fmMain
    // still exist.
    ~LegibilityTest() override { ApplySkin(skin, 0); }

    // Without a skin the selections have the desktop's colours, not the program's: they are not measured then.
    bool skinned() const { return GetParam().index > 0; }

    // processEvents lets pending layout and repaints finish before the pixels are read. An empty
    // reading list also fails, so a window where nothing was measured cannot pass. Each failure
    // names the look, the state, the widget and both colours.
    void expectLegible(QWidget* window, const QString& state)
    {
        QApplication::processEvents();
        const QList<Legibility::Reading> readings = Legibility::readWindow(window, kFadedOnPurpose);
        EXPECT_FALSE(readings.isEmpty()) << qPrintable(state);
        for (const Legibility::Reading& r : readings) {
            EXPECT_GE(r.ratio, kLeast) << GetParam().name << ", " << qPrintable(state) << ": " << qPrintable(r.where)
                                       << " " << qPrintable(r.text.name()) << " on " << qPrintable(r.background.name());
        }
    }

    // A box as the program shows it, owned by owner, measured while it is up.
    void expectLegibleBox(QWidget* owner)
    {
        MessageBoxPrompter boxes(owner);
        bool read = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (read || !box || !box->isVisible())
                return;
            read = true;
            expectLegible(box, QStringLiteral("message box of ") + owner->objectName());
            box->button(QMessageBox::No)->click();
        });
        poll.start(5);
        Utils::MessageBoxRequest request;
        request.caption = QStringLiteral("Confirmation");
        request.text = QStringLiteral("Voulez-vous vraiment supprimer toutes les sauvegardes ?");
        request.icon = Utils::MsgIcon::Warning;
        request.buttons = static_cast<unsigned>(Utils::MsgButton::Yes) | static_cast<unsigned>(Utils::MsgButton::No);
        request.defaultButton = Utils::MsgButton::No;
        boxes.show(request);
        EXPECT_TRUE(read);
    }

    TempRegistry registry;
    TfmMain fmMain;
    std::unique_ptr<ScriptedPrompter> prompter;
    SkinData skin;
};

} // namespace

TEST_P(LegibilityTest, MainWindowTabsAndPanels)
{
    // The window is shown and exposed before the look is applied, so the skin lands on a live
    // window.
    fmMain.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&fmMain));
    ApplySkin(skin, GetParam().index);
    auto* lists = fmMain.findChild<QListWidget*>(QStringLiteral("lbDirForSave"));
    lists->addItems({QStringLiteral("/home/marie/Documents"), QStringLiteral("/home/marie/Images")});
    // A current row is set only when skinned, since unskinned selections use the desktop's colours
    // and are not measured.
    if (skinned())
        lists->setCurrentRow(1);
    fmMain.findChild<QListWidget*>(QStringLiteral("lbKeyForSave"))
        ->addItem(QStringLiteral("HKEY_CURRENT_USER\\Software\\Kalpenor"));
    fmMain.findChild<QLineEdit*>(QStringLiteral("eDirForAddToSaveList"))->setText(QStringLiteral("/home/marie"));
    fmMain.findChild<QLineEdit*>(QStringLiteral("eDirWhereSave"))->setText(QStringLiteral("/home/marie/Sauvegardes"));

    auto* tabs = fmMain.findChild<QTabWidget*>(QStringLiteral("PageControl"));
    // Every tab is made current in turn and measured, with its trimmed title as the state in
    // messages.
    for (int tab = 0; tab < tabs->count(); ++tab) {
        tabs->setCurrentIndex(tab);
        expectLegible(&fmMain, tabs->tabText(tab).trimmed());
    }

    // Each toggle is called twice, on to measure the panel and off to restore. The status text is
    // set first so the work panel has text to measure.
    fmMain.ToggleWaitState();
    expectLegible(&fmMain, QStringLiteral("wait panel"));
    fmMain.ToggleWaitState();
    fmMain.findChild<QLabel*>(QStringLiteral("lStatus"))->setText(QStringLiteral("Compression de /home/marie"));
    fmMain.ToggleWorkState();
    expectLegible(&fmMain, QStringLiteral("work panel"));
    fmMain.ToggleWorkState();
}

TEST_P(LegibilityTest, LogWindowKeyPickerAndMessageBoxes)
{
    ApplySkin(skin, GetParam().index);
    TfmLogAction log(&fmMain);
    log.appendLine(QStringLiteral("Sauvegarde de /home/marie/Documents terminée"));
    log.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&log));
    expectLegible(&log, QStringLiteral("log"));

    TfmSelectRegKey picker(&fmMain);
    picker.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&picker));
    // Unskinned, the tree's selection is cleared so no desktop-coloured selection is read.
    if (!skinned())
        picker.findChild<QTreeView*>()->selectionModel()->clearSelection();
    expectLegible(&picker, QStringLiteral("key picker"));
    picker.hide();

    using MainFunctions::PlannedChange;
    MainFunctions::RestorePlan plan;
    // One file change with its three value fields empty, and one registry value change carrying a
    // new value, an old value and a value name, so the preview shows both kinds of row.
    plan.changes = {
        {PlannedChange::Kind::Overwritten,
         PlannedChange::Target::File,
         QStringLiteral("/home/marie/Documents/a.txt"),
         {},
         {},
         {}},
        {PlannedChange::Kind::Overwritten, PlannedChange::Target::Value,
         QStringLiteral("HKEY_CURRENT_USER\\Software\\Kalpenor\\Nom"), QStringLiteral("\"après\""),
         QStringLiteral("\"avant\""), QStringLiteral("Nom")},
    };
    TfmRestorePreview preview(plan, &fmMain);
    preview.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview));
    expectLegible(&preview, QStringLiteral("restore preview"));
    preview.hide();

    expectLegibleBox(&fmMain);
}

// The updater gets the skin through its hand-off, as the main program writes it.
TEST_P(LegibilityTest, UpdaterAndItsMessageBoxes)
{
    // The updater reads its settings from the hand-off file next to the updater path and its notes
    // from the notes path, both written here before it is built.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path() + QLatin1Char('/');
    const QString updater = folder + QStringLiteral("Kalpenor_updater");
    QString skinFile;
    // Look 0 leaves Skin empty. Any other look extracts resource skin<index> to a file the
    // hand-off points at.
    if (GetParam().index > 0) {
        skinFile = folder + QStringLiteral("skin%1.skn").arg(GetParam().index);
        ASSERT_TRUE(Utils::ExtractResourceToFile(QStringLiteral("skin%1").arg(GetParam().index), skinFile));
    }
    IniFile ini(HandOff::handOffPath(updater));
    const QString main = QStringLiteral("Main");
    ini.writeString(main, QStringLiteral("ActualVer"), QStringLiteral("1.0.2.48"));
    ini.writeString(main, QStringLiteral("NewVer"), QStringLiteral("1.0.3.50"));
    ini.writeString(main, QStringLiteral("FileSize"), QStringLiteral("1049600"));
    ini.writeString(main, QStringLiteral("Author"), QStringLiteral("Equipe Kalpenor"));
    ini.writeString(main, QStringLiteral("Mail"), QStringLiteral("contact@example.org"));
    ini.writeString(main, QStringLiteral("WebPage"), QStringLiteral("https://example.org/"));
    ini.writeString(main, QStringLiteral("Skin"), skinFile);
    ini.writeString(main, QStringLiteral("UpdateAtRun"), QStringLiteral("0"));
    ASSERT_TRUE(ini.save());
    // Notes with CRLF line ends and an escaped apostrophe, as the main program writes them.
    ASSERT_TRUE(
        TestFiles::writeFile(HandOff::notesPath(updater),
                             "Version 1.0.3.50 :\r\n- l\\'export est plus rapide\r\n- moins de m\xc3\xa9moire\r\n"));

    TfmUpdater fmUpdater(updater, folder);
    fmUpdater.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&fmUpdater));
    expectLegible(&fmUpdater, QStringLiteral("updater"));
    expectLegibleBox(&fmUpdater);
}

// Test names use the index rather than the look name, which can contain a space, for example
// "Look3".
INSTANTIATE_TEST_SUITE_P(EveryLook, LegibilityTest,
                         ::testing::Values(Look{0, "Normal"}, Look{1, "iTunes"}, Look{2, "MSN"},
                                           Look{3, "Green purple"}, Look{4, "Vista"}, Look{5, "Office 2003"}),
                         [](const auto& info) { return "Look" + std::to_string(info.param.index); });

namespace {

// One drawn sample: text colour, the two ends of a vertical gradient, and the bounds the measured
// ratio must fall within.
struct Drawn
{
    const char* name;
    QColor text;
    QColor top;    // the background at the top of the picture...
    QColor bottom; // ...and at its bottom
    double least;
    double most;
};

class MeasureTest : public ::testing::TestWithParam<Drawn>
{};

} // namespace

// The measure itself, on texts drawn anti-aliased over plain and graded backgrounds.
TEST_P(MeasureTest, ReadsTheTextAgainstItsLeastFavourableBackground)
{
    const Drawn& d = GetParam();
    // Bold 18-pixel text is centred in a 240×30 image over a top-to-bottom gradient and measured
    // over the whole image. Anti-aliasing gives the edge pixels blended colours that the measure
    // has to see past.
    QImage image(240, 30, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient grade(0, 0, 0, image.height());
    grade.setColorAt(0, d.top);
    grade.setColorAt(1, d.bottom);
    painter.fillRect(image.rect(), grade);
    QFont font = painter.font();
    font.setPixelSize(18);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(d.text);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("Mise à jour réussie"));
    painter.end();

    const Legibility::Reading reading = Legibility::measure(image, image.rect());
    EXPECT_GE(reading.ratio, d.least) << d.name;
    EXPECT_LE(reading.ratio, d.most) << d.name;
}

// A plain background bounds the ratio tightly. With the gradient, the lower bound is black on the
// bottom grey. The upper bound is black on 0xd8d8d8, about the middle row's colour ((0xff + 0xb0)
// / 2 ≈ 0xd8), so a reading taken against the white top fails.
INSTANTIATE_TEST_SUITE_P(
    Drawn, MeasureTest,
    ::testing::Values(
        Drawn{"black on white", Qt::black, Qt::white, Qt::white, 20.9, 21},
        Drawn{"near-white on the system grey", QColor(0xf3eafc), QColor(0xf0f0f0), QColor(0xf0f0f0), 1, 1.1},
        Drawn{"the same colour as the background", QColor(0x808080), QColor(0x808080), QColor(0x808080), 1, 1},
        // Black against the darker rows of a grey gradient that its letters reach, not against the white top.
        Drawn{"black on a darkening gradient", Qt::black, QColor(0xffffff), QColor(0xb0b0b0),
              Legibility::contrast(Qt::black, QColor(0xb0b0b0)), Legibility::contrast(Qt::black, QColor(0xd8d8d8))}),
    [](const auto& info) {
        // Every character that is not a letter or digit becomes '_', so "near-white on the system
        // grey" gives "near_white_on_the_system_grey".
        std::string name = info.param.name;
        for (char& c : name)
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });
