/*
 * Reads the checksum a user or page supplies and computes a file's digest to compare against it.
 * parseChecksum accepts an optional algorithm name followed by hex digits and checks the length
 * against the Kind table. checksumText and checksumAlgorithmName turn a parsed value back into
 * stored and display text. fileDigestHex streams the file through an OpenSSL digest in 1 MiB
 * pieces, stopping early when the shared abort flag is raised.
 */
#include "download/checksum.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace fm {

namespace {

// Each algorithm's stored name and its digest length in hex digits, two per byte (SHA-256's 32
// bytes give 64).
struct Kind {
    ChecksumAlgorithm algorithm;
    const char* name;
    std::size_t digits;
};
constexpr Kind kKinds[] = {{ChecksumAlgorithm::Sha256, "sha256", 64},
                           {ChecksumAlgorithm::Sha1, "sha1", 40},
                           {ChecksumAlgorithm::Md5, "md5", 32}};

const Kind& kindOf(ChecksumAlgorithm algorithm) {
    for (const Kind& k : kKinds)
        if (k.algorithm == algorithm)
            return k;
    // Reached only for a value outside the enum; it falls back to SHA-256's entry.
    return kKinds[0];
}

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// Empty text is not hex, so a bare name such as "sha256:" is refused.
bool allHex(const std::string& text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c); });
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

std::optional<ExpectedChecksum> parseChecksum(const std::string& text) {
    std::string value = trimmed(text);
    std::optional<ChecksumAlgorithm> named;
    // An algorithm's name first: letters, digits and '-', then ':', '=' or blanks.
    const auto sep = value.find_first_of(":= \t");
    if (sep != std::string::npos) {
        std::string name = lower(value.substr(0, sep));
        // Removing '-' after lowering lets "SHA-256" match "sha256". Trace for "SHA-256 = AB..":
        // sep is at the blank, name becomes "sha256", and the rest " = AB.." is trimmed and loses
        // its '='.
        name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
        for (const Kind& k : kKinds)
            if (name == k.name)
                named = k.algorithm;
        if (!named)
            return std::nullopt;
        value = trimmed(value.substr(sep + 1));
        if (!value.empty() && (value.front() == ':' || value.front() == '='))
            value = trimmed(value.substr(1));
    }
    if (!allHex(value))
        return std::nullopt;
    // The length must fit the named algorithm: "sha1:" with 64 digits matches no row and returns
    // nothing. Without a name, the length alone picks the algorithm.
    for (const Kind& k : kKinds)
        if (value.size() == k.digits && (!named || *named == k.algorithm))
            return ExpectedChecksum{k.algorithm, lower(value)};
    return std::nullopt;
}

std::string checksumText(const ExpectedChecksum& checksum) {
    return std::string(kindOf(checksum.algorithm).name) + ":" + checksum.hex;
}

const char* checksumAlgorithmName(ChecksumAlgorithm algorithm) {
    switch (algorithm) {
        case ChecksumAlgorithm::Sha256:
            return "SHA-256";
        case ChecksumAlgorithm::Sha1:
            return "SHA-1";
        case ChecksumAlgorithm::Md5:
            return "MD5";
    }
    // Reached only for a value outside the enum.
    return "SHA-256";
}

std::optional<std::string> checksumProblem(const std::string& text) {
    // Blank text is not a problem; it means no checksum.
    if (trimmed(text).empty() || parseChecksum(text))
        return std::nullopt;
    return "\"" + trimmed(text) +
           "\" is not a checksum Fetchmoor can check.\r\rGive the SHA-256, SHA-1 or MD5 "
           "checksum the publisher lists, in hexadecimal digits (64, 40 or 32 of them), for "
           "example \"sha256:\" followed by the 64 digits, or leave the field empty.";
}

std::optional<std::string> fileDigestHex(const std::string& path, ChecksumAlgorithm algorithm,
                                         const std::atomic<bool>& abort) {
    // O_NOFOLLOW makes open fail when the last path component is a symbolic link, which then
    // surfaces as the thrown read error.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        throw std::runtime_error("Unable to read " + path + ": " + std::strerror(errno));
    // The deleter closes the descriptor on every return and throw below.
    std::unique_ptr<int, void (*)(int*)> closer(new int(fd), [](int* f) {
        ::close(*f);
        delete f;
    });
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    const EVP_MD* md = algorithm == ChecksumAlgorithm::Sha1  ? EVP_sha1()
                       : algorithm == ChecksumAlgorithm::Md5 ? EVP_md5()
                                                             : EVP_sha256();
    if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1)
        throw std::runtime_error("Unable to check " + path + ": the digest is not available");
    std::vector<unsigned char> buffer(1 << 20);
    for (;;) {
        // Checked before each read, so after abort is raised at most one more 1 MiB piece is
        // hashed.
        if (abort.load())
            return std::nullopt;
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        // A read interrupted by a signal is retried, not reported.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw std::runtime_error("Unable to read " + path + ": " + std::strerror(errno));
        if (n == 0)
            break;
        EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<std::size_t>(n));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx.get(), digest, &length);
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        // High nibble first: byte 0xA7 becomes "a7". SHA-256's 32 bytes give 64 lower-case digits,
        // the form parseChecksum stores.
        hex += kDigits[digest[i] >> 4];
        hex += kDigits[digest[i] & 15];
    }
    return hex;
}

}  // namespace fm
