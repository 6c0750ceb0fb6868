#include "intercept/tray_channel_protocol.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "support/temp_profile.h"

namespace fm {
namespace {

std::string le32(std::uint32_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i)
        s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return s;
}

TEST(TrayFrame, EncodesLittleEndianHeaderThenPayload) {
    test::TempProfile profile;
    const std::string bytes = encodeTrayFrame(TrayMessage::BinaryCheck, "ab");
    EXPECT_EQ(bytes, std::string("\xE8\x07\x00\x00\x02\x00\x00\x00"
                                 "ab",
                                 10));
    EXPECT_THROW(encodeTrayFrame(0x4A, std::string(kMaxTrayPayload + 1, 'x')), std::length_error);
    EXPECT_NO_THROW(encodeTrayFrame(0x4A, std::string(kMaxTrayPayload, 'x')));
}

struct DecodeCase {
    const char* name;
    std::vector<std::string> chunks;  // fed one after another
    std::vector<TrayFrame> frames;    // expected frames, in order
    TrayFrameDecoder::Result last;    // what next() reports after the frames
};

class TrayFrameDecoderTable : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(TrayFrameDecoderTable, Decodes) {
    test::TempProfile profile;
    const DecodeCase& c = GetParam();
    TrayFrameDecoder decoder;
    std::vector<TrayFrame> got;
    TrayFrameDecoder::Result r = TrayFrameDecoder::Result::NeedMore;
    for (const std::string& chunk : c.chunks) {
        decoder.feed(chunk);
        TrayFrame f;
        while ((r = decoder.next(f)) == TrayFrameDecoder::Result::Frame)
            got.push_back(f);
        if (r == TrayFrameDecoder::Result::Malformed)
            break;
    }
    EXPECT_EQ(got, c.frames);
    EXPECT_EQ(r, c.last);
}

const std::string kCaption = encodeTrayFrame(TrayMessage::CaptionQuery, "");
const std::string kIntercept =
    encodeTrayFrame(TrayMessage::InterceptRequest, std::string("http\rhttp://h/a.zip\rA\0", 22));

INSTANTIATE_TEST_SUITE_P(
    Frames, TrayFrameDecoderTable,
    ::testing::Values(
        DecodeCase{"Empty", {""}, {}, TrayFrameDecoder::Result::NeedMore},
        DecodeCase{
            "HeaderOnlyPart", {kCaption.substr(0, 7)}, {}, TrayFrameDecoder::Result::NeedMore},
        DecodeCase{"EmptyPayload", {kCaption}, {{0x0D, ""}}, TrayFrameDecoder::Result::NeedMore},
        DecodeCase{"SplitEveryByte",
                   [] {
                       std::vector<std::string> v;
                       for (char ch : kIntercept)
                           v.emplace_back(1, ch);
                       return v;
                   }(),
                   {{0x4A, std::string("http\rhttp://h/a.zip\rA\0", 22)}},
                   TrayFrameDecoder::Result::NeedMore},
        DecodeCase{"TwoFramesInOneChunkAndHalfAThird",
                   {kCaption + kIntercept + kCaption.substr(0, 3)},
                   {{0x0D, ""}, {0x4A, std::string("http\rhttp://h/a.zip\rA\0", 22)}},
                   TrayFrameDecoder::Result::NeedMore},
        DecodeCase{"BodyArrivesLater",
                   {le32(0x4A) + le32(3) + "a", "bc"},
                   {{0x4A, "abc"}},
                   TrayFrameDecoder::Result::NeedMore},
        DecodeCase{"ExactlyOneMebibyte",
                   {le32(0x4A) + le32(kMaxTrayPayload) + std::string(kMaxTrayPayload, 'z')},
                   {{0x4A, std::string(kMaxTrayPayload, 'z')}},
                   TrayFrameDecoder::Result::NeedMore},
        // Refused on the header alone: the 1 MiB body is never waited for.
        DecodeCase{"OversizeRefusedAtHeader",
                   {le32(0x4A) + le32(kMaxTrayPayload + 1)},
                   {},
                   TrayFrameDecoder::Result::Malformed},
        DecodeCase{"HugeLength",
                   {le32(0x0D) + le32(0xFFFFFFFFu)},
                   {},
                   TrayFrameDecoder::Result::Malformed},
        DecodeCase{"GoodFrameThenOversize",
                   {kCaption + le32(0x0D) + le32(0x7FFFFFFF)},
                   {{0x0D, ""}},
                   TrayFrameDecoder::Result::Malformed},
        DecodeCase{"StaysMalformedAfterMoreBytes",
                   {le32(0x0D) + le32(0x7FFFFFFF), kCaption},
                   {},
                   TrayFrameDecoder::Result::Malformed}),
    [](const ::testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

TEST(TrayFrame, WellFormedRequests) {
    test::TempProfile profile;
    struct Case {
        TrayFrame frame;
        bool ok;
    } cases[] = {
        {{0x0D, ""}, true},
        {{0x0D, "x"}, false},  // the caption query carries nothing
        {{0x07E8, ""}, true},
        {{0x07E8, "x"}, false},
        {{0x4A, std::string("IE\rhttp://x/\r\0", 14)}, true},
        {{0x4A, ""}, true},  // an empty intercept text is the intake's business
        {{0x0C, ""}, false},
        {{0x4A0000, ""}, false},
        {{0x18, ""}, true},  // a second start without arguments
        {{0x18, std::string("a\0\0", 3)}, true},
        {{0x18, "a"}, false},  // the last argument is not ended
    };
    for (const Case& c : cases)
        EXPECT_EQ(isWellFormedTrayRequest(c.frame), c.ok) << std::hex << c.frame.message;
}

// A command line the running program would show must stay one a person could
// give: a megabyte of arguments, or thousands of them, is refused whole.
TEST(TrayArgumentList, BoundsTheSizeAndNumberOfArguments) {
    using Args = std::vector<std::string>;
    const std::string atSizeBound(kMaxShowRequestPayload - 1, 'a');
    struct Case {
        const char* name;
        Args arguments;
        bool accepted;
    } cases[] = {
        {"one argument filling the bound", {atSizeBound}, true},
        {"one argument a byte over", {atSizeBound + "a"}, false},
        {"a megabyte", {std::string(1024 * 1024, 'a')}, false},
        {"the most arguments", Args(kMaxShowRequestArguments, "x"), true},
        {"one argument more", Args(kMaxShowRequestArguments + 1, "x"), false},
        {"many empty arguments", Args(kMaxShowRequestArguments + 1, ""), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string payload = encodeArgumentList(c.arguments);
        EXPECT_EQ(decodeArgumentList(payload).has_value(), c.accepted);
        EXPECT_EQ(isWellFormedTrayRequest({0x18, payload}), c.accepted);
        // The sender refuses what the program would refuse, with a sentence to show.
        const auto problem = argumentListProblem(c.arguments);
        EXPECT_EQ(!problem.has_value(), c.accepted);
        if (problem) {
            EXPECT_NE(problem->find("too long"), std::string::npos) << *problem;
        }
    }
}

TEST(TrayArgumentList, RoundTripsEveryArgumentAndRefusesAnUnendedOne) {
    test::TempProfile profile;
    using Args = std::vector<std::string>;
    struct Case {
        Args in;
        std::string payload;
        Args out;
    } cases[] = {
        {{}, "", {}},
        {{""}, std::string("\0", 1), {""}},
        {{"http://h/a b.zip", "", "Über"},
         std::string("http://h/a b.zip\0\0\xC3\x9C"
                     "ber\0",
                     24),
         {"http://h/a b.zip", "", "Über"}},
        // A zero byte cannot be in an argument; what follows it is dropped.
        {{std::string("x\0y", 3), "z"}, std::string("x\0z\0", 4), {"x", "z"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(encodeArgumentList(c.in), c.payload);
        EXPECT_EQ(decodeArgumentList(c.payload), std::optional<Args>(c.out));
    }
    EXPECT_EQ(decodeArgumentList("a"), std::nullopt);
    EXPECT_EQ(decodeArgumentList(std::string("a\0b", 3)), std::nullopt);
}

TEST(TrayRuntimeDirectory, FollowsXdgRuntimeDirElseTmpPerUser) {
    test::TempProfile profile;
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    const std::string saved = old ? old : "";
    ::setenv("XDG_RUNTIME_DIR", profile.dir().c_str(), 1);
    EXPECT_EQ(trayChannelSocketPath(), profile.dir() + "fetchmoor/tray");
    ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(trayRuntimeDirectory(), "/tmp/fetchmoor-" + std::to_string(::getuid()) + "/");
    ::setenv("XDG_RUNTIME_DIR", "relative/dir", 1);  // not absolute: ignored
    EXPECT_EQ(trayRuntimeDirectory(), "/tmp/fetchmoor-" + std::to_string(::getuid()) + "/");
    if (old)
        ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
}

TEST(PrivateDirectory, CreatedUserOnlyAndTightened) {
    test::TempProfile profile;
    namespace fs = std::filesystem;
    std::string error;
    const std::string dir = profile.path("run/");
    ASSERT_TRUE(ensurePrivateDirectory(dir, &error)) << error;
    struct stat st;
    ASSERT_EQ(::stat(profile.path("run").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    ::chmod(profile.path("run").c_str(), 0777);
    ASSERT_TRUE(ensurePrivateDirectory(dir, &error)) << error;
    ASSERT_EQ(::stat(profile.path("run").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(PrivateDirectory, RefusesSymlinkAndFile) {
    test::TempProfile profile;
    namespace fs = std::filesystem;
    fs::create_directory(profile.path("elsewhere"));
    fs::create_directory_symlink(profile.path("elsewhere"), profile.path("link"));
    std::string error;
    EXPECT_FALSE(ensurePrivateDirectory(profile.path("link"), &error));
    EXPECT_EQ(error, "Unable to use the directory " + profile.path("link") + ": not a directory");
    { std::ofstream(profile.path("file")) << "x"; }
    EXPECT_FALSE(ensurePrivateDirectory(profile.path("file/"), &error));
}

TEST(SocketPeerUid, IsOurOwnForASocketPair) {
    test::TempProfile profile;
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    EXPECT_EQ(socketPeerUid(fds[0]), ::geteuid());
    ::close(fds[0]);
    ::close(fds[1]);
    EXPECT_EQ(socketPeerUid(-1), std::nullopt);
}

}  // namespace
}  // namespace fm
