// The options tab: its controls as designed, the compression field's rules, the skin list, the links.
#include "MainWindowFixture.h"
#include "engine/Reporting.h"
#include "engine/SaveList.h"
#include "ui/SaveListView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QUrl>

namespace {

// Receives the addresses the program asks the desktop to open.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    // Registering for "https" routes openUrl calls with that scheme to open() instead of the
    // desktop; the destructor removes it so later tests reach the desktop again.
    UrlCatcher() { QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open"); }
    ~UrlCatcher() override { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }
    // Every URL received, in the order the clicks sent them.
    QList<QUrl> opened;

public Q_SLOTS:
    void open(const QUrl& url) { opened << url; }
};

// Lists a folder's names, hidden ones included but not . and .., sorted by name; a folder that
// does not exist gives an empty list.
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

class OptionsTabTest : public MainWindowFixture
{
protected:
    // Index 2 is the tab holding these controls; the recycle-bin test switches to index 1 for
    // btDelAllSave and back.
    OptionsTabTest() { tabs()->setCurrentIndex(2); }
    QSpinBox* level() const { return child<QSpinBox>("seCompressLevel"); }
};

TEST_F(OptionsTabTest, ControlsCaptionsHintsAndDefaults)
{
    const struct
    {
        const char* name;
        const char* caption;
    } groups[] = {{"gbSkin", "Apparence"},
                  {"gbSettingsSave", "Réglages sauvegarde"},
                  {"gbUpdateProgram", "Mise à jour programme"},
                  {"gbDivers", "Divers"}};
    // fromUtf8 is needed because the captions hold accented characters in narrow literals.
    for (const auto& g : groups)
        EXPECT_EQ(child<QGroupBox>(g.name)->title(), QString::fromUtf8(g.caption)) << g.name;
    EXPECT_EQ(child<QLabel>("Label2")->text(), "Skins disponibles :");
    EXPECT_EQ(child<QLabel>("Label4")->text(), "Niveau de compression des archives .zip de dossier:");

    auto* skins = child<QComboBox>("cbSkinSelected");
    QStringList items;
    for (int i = 0; i < skins->count(); ++i)
        items << skins->itemText(i);
    EXPECT_EQ(items, (QStringList{"Normal", "iTunes", "MSN", "Green purple", "Vista", "Office 2003"}));
    // Index 3, "Green purple", is the selected skin at start.
    EXPECT_EQ(skins->currentIndex(), 3);
    EXPECT_FALSE(skins->isEditable());
    EXPECT_EQ(skins->toolTip(), "Sélectionner un skin dans la liste pour l'appliquer automatiquement");

    const struct
    {
        const char* name;
        const char* caption;
        const char* hint;
    } buttons[] = {
        {"cbCheckUpdate", "Vérifier lors du démarrage du programme",
         "Automatiquement à chaque lancement le programme vérifiera sur Internet l'existence de mise à jour"},
        {"btCheckUpdate", "Vérifier maintenant", "Permet de vérifier s'il existe une mise à jour via Internet"},
        {"cbUseCorbeille", "Ne pas effacer directement, envoyer les fichiers effacés dans la corbeille",
         "lorsque vous effacer des sauvegardes ou vider les dossier avant restauration"},
        {"cbRecompressAll", "Toujours tout recompresser",
         "Sinon, les fichiers inchangés depuis la sauvegarde précédente du dossier sont repris tels quels de son "
         "archive"},
    };
    for (const auto& b : buttons) {
        EXPECT_EQ(child<QAbstractButton>(b.name)->text(), QString::fromUtf8(b.caption)) << b.name;
        EXPECT_EQ(child<QAbstractButton>(b.name)->toolTip(), QString::fromUtf8(b.hint)) << b.name;
    }
    EXPECT_FALSE(child<QAbstractButton>("btCheckUpdate")->icon().isNull());
    EXPECT_TRUE(child<QCheckBox>("cbCheckUpdate")->isChecked());
    EXPECT_TRUE(child<QCheckBox>("cbUseCorbeille")->isChecked());
    EXPECT_FALSE(child<QCheckBox>("cbRecompressAll")->isChecked());
    // The default level is 9, the top of the range the rules test checks.
    EXPECT_EQ(level()->value(), 9);
    EXPECT_EQ(level()->toolTip(), "9 est le maximum et donc le plus lent, à 0 aucune compression n'est effectuée");
}

// The four groups keep their place about the tab's centre as the window grows.
TEST_F(OptionsTabTest, GroupsStayAboutTheCentre)
{
    QWidget* tab = child("tsSettings");
    // Returns each group's centre as an offset from the tab's centre, checking on the way that no
    // group is narrower than 438.
    const auto offsets = [&] {
        QList<QPoint> out;
        for (const char* name : {"gbSkin", "gbSettingsSave", "gbUpdateProgram", "gbDivers"}) {
            const QWidget* box = child(name);
            out << box->geometry().center() - tab->rect().center();
            EXPECT_GE(box->width(), 438) << name;
        }
        return out;
    };
    // Lets pending layout events run so the geometry read is the settled one.
    QCoreApplication::processEvents();
    const QList<QPoint> before = offsets();
    window->resize(window->size() + QSize(200, 160));
    QCoreApplication::processEvents();
    const QList<QPoint> after = offsets();
    for (int i = 0; i < before.size(); ++i) {
        // A centred group keeps the same offset, so only rounding of centres is allowed: at most 2
        // pixels in Manhattan length.
        EXPECT_LE((after[i] - before[i]).manhattanLength(), 2) << i;
    }
    // The about block stays at the bottom left.
    EXPECT_EQ(child("lVersion")->geometry().left(), child("Label8")->geometry().left());
    EXPECT_GT(child("lVersion")->geometry().top(), child("gbDivers")->geometry().bottom());
    EXPECT_LE(tab->height() - child("lVersion")->geometry().bottom(), 20);
}

TEST_F(OptionsTabTest, CompressionFieldRules)
{
    QSpinBox* field = level();
    field->setFocus();
    const auto type = [&](const char* keys) {
        // Selecting first makes the keys replace the current text instead of adding to it.
        field->selectAll();
        QTest::keyClicks(field, keys);
    };

    type("-3"); // below the range: 0 at once
    EXPECT_EQ(field->text(), "0");
    EXPECT_EQ(field->value(), 0);

    type("15"); // beyond it: left as typed until the field loses the focus
    EXPECT_EQ(field->text(), "15");
    // Moving the focus to another widget is what brings 15 back down to 9.
    child("cbUseCorbeille")->setFocus();
    EXPECT_EQ(field->text(), "9");
    EXPECT_EQ(field->value(), 9);

    field->setFocus();
    type("abc4"); // letters cannot be typed
    EXPECT_EQ(field->text(), "4");
    EXPECT_EQ(field->value(), 4);
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace); // no number: 0, the minimum
    EXPECT_EQ(field->value(), 0);

