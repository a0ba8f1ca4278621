/*
 * Tests the update service's text protocol. SplitItems cuts answers into items, while ParseVersion
 * and IsNewer compare four-part versions part by part as 16-bit numbers. ParseUpdateInfo reads the
 * information answer's values at odd positions, and CutComment takes the comment. The service and
 * download address rules are tested last. Tables of cases drive parameterised tests, each named by
 * its name field, and the address tests set KALPENOR_UPDATE_URL, which overrides the built-in base
 * address, then restore it.
 */
#include "update/UpdateProtocol.h"

#include <gtest/gtest.h>

using namespace Update;

namespace {

// One row of the split table: the test's name, the answer text, the delimiter and the items
// expected.
struct SplitCase
{
    const char* name;
    QString text;
    QChar delimiter;
    QStringList items;
};

class SplitTest : public ::testing::TestWithParam<SplitCase>
{};

TEST_P(SplitTest, SplitsAsTheServiceWrites)
{
    EXPECT_EQ(SplitItems(GetParam().text, GetParam().delimiter), GetParam().items);
}

// Line breaks at either end are dropped, and blanks or tabs around delimiters go. A blank between
// words splits them too. Two delimiters in a row, or one last, give an empty item, but a last
// delimiter followed by a break gives none. Empty or break-only text gives no items.
INSTANTIATE_TEST_SUITE_P(
    Answers, SplitTest,
    ::testing::Values(SplitCase{"Version", "1.0.3.50", u'.', {"1", "0", "3", "50"}},
                      SplitCase{"LeadingAndTrailingBreaks", "\r\n 1.0.3.50\r\n", u'.', {"1", "0", "3", "50"}},
                      SplitCase{"BlanksAroundDelimiters", "a \t# b", u'#', {"a", "b"}},
                      SplitCase{"TwoDelimitersGiveAnEmptyItem", "a##b", u'#', {"a", "", "b"}},
                      SplitCase{"DelimiterLastGivesAnEmptyItem", "a#b#", u'#', {"a", "b", ""}},
                      SplitCase{"DelimiterFollowedByABreakGivesNothing", "a#b#\n", u'#', {"a", "b"}},
                      SplitCase{"BlankSplitsAValue", "author#Jean Dupont#", u'#', {"author", "Jean", "Dupont", ""}},
                      SplitCase{"Empty", "", u'.', {}}, SplitCase{"OnlyBreaks", "\r\n\r\n", u'.', {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The version the service answers against the program's own.
struct CompareCase
{
    const char* name;
    QString local;
    QString service;
    std::optional<bool> newer; // nothing: the answer is not a version, the check stops
};

class CompareTest : public ::testing::TestWithParam<CompareCase>
{};

TEST_P(CompareTest, ComparesPartByPartAsNumbers)
{
    // The local version must always parse; only the service's answer may be malformed.
    const auto local = ParseVersion(GetParam().local);
    ASSERT_TRUE(local);
    const auto service = ParseVersion(GetParam().service);
    // The answer must fail to parse exactly when the case expects no result.
    ASSERT_EQ(service.has_value(), GetParam().newer.has_value());
    if (service) {
        // The service's version is passed first: the result is true only when it is later than the
        // local one.
        EXPECT_EQ(IsNewer(*service, *local), *GetParam().newer);
    }
}

// Parts compare in order as numbers, so 10 beats 2 and an earlier part outweighs all later ones.
// Fewer than four parts stops the check; a fifth part is ignored.
INSTANTIATE_TEST_SUITE_P(
    Versions, CompareTest,
    ::testing::Values(CompareCase{"Equal", "1.0.2.48", "1.0.2.48", false},
                      CompareCase{"LaterPartAsNumberNotText", "1.0.2.48", "1.0.10.0", true},
                      CompareCase{"EarlierPartOlderDespiteLaterParts", "1.0.2.48", "0.9.99.99", false},
                      CompareCase{"NewerBuild", "1.0.2.48", "1.0.2.49", true},
                      CompareCase{"ThreePartsStop", "1.0.2.48", "1.0.3", std::nullopt},
                      CompareCase{"TrailingLineBreak", "1.0.2.48", "1.0.3.50\r\n", true},
                      CompareCase{"ExtraPartsIgnored", "1.0.2.48", "1.0.2.48.7", false},
                      CompareCase{"EmptyAnswerStops", "1.0.2.48", "", std::nullopt},
                      // 70000 keeps its low 16 bits, 4464; 40000 becomes negative and so less than 1.
                      CompareCase{"Part70000Is4464", "4465.0.0.0", "70000.0.0.0", false},
                      CompareCase{"Part70000Is4464Newer", "4463.0.0.0", "70000.0.0.0", true},
                      CompareCase{"Part40000IsNegative", "1.0.2.48", "1.40000.0.0", false},
                      CompareCase{"LocalPart40000IsNegative", "1.40000.0.0", "1.0.0.0", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VersionPartTest, KeepsTheLowSixteenBitsAndRefusesWhatIsNoInteger)
{
    // 70000 - 65536 = 4464.
    EXPECT_EQ(ParseVersionPart("70000"), 4464);
    // 40000 wraps to 40000 - 65536 = -25536, below every positive part.
    EXPECT_EQ(ParseVersionPart("40000"), -25536);
    // 65535 and -1 share the same 16 bits, so both give -1.
    EXPECT_EQ(ParseVersionPart("65535"), -1);
    EXPECT_EQ(ParseVersionPart("-1"), -1);
    // Trailing letters, an empty part, or a non-numeric part anywhere in a version throw
    // UpdateFormatError.
    EXPECT_THROW(ParseVersionPart("3a"), UpdateFormatError);
    EXPECT_THROW(ParseVersionPart(""), UpdateFormatError);
    EXPECT_THROW(ParseVersion("1.0.x.4"), UpdateFormatError);
}

// A well-formed answer of the information query, with labels at the even positions.
QString infoAnswer(const QString& author, const QString& comment)
{
    // Labels sit at the even positions 0 to 14 and values at the odd ones; the comment comes last,
    // after its label, and a line break ends the answer.
    return "version#1.0.3.50#file#https://www.kalpenor.org/Kalpenor#size#1366528#md5#"
           "0123456789ABCDEF0123456789ABCDEF#author#" +
           author + "#mail#contact@kalpenor.org#page#https://www.kalpenor.org/#comment#" + comment + "\n";
}

TEST(UpdateInfoTest, TakesTheOddItemsAndTheComment)
{
    // Hashes in the comment do no harm: it is cut from the text after its label, not taken from
    // the items.
    const auto info = ParseUpdateInfo(infoAnswer("Zorvane", "Corrections #12 et #13"));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->NewVer, "1.0.3.50");
    EXPECT_EQ(info->FileToDown, "https://www.kalpenor.org/Kalpenor");
    EXPECT_EQ(info->FileSize, "1366528");
    EXPECT_EQ(info->FileMD5, "0123456789ABCDEF0123456789ABCDEF");
    EXPECT_EQ(info->Author, "Zorvane");
    EXPECT_EQ(info->Mail, "contact@kalpenor.org");
    EXPECT_EQ(info->WebPage, "https://www.kalpenor.org/");
    EXPECT_EQ(info->Comment, "Corrections #12 et #13");
}

TEST(UpdateInfoTest, AnAuthorWithABlankShiftsTheLaterItems)
{
    const auto info = ParseUpdateInfo(infoAnswer("Jean Dupont", ""));
    ASSERT_TRUE(info);
    // A blank splits the author into two items, so Author keeps only the first word and every
    // later item moves one place.
    EXPECT_EQ(info->Author, "Jean");
    // Position 11 now holds the label before the address.
    EXPECT_EQ(info->Mail, "mail");
    EXPECT_EQ(info->WebPage, "page");
}

TEST(UpdateInfoTest, FewerThanSixteenItemsGiveNothing)
{
    const QString head = "version#1.0.3.50#file#https://x/#size#1#md5#a#author#b#mail#c#page#d#";
    // The head gives 14 items, and "comment" with its trailing break makes 15, one short of 16;
    // adding #Notes makes 16.
    EXPECT_FALSE(ParseUpdateInfo(head + "comment\n"));
    EXPECT_TRUE(ParseUpdateInfo(head + "comment#Notes\n"));
    // A label last in the answer adds one empty item; followed by a line break it adds none.
    EXPECT_TRUE(ParseUpdateInfo(head + "comment#"));
    // "comment#" alone adds an empty 16th item, but with a break after it no item is added,
    // leaving 15.
    EXPECT_FALSE(ParseUpdateInfo(head + "comment#\n"));
    EXPECT_FALSE(ParseUpdateInfo(""));
    // No # in the page, so it is a single item.
    EXPECT_FALSE(ParseUpdateInfo("<html><body>404 Not Found</body></html>"));
}

struct CommentCase
{
    const char* name;
    QString answer;
    QString comment;
};

class CommentTest : public ::testing::TestWithParam<CommentCase>
{};

TEST_P(CommentTest, CutsAfterTheLabelWithoutTheLastCharacter)
{
    EXPECT_EQ(CutComment(GetParam().answer), GetParam().comment);
}

// The text after the first "comment#" is taken, and its last character is dropped whatever it is;
// the label's case must match. With no label, the text runs from the eighth character:
// "0123456789\n" gives "789\n", then "789". "abc" is too short and gives nothing.
INSTANTIATE_TEST_SUITE_P(
    Answers, CommentTest,
    ::testing::Values(CommentCase{"EmptyComment", "page#x#comment#\n", ""},
                      CommentCase{"TwoWordsKeepTheirBlank", "page#x#comment#deux mots\n", "deux mots"},
                      CommentCase{"HashesAndBreaksInside", "comment#a#b\r\nVersion 2\n", "a#b\r\nVersion 2"},
                      CommentCase{"LastCharacterDroppedEvenWithoutBreak", "comment#abc", "ab"},
                      CommentCase{"FirstLabelCounts", "comment#x comment#y\n", "x comment#y"},
                      CommentCase{"LabelIsCaseSensitive", "0123456COMMENT#ab\n", "COMMENT#ab"},
                      CommentCase{"NoLabelTakesFromTheEighthCharacter", "0123456789\n", "789"},
                      CommentCase{"ShortAnswerWithoutLabel", "abc", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ServiceAddressTest, QueriesHangUnderTheBaseAddress)
{
    const QUrl base("https://www.kalpenor.org");
    // Both queries add update/getinfo.php under the base and differ only in the query key.
    EXPECT_EQ(VersionQueryUrl(base).toString(), "https://www.kalpenor.org/update/getinfo.php?infosver=Kalpenor");
    EXPECT_EQ(InfoQueryUrl(base).toString(), "https://www.kalpenor.org/update/getinfo.php?infosupd=Kalpenor");
    // A base with its own path keeps it: the queries go under /mirror/.
    EXPECT_EQ(InfoQueryUrl(QUrl("http://127.0.0.1:8080/mirror/")).toString(),
              "http://127.0.0.1:8080/mirror/update/getinfo.php?infosupd=Kalpenor");
}

TEST(ServiceAddressTest, TheEnvironmentOverridesTheBuiltInAddress)
{
    // Saved and put back afterwards, so later tests see the environment they started with; a null
    // value means it was unset.
    const QByteArray saved = qgetenv("KALPENOR_UPDATE_URL");
    qunsetenv("KALPENOR_UPDATE_URL");
    // A build configured without a service asks none: nobody else's domain is asked by default.
    EXPECT_FALSE(IsUsableServiceUrl(ServiceBaseUrl()));
    EXPECT_FALSE(IsServiceConfigured());
    qputenv("KALPENOR_UPDATE_URL", "http://127.0.0.1:1234");
    EXPECT_EQ(ServiceBaseUrl(), QUrl("http://127.0.0.1:1234"));
    // The test build trusts the test key: with an address, the service is configured.
    EXPECT_TRUE(HasUpdateKey());
    EXPECT_TRUE(IsServiceConfigured());
    if (saved.isNull())
        qunsetenv("KALPENOR_UPDATE_URL");
    else
        qputenv("KALPENOR_UPDATE_URL", saved);

    // Only http and https bases are usable; other schemes, and a host name with no scheme, are
    // refused.
    EXPECT_FALSE(IsUsableServiceUrl(QUrl("ftp://www.kalpenor.org")));
    EXPECT_FALSE(IsUsableServiceUrl(QUrl("file:///tmp/getinfo")));
    EXPECT_FALSE(IsUsableServiceUrl(QUrl("www.kalpenor.org")));
}

struct DownloadCase
{
    const char* name;
    const char* base;
    QString fileToDown;
    bool allowed;
};

class DownloadAddressTest : public ::testing::TestWithParam<DownloadCase>
{};

TEST_P(DownloadAddressTest, PlainHttpOnlyUnderAPlainHttpService)
{
    EXPECT_EQ(IsAllowedDownload(GetParam().fileToDown, QUrl(GetParam().base)), GetParam().allowed);
}

// A download must be http or https. Plain http is allowed only under a plain http service, even
// when written in upper case, while https passes under either kind. Other schemes and text that is
// no address are refused.
INSTANTIATE_TEST_SUITE_P(
    Addresses, DownloadAddressTest,
    ::testing::Values(DownloadCase{"HttpsUnderHttps", "https://a.org", "https://b.org/Kalpenor", true},
                      DownloadCase{"HttpUnderHttpsRefused", "https://a.org", "http://b.org/Kalpenor", false},
                      DownloadCase{"UpperCaseHttpUnderHttpsRefused", "https://a.org", "HTTP://b.org/K", false},
                      DownloadCase{"HttpUnderHttp", "http://127.0.0.1:8080", "http://127.0.0.1:8080/K", true},
                      DownloadCase{"HttpsUnderHttp", "http://127.0.0.1:8080", "https://b.org/K", true},
                      DownloadCase{"FileRefused", "http://127.0.0.1:8080", "file:///tmp/K", false},
                      DownloadCase{"FtpRefused", "https://a.org", "ftp://b.org/K", false},
                      DownloadCase{"NoAddress", "https://a.org", "nothing", false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
