/*
 * Tests TerminalPrompter, which asks a message box's question on the terminal: parseAnswer maps
 * typed text to one of the box's buttons, boxLine builds the line shown, and show reads answers
 * from standard input. The TerminalInput helper swaps a pseudo-terminal onto standard input for
 * the show tests and puts the old input back when destroyed, so show meets a real terminal and
 * what the test writes to the master end arrives as typed lines.
 */
#include "util/TerminalPrompter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

using Utils::MsgButton;
using Utils::TerminalPrompter;

TEST(TerminalPrompter, TypedAnswers)
{
    const Utils::MessageBoxRequest limit{"Attention", "trop de fichiers", Utils::MsgIcon::Warning,
                                         MsgButton::Abort | MsgButton::Retry | MsgButton::Ignore, MsgButton::Retry};
    const Utils::MessageBoxRequest question{"Confirmation", "Sûr ?", Utils::MsgIcon::Question,
                                            MsgButton::Yes | MsgButton::No, MsgButton::No};
    // A conflict question: "Oui" and "Non" begin the "pour tout" names too.
    const Utils::MessageBoxRequest conflict{
        "Confirmation", "Remplacer ?", Utils::MsgIcon::Question,
        MsgButton::Yes | MsgButton::YesToAll | MsgButton::No | MsgButton::NoToAll | MsgButton::Cancel, MsgButton::No};
    const struct
    {
        const Utils::MessageBoxRequest& box;
        const char* typed;
        MsgButton expected;
    } rows[] = {
        {limit, "", MsgButton::Retry},
        {limit, "  a ", MsgButton::Abort},
        {limit, "IGN", MsgButton::Ignore},
        {limit, "réessayer", MsgButton::Retry},
        {limit, "oui", MsgButton::None},
        {limit, "x", MsgButton::None},
        {question, "o", MsgButton::Yes},
        {question, "Non", MsgButton::No},
        {question, "", MsgButton::No},
        {conflict, "oui", MsgButton::Yes},
        {conflict, "NON", MsgButton::No},
        {conflict, "o", MsgButton::None},
        {conflict, "oui p", MsgButton::YesToAll},
        {conflict, "non pour tout", MsgButton::NoToAll},
        {conflict, "ann", MsgButton::Cancel},
    };
    // By these rows: empty text picks the default, case and surrounding spaces are ignored, a
    // prefix of a button name selects it ("a", "IGN"), and an exact name wins over longer names it
    // begins ("oui" against "oui pour tout"). Text naming no button of the box, or a prefix shared
    // by several ("o" in the conflict box), gives None.
    for (const auto& row : rows)
        EXPECT_EQ(TerminalPrompter::parseAnswer(row.box, QString::fromUtf8(row.typed)), row.expected) << row.typed;
}

namespace {

// Puts a pseudo-terminal on standard input for the lifetime of the object, as when a user runs the
// command; what is written to master() is what the user types.
class TerminalInput
{
public:
    TerminalInput()
    {
        // O_NOCTTY keeps the pseudo-terminal from becoming the test process's controlling
        // terminal.
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
        // On any failure m_savedStdin stays -1, so ready() reports false and the destructor
        // restores nothing.
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
            return;
        const int slave = ::open(::ptsname(m_master), O_RDWR | O_NOCTTY);
        if (slave < 0)
            return;
        // Standard input is saved before dup2 replaces descriptor 0; the slave can then be closed
        // because descriptor 0 now refers to it.
        m_savedStdin = ::dup(STDIN_FILENO);
        ::dup2(slave, STDIN_FILENO);
        ::close(slave);
    }
    ~TerminalInput()
    {
        if (m_savedStdin >= 0) {
            ::dup2(m_savedStdin, STDIN_FILENO);
            ::close(m_savedStdin);
        }
        if (m_master >= 0)
            ::close(m_master);
    }
    bool ready() const { return m_savedStdin >= 0; }
    // Bytes written to the master reach the slave as if typed; the cast and ! discard write's
    // result.
    void type(const char* text) const { (void)!::write(m_master, text, std::strlen(text)); }

private:
    int m_master = -1;
    int m_savedStdin = -1;
};

// Shared by the show tests; Retry is the default answer.
const Utils::MessageBoxRequest kLimitBox{"Attention", "trop de fichiers", Utils::MsgIcon::Warning,
                                         MsgButton::Abort | MsgButton::Retry | MsgButton::Ignore, MsgButton::Retry};

} // namespace

// A box's caption goes before its text, once: texts that begin with it ("ERREUR : ...") are not prefixed again.
TEST(TerminalPrompter, BoxLineSaysTheCaptionOnce)
{
    const struct
    {
        QString caption;
        QString text;
        QString line;
    } rows[] = {
        {"Erreur", "ERREUR : Impossible d'écrire", "ERREUR : Impossible d'écrire"},
        {"Erreur", "Le fichier est introuvable", "Erreur : Le fichier est introuvable"},
        {"Erreur", "Erreurs de lecture : 2", "Erreur : Erreurs de lecture : 2"},
        {"Attention", "trop de fichiers", "Attention : trop de fichiers"},
    };
    // Only a text that already begins with the caption in any case followed by " :" is left alone;
    // "Erreurs de lecture" shares the letters yet still gets the prefix.
    for (const auto& row : rows)
        EXPECT_EQ(TerminalPrompter::boxLine(row.caption, row.text), row.line) << row.text.toStdString();
}

TEST(TerminalPrompter, AsksOnTheTerminalUntilAnAnswerFits)
{
    TerminalInput terminal;
    ASSERT_TRUE(terminal.ready());
    // The first line matches no button, so show has to ask again before the second line answers
    // Ignore.
    terminal.type("peut-etre\nign\n");
    EXPECT_EQ(TerminalPrompter().show(kLimitBox), MsgButton::Ignore);
}

// Ctrl+D at the limit question used to answer Réessayer again and again, forever.
TEST(TerminalPrompter, EndOfInputAbandons)
{
    TerminalInput terminal;
    ASSERT_TRUE(terminal.ready());
    // 0x04 is the terminal's default end-of-file character, so the read sees end of input; at the
    // limit box this gives Abort rather than the default Retry.
    terminal.type("\x04");
    EXPECT_EQ(TerminalPrompter().show(kLimitBox), MsgButton::Abort);

    const Utils::MessageBoxRequest question{"Confirmation", "Sûr ?", Utils::MsgIcon::Question,
                                            MsgButton::Yes | MsgButton::No, MsgButton::Yes};
    terminal.type("\x04");
    // At a yes/no question end of input gives No, even though Yes is the default here.
    EXPECT_EQ(TerminalPrompter().show(question), MsgButton::No);
}

TEST(TerminalPrompter, CancelEndsTheQuestion)
{
    TerminalInput terminal;
    ASSERT_TRUE(terminal.ready());
    int checks = 0;
    TerminalPrompter prompter;
    // Nothing is typed; the check turns true on its third call, so show must poll it while
    // waiting, then return Abort and stop checking.
    prompter.setCancelCheck([&] { return ++checks > 2; });
    EXPECT_EQ(prompter.show(kLimitBox), MsgButton::Abort);
    EXPECT_EQ(checks, 3);
}
