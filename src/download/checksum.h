// Checksums a publisher gives for a file: what the user or the page wrote, and the digest of
// the file on disk to compare with it.
#pragma once

#include <atomic>
#include <optional>
#include <string>

namespace fm {

enum class ChecksumAlgorithm { Sha256, Sha1, Md5 };

struct ExpectedChecksum {
    ChecksumAlgorithm algorithm = ChecksumAlgorithm::Sha256;
    std::string hex;  // lower case
};

// Reads "sha256:<hex>", "SHA-256 <hex>", "sha1=<hex>", "md5:<hex>" and hex alone (64 digits:
// SHA-256, 40: SHA-1, 32: MD5), blanks around it ignored, digits in either case. Nothing when
// the text is no checksum of these kinds.
std::optional<ExpectedChecksum> parseChecksum(const std::string& text);
// The stored form: "sha256:<hex>", "sha1:<hex>", "md5:<hex>".
std::string checksumText(const ExpectedChecksum& checksum);
// "SHA-256", "SHA-1", "MD5".
const char* checksumAlgorithmName(ChecksumAlgorithm algorithm);
// What is wrong with a checksum the user typed, or nothing when it can be checked or is empty
// (blanks only: no checksum).
std::optional<std::string> checksumProblem(const std::string& text);

// The digest of the file in lower-case hex. Reads are checked against `abort` between pieces
// (nothing returned when it was raised). Throws std::runtime_error with the user's message
// when the file cannot be read.
std::optional<std::string> fileDigestHex(const std::string& path, ChecksumAlgorithm algorithm,
                                         const std::atomic<bool>& abort);

}  // namespace fm
