/*
 * Drives MessageBoxPrompter through five requests and checks the box it shows against each row:
 * caption, text, icon, the set of French button labels, the default button, the parent and the
 * text format. It also checks that the label clicked comes back as the matching MsgButton. For
 * each row the BoxDriver is cleared, given a hook that reads the open box, and told which label to
 * click, all before show is called.
 */
#include "widgets/MessageBoxPrompter.h"
#include "BoxDriver.h"

#include <QWidget>

using Utils::MsgButton;
using Utils::MsgIcon;

// Each box as the engine asks for it: caption, text, icon, French buttons on the buttons themselves, the
// default button, and the button clicked as the answer.
TEST(MessageBoxPrompter, ShowsTheRequestWithFrenchButtons)
{
    QWidget owner;
    MessageBoxPrompter prompter(&owner);
    BoxDriver boxes;
    // Each row pairs a request with the Qt icon, labels, default label and clicked label it should
    // produce. The third row's lone Ok is cast to unsigned where the other rows combine buttons
    // with |.
    const struct
    {
        Utils::MessageBoxRequest request;
        QMessageBox::Icon icon;
        QStringList buttons;
        const char* defaultButton;
        const char* click;
        MsgButton answer;
    } rows[] = {
        {{"Confirmation", "Êtes-vous sûrs ?", MsgIcon::Question, MsgButton::Yes | MsgButton::No, MsgButton::No},
         QMessageBox::Question,
         {"Oui", "Non"},
         "Non",
         "Oui",
         MsgButton::Yes},
        {{"Attention", "Trop de fichiers\r\nla limite est de 65500", MsgIcon::Warning,
          MsgButton::Abort | MsgButton::Retry | MsgButton::Ignore, MsgButton::Retry},
         QMessageBox::Warning,
         {"Abandonner", "Réessayer", "Ignorer"},
         "Réessayer",
         "Ignorer",
         MsgButton::Ignore},
        {{"Erreur", "Le dossier \"<b>x</b>\" n'existe pas", MsgIcon::Error, static_cast<unsigned>(MsgButton::Ok),
          MsgButton::Ok},
         QMessageBox::Critical,
         {"OK"},
         "OK",
         "OK",
         MsgButton::Ok},
        {{"Information", "Fini", MsgIcon::Information, MsgButton::Ok | MsgButton::Cancel, MsgButton::Ok},
         QMessageBox::Information,
         {"OK", "Annuler"},
         "OK",
         "Annuler",
         MsgButton::Cancel},
        {{"Confirmation", "Remplacer \"a.txt\" ?", MsgIcon::Question,
          MsgButton::Yes | MsgButton::YesToAll | MsgButton::No | MsgButton::NoToAll | MsgButton::Cancel, MsgButton::No},
         QMessageBox::Question,
         {"Oui", "Oui pour tout", "Non", "Non pour tout", "Annuler"},
         "Non",
         "Non pour tout",
         MsgButton::NoToAll},
    };
    for (const auto& row : rows) {
        boxes.clear();
        QWidget* parent = nullptr;
        Qt::TextFormat format = Qt::AutoText;
        // The hook runs while the box is open, so parent and text format are read from the live
        // QMessageBox itself.
        boxes.onBox([&](QMessageBox* box) {
            parent = box->parentWidget();
            format = box->textFormat();
        });
        // Queued before show, because show only returns once a button has been clicked.
        boxes.answerNext(row.click);
        EXPECT_EQ(prompter.show(row.request), row.answer) << row.request.text.toStdString();
        ASSERT_EQ(boxes.boxes().size(), 1);
        const BoxDriver::Box& box = boxes.boxes()[0];
        EXPECT_EQ(box.caption, row.request.caption);
        // The request's CRLF breaks should appear as LF, so "\r\n" in the warning row counts as
        // one "\n". The QString copy is needed because row is const.
        EXPECT_EQ(box.text, QString(row.request.text).replace("\r\n", "\n"));
        EXPECT_EQ(box.icon, row.icon);
        QStringList shown = box.buttons;
        QStringList expected = row.buttons;
        // Button order is left to the box's layout, so both lists are sorted before comparing.
        shown.sort();
        expected.sort();
        EXPECT_EQ(shown, expected) << row.request.text.toStdString();
        EXPECT_EQ(box.defaultButton, row.defaultButton);
        EXPECT_EQ(parent, &owner);
        // File names in a text are never taken for markup.
        EXPECT_EQ(format, Qt::PlainText);
    }
}
