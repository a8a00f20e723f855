// Assembling SMTP replies from received lines, and the log lines of the protocol log.

#include "mail/MailError.h"
#include "mail/ProtocolLog.h"
#include "mail/SmtpReply.h"

#include <gtest/gtest.h>

using namespace yorukana;

namespace {

// Feeds lines to an SmtpReplyParser as they would arrive and checks the assembled reply, then
// checks how pieces of traffic become log lines. addLine() returns true at the line that completes
// the reply, and take() is called after that. Malformed or endless replies end in a MailError.
TEST(SmtpReplyTest, RepliesFromLines)
{
    const struct {
        QList<QByteArray> lines;
        int code;
        QString text;
    } cases[] = {
        {{"220 ready"}, 220, u"220 ready"_qs},
        {{"250-mx.example.com", "250-PIPELINING", "250 AUTH LOGIN"}, 250, u"250 mx.example.com PIPELINING AUTH LOGIN"_qs},
        {{"354"}, 354, u"354"_qs},                         // code alone
        {{"550 5.1.1 \x01x"}, 550, u"550 5.1.1 ?x"_qs},   // control characters shown as "?"
        {{"421 \xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88"}, 421, u"421 テスト"_qs},
    };
    for (const auto& c : cases) {
        SmtpReplyParser parser;
        // Three lines must give false, false, true: a hyphen after the code announces another
        // line, a space or nothing ends the reply.
        for (qsizetype i = 0; i < c.lines.size(); ++i)
            EXPECT_EQ(parser.addLine(c.lines[i]), i == c.lines.size() - 1);
        const SmtpReply reply = parser.take();
        EXPECT_EQ(reply.code, c.code);
        EXPECT_EQ(reply.text(), c.text);
    }
}

TEST(SmtpReplyTest, BrokenRepliesAreRefused)
{
    // The last case puts four bytes in front of kMaxReplyLineLength others, so it is four over the
    // limit.
    const struct {
        const char* what;
        QList<QByteArray> lines;
    } cases[] = {
        {"no code", {"hello"}},
        {"two digits", {"25 ok"}},
        {"code below 200", {"199 x"}},
        {"code above 599", {"600 x"}},
        {"letter after the code", {"250x"}},
        {"code changes inside a reply", {"250-a", "251 b"}},
        {"empty line", {""}},
        {"line too long", {"250 " + QByteArray(kMaxReplyLineLength, 'a')}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SmtpReplyParser parser;
        // The whole loop is inside, so a throw at any line counts; the changed code can be noticed
        // only at the second.
        EXPECT_THROW(
            {
                for (const QByteArray& line : c.lines)
                    parser.addLine(line);
            },
            MailError);
    }
}

TEST(SmtpReplyTest, EndlessMultiLineReplyIsCut)
{
    SmtpReplyParser parser;
    // The loop adds one line more than kMaxReplyLines, and no line ends the reply.
    EXPECT_THROW(
        {
            for (int i = 0; i <= kMaxReplyLines; ++i)
                parser.addLine("250-more");
        },
        MailError);
}

TEST(ProtocolLogTest, LogLines)
{
    // A secret piece becomes eight stars whatever its length, so the log does not reveal how long
    // the login is. A piece with nothing but a line end gives no log line.
    const struct {
        LogPiece piece;
        std::optional<QString> line;
    } cases[] = {
        {{LogDirection::Sent, "EHLO host\r\n", false}, u"EHLO host"_qs},
        {{LogDirection::Received, "250-a\r\n250 b\r\n", false}, u"250-a250 b"_qs},
        {{LogDirection::Received, "\r\n", false}, std::nullopt},
        {{LogDirection::Sent, "YWxpY2U=\r\n", true}, u"********"_qs},
        {{LogDirection::Sent, "c2VjcmV0LXBhc3N3b3JkLXRoYXQtaXMtbG9uZw==\r\n", true}, u"********"_qs},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProtocolLogLine(c.piece), c.line);
}

}  // namespace