    // The arrows stay within 0 to 9.
    field->setValue(8);
    // Two presses from 8 stop at 9 rather than wrapping to 0; the same holds from 1 downward.
    QTest::keyClick(field, Qt::Key_Up);
    QTest::keyClick(field, Qt::Key_Up);
    EXPECT_EQ(field->value(), 9);
    field->setValue(1);
    QTest::keyClick(field, Qt::Key_Down);
    QTest::keyClick(field, Qt::Key_Down);
    EXPECT_EQ(field->value(), 0);
}

TEST_F(OptionsTabTest, ChoosingASkinPassesThroughTheWaitStateAndLeavesIt)
{
    auto* skins = child<QComboBox>("cbSkinSelected");
    // Counts Show events on pWait; one skin change by the user should show it exactly once.
    EventCounter waits(child("pWait"), QEvent::Show);
    skins->setFocus();
    // Down moves from index 3 to index 4.
    QTest::keyClick(skins, Qt::Key_Down); // "Vista"
    EXPECT_EQ(skins->currentIndex(), 4);
    EXPECT_EQ(waits.count, 1);
    // The wait state must already be left once the key press returns.
    EXPECT_TRUE(idle());
    skins->setCurrentIndex(0); // set by code: no skin change
    EXPECT_EQ(waits.count, 1);
}

