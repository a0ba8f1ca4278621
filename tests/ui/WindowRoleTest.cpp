// What screen readers are told of each window of the main program: its role and its name.
#include "MainWindowFixture.h"
#include "ui/TfmLogAction.h"
#include "ui/TfmSelectRegKey.h"
#include "util/Prompter.h"

#include <QAccessible>
#include <QMessageBox>

namespace {

struct WindowRole
{
    const char* window;
    QAccessible::Role role;
    const char* caption;
};

class WindowRoleTest : public MainWindowFixture, public ::testing::WithParamInterface<WindowRole>
{
protected:
    // The window of the row: the main window, or one made for it beside the main window, shown.
    QWidget* open(const char* name)
    {
        const QLatin1String which(name);
        if (which == QLatin1String("fmLogAction"))
            made = std::make_unique<TfmLogAction>(window.get());
        else if (which == QLatin1String("fmSelectRegKey"))
            made = std::make_unique<TfmSelectRegKey>(window.get());
        else
            return window.get();
        made->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(made.get()));
        return made.get();
    }

    std::unique_ptr<QWidget> made;
};

} // namespace

TEST_P(WindowRoleTest, PresentsAsAWindowNamedByItsCaptionAlsoWhenMinimised)
{
    QWidget* shown = open(GetParam().window);
    ASSERT_EQ(shown->objectName(), QLatin1String(GetParam().window));
    const QString caption = QString::fromUtf8(GetParam().caption);

    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(shown);
    ASSERT_TRUE(face);
    EXPECT_EQ(face->role(), GetParam().role);
    EXPECT_EQ(face->text(QAccessible::Name), caption);

    shown->setWindowState(Qt::WindowMinimized);
    EXPECT_EQ(face->text(QAccessible::Name), caption);
}

INSTANTIATE_TEST_SUITE_P(Windows, WindowRoleTest,
                         ::testing::Values(WindowRole{"fmMain", QAccessible::Window, "Kalpenor"},
                                           WindowRole{"fmLogAction", QAccessible::Window, "Log Kalpenor"},
                                           WindowRole{"fmSelectRegKey", QAccessible::Dialog,
                                                      "Rechercher une clef registre"}),
                         [](const auto& info) { return std::string(info.param.window); });

// The program's boxes keep Qt's role for them, an alert or a dialog, named by their caption.
TEST_F(MainWindowFixture, BoxesPresentAsAlertsNamedByTheirCaption)
{
    QAccessible::Role role = QAccessible::NoRole;
    QString name;
    boxes.onBox([&](QMessageBox* box) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(box);
        ASSERT_TRUE(face);
        role = face->role();
        name = face->text(QAccessible::Name);
    });
    Utils::ShowErrorBox(QStringLiteral("ERREUR : Impossible de charger le skin sélectionné"));
    ASSERT_EQ(boxes.boxes().size(), 1);
    EXPECT_TRUE(role == QAccessible::AlertMessage || role == QAccessible::Dialog) << role;
    EXPECT_EQ(name, QStringLiteral("Erreur"));
}
