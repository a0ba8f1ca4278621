#include "util/StandardStreams.h"

#include <gtest/gtest.h>

namespace {

struct EscapeRow
{
    const char16_t* text;
    const char16_t* shown;
};

// What a terminal must never receive as it is (escape sequences, C1 controls, bytes that are not UTF-8), and
// what it receives unchanged.
const EscapeRow kEscapeRows[] = {
    {u"\x1b]0;titre\x07\x1b[2J", u"\\x1b]0;titre\\x07\\x1b[2J"},
    {u"a\rb\x7f", u"a\\x0db\\x7f"},
    {u"\x9b"
     u"31m",
     u"\\x9b31m"},
    {u"caf\xDCE9", u"caf\\xe9"},
    {u"ligne\nsuivante\tcolonne", u"ligne\nsuivante\tcolonne"},
    {u"été 中 \xD800\xDC80 😀", u"été 中 \xD800\xDC80 😀"},
};

TEST(StandardStreams, EscapesControlCharactersForTheTerminal)
{
    for (const EscapeRow& row : kEscapeRows) {
        const QString text = QString::fromUtf16(row.text);
        EXPECT_EQ(StandardStreams::escapeControls(text), QString::fromUtf16(row.shown)) << text.toStdString();
    }
}

} // namespace
