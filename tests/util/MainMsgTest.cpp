/*
 * Checks that MainMsg::Format fills %s and %d placeholders from an argument list in order, with
 * widths, explicit indexes such as %1:s, and %% for a literal percent.
 */
#include "util/MainMsg.h"

#include <gtest/gtest.h>

TEST(MainMsgFormat, PlaceholdersTakeArgumentsInOrder)
{
    EXPECT_EQ(MainMsg::Format(u"Le dossier \"%0s\" contient %1d fichiers", {QString("D:/x/"), 65501}),
              "Le dossier \"D:/x/\" contient 65501 fichiers");
    // Widths pad on the left: 42 in %5d becomes three spaces then 42.
    EXPECT_EQ(MainMsg::Format(u"[%5d|%3s]", {42, QString("ab")}), "[   42| ab]");
    EXPECT_EQ(MainMsg::Format(u"100%% %s", {QString("fait")}), "100% fait");
    // A placeholder left with no argument is expected to become empty text.
    EXPECT_EQ(MainMsg::Format(u"%s et %s", {QString("un")}), "un et ");
    EXPECT_EQ(MainMsg::Format(u"50% x"), "50% x");
    EXPECT_EQ(MainMsg::Format(u"\"%0:s\" pour \"%1:s\"", {QString("/d/"), QString("/s/b0.zip")}),
              "\"/d/\" pour \"/s/b0.zip\"");
    // After %0:s the bare %s takes index 1, so numbering carries on from the last explicit index.
    EXPECT_EQ(MainMsg::Format(u"%1:s %0:s %s", {QString("a"), QString("b")}), "b a b");
}
