// Checksums as users and pages write them, and the digests of files on disk.
#include "download/checksum.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_profile.h"

namespace fm {
namespace {

const std::string kSha256Abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
const std::string kSha1Abc = "a9993e364706816aba3e25717850c26c9cd0d89d";
const std::string kMd5Abc = "900150983cd24fb0d6963f7d28e17f72";

std::string upper(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

TEST(ChecksumText, AcceptsTheCommonFormsAndRefusesTheRest) {
    struct Case {
        std::string text;
        std::string stored;  // "" : refused
    };
    const Case cases[] = {
        // Named, with the separators publishers use, either case.
        {"sha256:" + kSha256Abc, "sha256:" + kSha256Abc},
        {"SHA-256 " + upper(kSha256Abc), "sha256:" + kSha256Abc},
        {"  sha256 = " + kSha256Abc + "\n", "sha256:" + kSha256Abc},
        {"Sha1=" + kSha1Abc, "sha1:" + kSha1Abc},
        {"SHA-1: " + kSha1Abc, "sha1:" + kSha1Abc},
        {"md5:" + upper(kMd5Abc), "md5:" + kMd5Abc},
        {"MD5\t" + kMd5Abc, "md5:" + kMd5Abc},
        // Digits alone: their number names the kind.
        {kSha256Abc, "sha256:" + kSha256Abc},
        {"\t" + kSha1Abc + " ", "sha1:" + kSha1Abc},
        {kMd5Abc, "md5:" + kMd5Abc},
        // A name that does not fit the digits, or no kind at all.
        {"sha256:" + kSha1Abc, ""},
        {"md5:" + kSha256Abc, ""},
        {"sha512:" + kSha256Abc, ""},
        {"crc32:cbf43926", ""},
        {kSha256Abc + "0", ""},
        {kSha256Abc.substr(1), ""},
        {"sha256:" + kSha256Abc.substr(0, 63) + "g", ""},
        {"sha256:", ""},
        {"sha256:" + kSha256Abc + " extra", ""},
        {kSha256Abc + "  setup.iso", ""},
        {"", ""},
        {"   ", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("\"" + c.text + "\"");
        const auto parsed = parseChecksum(c.text);
        EXPECT_EQ(parsed ? checksumText(*parsed) : std::string(), c.stored);
        // What the dialog says: nothing for a usable one or for none at all.
        const bool none = c.text.find_first_not_of(" \t\r\n") == std::string::npos;
        EXPECT_EQ(checksumProblem(c.text).has_value(), !parsed && !none);
        // The stored form reads back as itself.
        if (parsed) {
            EXPECT_EQ(checksumText(*parseChecksum(checksumText(*parsed))), c.stored);
        }
    }
    EXPECT_EQ(checksumAlgorithmName(parseChecksum(kSha1Abc)->algorithm), std::string("SHA-1"));
    const auto problem = checksumProblem(" sha256:abc ");
    ASSERT_TRUE(problem.has_value());
    EXPECT_EQ(problem->rfind("\"sha256:abc\" is not a checksum Fetchmoor can check.", 0), 0u)
        << *problem;
}

TEST(FileDigest, KnownDigestsOfAFileOnDisk) {
    test::TempProfile profile;
    const std::string path = profile.path("abc.bin");
    std::ofstream(path, std::ios::binary) << "abc";
    const std::atomic<bool> running{false};
    EXPECT_EQ(fileDigestHex(path, ChecksumAlgorithm::Sha256, running), kSha256Abc);
    EXPECT_EQ(fileDigestHex(path, ChecksumAlgorithm::Sha1, running), kSha1Abc);
    EXPECT_EQ(fileDigestHex(path, ChecksumAlgorithm::Md5, running), kMd5Abc);

    // Larger than one read: the pieces add up to the digest of the whole.
    const std::string big = profile.path("big.bin");
    {
        std::ofstream out(big, std::ios::binary);
        const std::string block(1000, 'a');
        for (int i = 0; i < 3000; ++i)
            out << block;
    }
    // SHA-256 of three million 'a' bytes.
    EXPECT_EQ(fileDigestHex(big, ChecksumAlgorithm::Sha256, running),
              "2a152c894398719c0570f83fac34ac03a0f6e8e474b995c2403aa5434f7b9dd4");

    const std::atomic<bool> aborted{true};
    EXPECT_FALSE(fileDigestHex(big, ChecksumAlgorithm::Sha256, aborted).has_value());
    EXPECT_THROW(fileDigestHex(profile.path("missing.bin"), ChecksumAlgorithm::Md5, running),
                 std::runtime_error);
}

}  // namespace
}  // namespace fm
