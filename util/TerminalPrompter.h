#pragma once

#include "Prompter.h"

#include <functional>
#include <optional>

namespace Utils {

// Boxes on the terminal, for the command-line tools: the text goes to standard error; a question is
// asked on standard input when it is a terminal, and otherwise answered without asking.
class TerminalPrompter : public Prompter
{
public:
    // unattendedAnswer: the answer to a question when no terminal can ask it; unset means the box's
    // default button. An answer that the box does not offer also falls back to the default button.
    explicit TerminalPrompter(std::optional<MsgButton> unattendedAnswer = std::nullopt);

    MsgButton show(const MessageBoxRequest& request) override;

    // Answers every question that offers this button with it, without asking (MsgButton::None: ask).
    void setFixedAnswer(MsgButton answer) { m_fixedAnswer = answer; }

    // Asked while a question waits for its answer; true ends the question as the end of the input does.
    void setCancelCheck(std::function<bool()> cancelled) { m_cancelled = std::move(cancelled); }

    // The answer when the input ends (Ctrl+D) or the run is cancelled: Abandonner, else Annuler, else
    // Non, else the default button. Never an answer that would ask again.
    static MsgButton endOfInputAnswer(const MessageBoxRequest& request);

    // A box as one line: its caption, then its text, unless the text already begins with the caption's word
    // ("ERREUR : ..." in a box "Erreur"), which is not said twice.
    static QString boxLine(const QString& caption, const QString& text);

    // Answer taken from what the user typed: a case-insensitive prefix of exactly one button name,
    // the default button when the text is empty, None when it matches nothing.
    static MsgButton parseAnswer(const MessageBoxRequest& request, const QString& typed);

private:
    std::optional<MsgButton> m_unattendedAnswer;
    MsgButton m_fixedAnswer = MsgButton::None;
    std::function<bool()> m_cancelled;
};

} // namespace Utils