TEST_F(OptionsTabTest, CreditsOpenTheirAddressAndLightUnderThePointer)
{
    // The catcher has to exist before the clicks, or the addresses would go to the real desktop.
    UrlCatcher catcher;
    QStringList addresses;
    for (const char* name : {"Label8", "Label9", "Label10", "Label11"}) {
        auto* l = child<QLabel>(name);
        // A credit label's tooltip holds the address it opens.
        const QUrl address(l->toolTip());
        EXPECT_EQ(address.scheme(), "https") << name;
        EXPECT_FALSE(l->text().isEmpty()) << name;
        EXPECT_EQ(l->cursor().shape(), Qt::PointingHandCursor) << name;
        addresses << l->toolTip();

        // Dark at rest, ButtonText while the pointer is over it, Dark again after it leaves; Enter
        // and Leave are sent directly instead of moving a real pointer.
        EXPECT_EQ(l->foregroundRole(), QPalette::Dark) << name;
        QEvent enter(QEvent::Enter);
        QCoreApplication::sendEvent(l, &enter);
        EXPECT_EQ(l->foregroundRole(), QPalette::ButtonText) << name;
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(l, &leave);
        EXPECT_EQ(l->foregroundRole(), QPalette::Dark) << name;

        // A left click opens the tooltip's address, so the catcher's last entry must equal it.
        QTest::mouseClick(l, Qt::LeftButton);
        ASSERT_FALSE(catcher.opened.isEmpty()) << name;
        EXPECT_EQ(catcher.opened.last(), address) << name;
    }
    // Exactly four opens, one per label, with no extra ones.
    EXPECT_EQ(catcher.opened.size(), 4);
    const QString credits = addresses.join(' ');
    // Each name only has to appear somewhere in the joined addresses; which label holds which is
    // not checked.
    for (const char* library : {"qt.io", "libzip", "libdeflate", "zlib"})
        EXPECT_TRUE(credits.contains(library)) << library;
}

// The project's page is a setting of the build; a build that names none shows no link to a page that
// somebody else could hold.
TEST_F(OptionsTabTest, TheProjectLinkIsHiddenWithoutAConfiguredPage)
{
    // With no page set, the label has no tooltip and is hidden.
    auto* l = child<QLabel>("lLink");
    EXPECT_TRUE(l->toolTip().isEmpty());
    EXPECT_TRUE(l->isHidden());
}

// Unticked, the next deletion is permanent at once; ticked again, it goes to the trash again.
TEST_F(OptionsTabTest, TheRecycleBinBoxActsOnTheNextDeletion)
{
    ASSERT_TRUE(TestFiles::writeFile(path("docs/a.txt"), "alpha"));
    const QString dest = path("saves");
    // The files folder of the temporary trash, where recycled entries are expected to land.
    const QString trash = TempTrashEnvironment::trashPath() + "/files";
    // Unticked first, so the permanent deletion runs before the box is ticked again.
    for (const bool recycle : {false, true}) {
        SCOPED_TRACE(recycle);
        makeSave(recycle ? "Corbeille" : "Definitif", {path("docs")}, dest);
        showRestoreTab(dest);
        const auto* view = child<SaveListView>("JvListView");
        // One save only: the previous pass deleted its own, so the list holds just the new one.
        ASSERT_EQ(view->list().count(), 1);
        const QString iniFile = view->list().rows()[0].iniFile;
        tabs()->setCurrentIndex(2);
        // Clicking toggles the box, so it is clicked only when its state differs from the wanted
        // one.
        if (child<QCheckBox>("cbUseCorbeille")->isChecked() != recycle)
            QTest::mouseClick(child<QCheckBox>("cbUseCorbeille"), Qt::LeftButton);
        // The click must change the setting at once, without any other step.
        EXPECT_EQ(MainFunctions::UseRecycleBin(), recycle);
        tabs()->setCurrentIndex(1);
        // The deletion asks for confirmation, answered "Oui" before the button is clicked.
        boxes.answerNext("Oui");
        click("btDelAllSave");
        // The destination is emptied either way; filter matches by substring, so the trash holds a
        // name containing iniFile only when recycling.
        EXPECT_TRUE(entries(dest).isEmpty());
        EXPECT_EQ(entries(trash).filter(iniFile).size(), recycle ? 1 : 0);
    }
}

#include "OptionsTabTest.moc"
