// FTP control connection replies as the transfer reads them, above all the ones a careless
// reading gets wrong: lines split across reads or never ended, replies of several lines,
// passive ports out of range or cut short, and counts that are not numbers.
#include <gtest/gtest.h>

#include <vector>

#include "download/ftp_replies.h"
#include "support/temp_profile.h"

namespace fm::detail {
namespace {

using Next = FtpLineReader::Next;

TEST(FtpReplies, LinesFromTheByteStream) {
    test::TempProfile profile;
    const std::string longest(kMaxFtpReplyLine, 'x');
    struct Case {
        const char* name;
        std::vector<std::string> chunks;  // appended one after another
        std::vector<std::string> lines;   // what comes out, in order
        Next last;                        // what next() says after the last line
    } cases[] = {
        {"crlf", {"220 Ready.\r\n"}, {"220 Ready."}, Next::NeedMore},
        {"bare lf", {"220 Ready.\n331 Pass\n"}, {"220 Ready.", "331 Pass"}, Next::NeedMore},
        {"split across reads", {"22", "0 Rea", "dy.\r", "\n2"}, {"220 Ready."}, Next::NeedMore},
        {"empty line", {"\r\n"}, {""}, Next::NeedMore},
        {"inner cr kept", {"213 a\rb\r\n"}, {"213 a\rb"}, Next::NeedMore},
        {"longest line", {longest + "\r\n"}, {longest}, Next::NeedMore},
        {"longest line, its end still to come", {longest + "\r"}, {}, Next::NeedMore},
        {"one byte too long", {longest + "x\r\n"}, {}, Next::TooLong},
        {"too long without a line end", {longest, "x"}, {}, Next::TooLong},
        {"good line before a too long one",
         {"220 Ready.\r\n" + longest + "xx"},
         {"220 Ready."},
         Next::TooLong},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FtpLineReader reader;
        std::vector<std::string> got;
        Next n = Next::NeedMore;
        for (const auto& chunk : c.chunks) {
            reader.append(chunk.data(), chunk.size());
            std::string line;
            while ((n = reader.next(line)) == Next::Line)
                got.push_back(line);
        }
        EXPECT_EQ(got, c.lines);
        EXPECT_EQ(n, c.last);
    }
}

TEST(FtpReplies, RepliesFromLines) {
    test::TempProfile profile;
    struct Case {
        std::vector<std::string> lines;
        std::size_t endsAfter;  // lines taken when the reply is complete; 0: never
        int code;
    } cases[] = {
        {{"220 Ready."}, 1, 220},
        {{"220-Welcome", "to the server", "220 Ready."}, 3, 220},
        {{"220-Welcome", "220-still", "  220 indented", "220 Ready."}, 4, 220},
        // The last line must repeat the first one's code, followed by a blank.
        {{"220-Welcome", "230 other code", "220-dash", "220"}, 0, 220},
        {{"220-Welcome", "220 "}, 2, 220},
        {{"550 No such file."}, 1, 550},
        {{"226"}, 1, 226},
        {{""}, 1, 0},
        {{"Hello there"}, 1, 0},
        {{"-12 minus"}, 1, 0},
        {{"2x0 Ready"}, 1, 0},
        {{"99"}, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines.front());
        FtpReply reply;
        std::size_t endedAt = 0;
        for (std::size_t i = 0; i < c.lines.size() && endedAt == 0; ++i)
            if (reply.take(c.lines[i]))
                endedAt = i + 1;
        EXPECT_EQ(endedAt, c.endsAfter);
        EXPECT_EQ(reply.code(), c.code);
    }
    // A line after a complete reply starts the next one.
    FtpReply reply;
    EXPECT_FALSE(reply.take("150-Here"));
    EXPECT_TRUE(reply.take("150 it comes"));
    EXPECT_TRUE(reply.take("226 Done."));
    EXPECT_EQ(reply.code(), 226);
}

TEST(FtpReplies, PassivePortOf227) {
    test::TempProfile profile;
    struct Case {
        const char* reply;
        std::optional<int> port;
    } cases[] = {
        {"227 Entering Passive Mode (127,0,0,1,19,137).", 19 * 256 + 137},
        {"227 Entering Passive Mode (10,0,0,1,255,255)", 65535},
        {"227 Entering Passive Mode (10,0,0,1,0,1)", 1},
        {"227 Entering Passive Mode ( 10, 0, 0, 1, 4, 0)", 1024},
        {"227 Entering Passive Mode (010,000,000,001,004,000)", 1024},
        {"227 Entering Passive Mode (10,0,0,1,0,0)", std::nullopt},    // port 0
        {"227 Entering Passive Mode (10,0,0,1,256,1)", std::nullopt},  // p1 out of range
        {"227 Entering Passive Mode (10,0,0,1,1,256)", std::nullopt},
        {"227 Entering Passive Mode (300,0,0,1,4,0)", std::nullopt},  // host part out of range
        {"227 Entering Passive Mode (10,0,0,1,4294967297,1)", std::nullopt},
        {"227 Entering Passive Mode (10,0,0,1,99999999999999999999,1)", std::nullopt},
        {"227 Entering Passive Mode (10,0,0,1,-1,5)", std::nullopt},
        {"227 Entering Passive Mode (10,0,0,1,+4,0)", std::nullopt},
        {"227 Entering Passive Mode (10,0,0,1,4)", std::nullopt},
        {"227 Entering Passive Mode (10,0,0,1,4,", std::nullopt},
        {"227 Entering Passive Mode (10,0,0,1,4 ,0)", std::nullopt},
        {"227 Entering Passive Mode (", std::nullopt},
        {"227 Entering Passive Mode 10,0,0,1,4,0", std::nullopt},
        {"227 Entering Passive Mode (a,b,c,d,e,f)", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(passivePortOf227(c.reply), c.port) << c.reply;
}

TEST(FtpReplies, PassivePortOf229) {
    test::TempProfile profile;
    struct Case {
        std::string reply;
        std::optional<int> port;
    } cases[] = {
        {"229 Entering Extended Passive Mode (|||6446|)", 6446},
        {"229 Entering Extended Passive Mode (|||65535|)", 65535},
        {"229 Entering Extended Passive Mode (!!!1!)", 1},
        {"229 Entering Extended Passive Mode (|||6446|", 6446},
        {"229 Entering Extended Passive Mode (|||0|)", std::nullopt},
        {"229 Entering Extended Passive Mode (|||65536|)", std::nullopt},
        {"229 Entering Extended Passive Mode (|||999999999999|)", std::nullopt},
        {"229 Entering Extended Passive Mode (|||-5|)", std::nullopt},
        {"229 Entering Extended Passive Mode (|||6446)", std::nullopt},
        {"229 Entering Extended Passive Mode (|||6446", std::nullopt},
        {"229 Entering Extended Passive Mode (|||)", std::nullopt},
        {"229 Entering Extended Passive Mode (||6446|)", std::nullopt},
        {"229 Entering Extended Passive Mode (|!|6446|)", std::nullopt},
        {"229 Entering Extended Passive Mode (1116461)", std::nullopt},
        {"229 Entering Extended Passive Mode (   6446 )", std::nullopt},
        // "(" among the last characters: nothing may be read past the end.
        {"229 Entering Extended Passive Mode (", std::nullopt},
        {"229 Entering Extended Passive Mode (|", std::nullopt},
        {"229 Entering Extended Passive Mode (||", std::nullopt},
        {"229 Entering Extended Passive Mode (|||", std::nullopt},
        {std::string("229 (|||12\0|)", 13), std::nullopt},
        {"229 Entering Extended Passive Mode", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(passivePortOf229(c.reply), c.port) << c.reply;
}

TEST(FtpReplies, FileFactsOf213) {
    test::TempProfile profile;
    struct Case {
        int code;
        std::string line;
        std::string value;
        std::optional<TransferSize> size;
    } cases[] = {
        {213, "213 5000", "5000", 5000},
        {213, "213 5000   ", "5000", 5000},
        {213, "213 4294972296", "4294972296", 4294972296},
        {213, "213 20240101120000", "20240101120000", 20240101120000},
        {213, "213 999999999999999999", "999999999999999999", 999999999999999999},
        {213, "213 1000000000000000000", "1000000000000000000", std::nullopt},
        {213, "213 -1", "-1", std::nullopt},
        {213, "213 12 bytes", "12 bytes", std::nullopt},
        {213, "213 0x10", "0x10", std::nullopt},
        {213, "213 ", "", std::nullopt},
        {213, "213", "", std::nullopt},
        {502, "502 Command not implemented.", "", std::nullopt},
        {550, "550 5000", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string value = valueOf213(c.code, c.line);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(sizeOf213Value(value), c.size);
    }
}

TEST(FtpReplies, ByteCountOf150) {
    test::TempProfile profile;
    struct Case {
        const char* line;
        std::optional<TransferSize> count;
    } cases[] = {
        {"< 150 Opening BINARY mode data connection for x (5000 bytes).", 5000},
        {"< 150 Here it comes ( 4294972296 bytes)", 4294972296},
        {"< 150 Here it comes (0 bytes)", 0},
        {"< 150 Opening BINARY mode data connection.", std::nullopt},
        {"< 150 Opening (lots of bytes)", std::nullopt},
        {"< 150 Opening (-5 bytes)", std::nullopt},
        {"< 150 Opening (5 000 bytes)", std::nullopt},
        {"< 150 Opening (1000000000000000000 bytes)", std::nullopt},
        {"< 150 Opening ( bytes)", std::nullopt},
        {"< 150 Opening (5000 bytes", 5000},
        {"< 150 Opening (5000", std::nullopt},
        {"< 150 Opening (", std::nullopt},
        {"< 125 Data connection open (5 bytes)", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(byteCountOf150(c.line), c.count) << c.line;
}

}  // namespace
}  // namespace fm::detail
