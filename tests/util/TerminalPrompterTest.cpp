#include "util/TerminalPrompter.h"

#include <gtest/gtest.h>

using Utils::MsgButton;
using Utils::TerminalPrompter;

TEST(TerminalPrompter, TypedAnswers)
{
    const Utils::MessageBoxRequest limit{"Attention", "trop de fichiers", Utils::MsgIcon::Warning,
                                         MsgButton::Abort | MsgButton::Retry | MsgButton::Ignore, MsgButton::Retry};
    const Utils::MessageBoxRequest question{"Confirmation", "Sûr ?", Utils::MsgIcon::Question,
                                            MsgButton::Yes | MsgButton::No, MsgButton::No};
    const struct
    {
        const Utils::MessageBoxRequest& box;
        const char* typed;
        MsgButton expected;
    } rows[] = {
        {limit, "", MsgButton::Retry},          {limit, "  a ", MsgButton::Abort}, {limit, "IGN", MsgButton::Ignore},
        {limit, "réessayer", MsgButton::Retry}, {limit, "oui", MsgButton::None},   {limit, "x", MsgButton::None},
        {question, "o", MsgButton::Yes},        {question, "Non", MsgButton::No},  {question, "", MsgButton::No},
    };
    for (const auto& row : rows)
        EXPECT_EQ(TerminalPrompter::parseAnswer(row.box, QString::fromUtf8(row.typed)), row.expected) << row.typed;
}
