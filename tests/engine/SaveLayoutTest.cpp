/*
 * Checks the save layout's naming and date-text helpers against fixed rows: base names, item
 * names, trailing delimiters and date texts.
 */
#include "engine/SaveLayout.h"
#include "engine/Reporting.h"

#include <gtest/gtest.h>

using namespace MainFunctions;

namespace {

QDateTime local(int y, int mo, int d, int h, int mi, int s, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms));
}

} // namespace

TEST(SaveLayout, BaseNameFromTheNameAndTheLocalClock)
{
    // The numbers count seconds from 1970-01-01 00:00:00 of the same wall clock, so 23:59:00 the
    // day before gives -60 after a dash, making a double dash. Milliseconds are dropped.
    const struct
    {
        const char16_t* name;
        QDateTime when;
        const char16_t* expected;
    } rows[] = {
        {u"Mes projets", local(2011, 2, 21, 10, 27, 5), u"Mes_projets-1298284025"},
        {u"Mes  projets perso", local(2011, 2, 21, 10, 27, 5), u"Mes__projets_perso-1298284025"},
        {u" Été\t=x ", local(2011, 2, 21, 10, 27, 5), u"_Été\t=x_-1298284025"}, // blanks only, nothing else
        {u"Epoch", local(1970, 1, 1, 0, 0, 0), u"Epoch-0"},
        {u"Avant", local(1969, 12, 31, 23, 59, 0), u"Avant--60"},
        {u"Juste", local(1969, 12, 31, 23, 59, 59, 500), u"Juste-0"}, // truncated toward zero
        {u"Ms", local(2011, 2, 21, 10, 27, 5, 999), u"Ms-1298284025"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(BuildBaseName(QString::fromUtf16(row.name), row.when), QString::fromUtf16(row.expected));
}

TEST(SaveLayout, ItemNamesAndDelimiters)
{
    // The item number is appended straight after the base name, with no separator.
    EXPECT_EQ(ItemName("B-1", 0), "B-10");
    EXPECT_EQ(ItemName("B-1", 12), "B-112");
    EXPECT_EQ(IncludeTrailingDelimiter("/home/u/Projets"), "/home/u/Projets/");
    EXPECT_EQ(IncludeTrailingDelimiter("/home/u/Projets/"), "/home/u/Projets/");
}

TEST(SaveLayout, DateTextKeepsTenCharactersOfDate)
{
    EXPECT_EQ(FormatDateTime(local(2011, 2, 21, 10, 28, 41)), "21/02/2011 10:28:41");
    // Exactly midnight with zero milliseconds drops the time; one millisecond past keeps it.
    EXPECT_EQ(FormatDateTime(local(2011, 2, 1, 0, 0, 0)), "01/02/2011");
    EXPECT_EQ(FormatDateTime(local(2011, 2, 1, 0, 0, 0, 1)), "01/02/2011 00:00:00");
}
