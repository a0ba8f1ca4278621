// How the answers of the update service are read: their code page, their length, their pace.
#include "LoopbackServer.h"
#include "update/UpdateProtocol.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

namespace {

const QString kTarget = QStringLiteral("/update/getinfo.php?infosupd=Kalpenor");

// A service that speaks to the Windows program answers in its code page.
struct DecodeCase
{
    const char* name;
    QByteArray body;
    const char* text; // UTF-8
};

void PrintTo(const DecodeCase& c, std::ostream* os)
{
    *os << c.name;
}

class AnswerDecodeTest : public ::testing::TestWithParam<DecodeCase>
{};

TEST_P(AnswerDecodeTest, ReadsUtf8OrElseTheWindowsCodePage)
{
    LoopbackServer server;
    ASSERT_TRUE(server.start());
    server.setText(kTarget, GetParam().body);
    EXPECT_EQ(Update::DownloadText(server.url(kTarget)), QString::fromUtf8(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(Answers, AnswerDecodeTest,
                         ::testing::Values(DecodeCase{"Utf8", "comment#nouveaut\xC3\xA9s\n", "comment#nouveautés\n"},
                                           DecodeCase{"Windows1252", "comment#nouveaut\xE9s\n", "comment#nouveautés\n"},
                                           DecodeCase{"Windows1252Punctuation",
                                                      "\x93"
                                                      "cit\xE9\x94 \x80 \x85",
                                                      "“cité” € …"},
                                           DecodeCase{"Ascii", "1.0.3.50\r\n", "1.0.3.50\r\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AnswerLimitTest, AnAnswerLongerThanAnyTheServiceGivesIsNotRead)
{
    LoopbackServer server;
    ASSERT_TRUE(server.start());
    const QByteArray whole = "1.0.3.50" + QByteArray(Update::kMaxAnswerBytes - 8, ' ');
    server.setText(kTarget, whole);
    EXPECT_EQ(Update::DownloadText(server.url(kTarget)).size(), Update::kMaxAnswerBytes);
    server.setText(kTarget, whole + ' ');
    EXPECT_EQ(Update::DownloadText(server.url(kTarget)), QString());
}

// An answer that never ends must not fill the memory: the reading stops at the limit. The stop after a
// few seconds only keeps a failing run from growing for ever.
TEST(AnswerLimitTest, AnEndlessAnswerIsGivenUpAtTheLimit)
{
    LoopbackServer server;
    ASSERT_TRUE(server.start());
    LoopbackServer::Answer endless;
    endless.body = QByteArray(16 * 1024, ' ');
    endless.endless = true;
    endless.chunkBytes = 16 * 1024;
    endless.intervalMs = 1;
    server.setAnswer(kTarget, endless);
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(Update::DownloadText(server.url(kTarget), [&] { return timer.elapsed() > 5000; }), QString());
    EXPECT_LT(server.bodyBytesSent(), 4 * 1024 * 1024);
}

TEST(AnswerDeadlineTest, AnAnswerThatTricklesIsGivenUpAtTheDeadline)
{
    LoopbackServer server;
    ASSERT_TRUE(server.start());
    LoopbackServer::Answer trickle;
    trickle.body = QByteArray(200, '1');
    trickle.chunkBytes = 1;
    trickle.intervalMs = 100;
    server.setAnswer(kTarget, trickle);
    EXPECT_EQ(Update::DownloadText(server.url(kTarget), {}, QDeadlineTimer(500)), QString());
    EXPECT_LT(server.bodyBytesSent(), 200);
    // A deadline already past asks nothing.
    server.clearRequests();
    EXPECT_EQ(Update::DownloadText(server.url(kTarget), {}, QDeadlineTimer(0)), QString());
    EXPECT_TRUE(server.requests().isEmpty());
}

} // namespace
