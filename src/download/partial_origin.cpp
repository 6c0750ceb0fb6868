/*
 * Turns PartialOrigin to and from "name=value" lines, with the kFields table covering the string
 * validators and separate checks for segments and size. encode and decode apply the same checks,
 * so anything unusable is dropped both when written and when read. The rest derives HTTP
 * validators from reply headers, compares kept values with what a server says now, and
 * continuationOf combines those comparisons with the bytes on disk to choose how a copy goes on.
 */
#include "download/partial_origin.h"

#include <charconv>
#include <utility>

namespace fm::detail {

namespace {

// Both encode and decode iterate this table, so a field listed here is written and read under one
// name, in this order.
constexpr std::pair<const char*, std::string PartialOrigin::*> kFields[] = {
    {"if-range", &PartialOrigin::ifRange},           {"etag", &PartialOrigin::etag},
    {"last-modified", &PartialOrigin::lastModified}, {"ftp-size", &PartialOrigin::ftpSize},
    {"ftp-mdtm", &PartialOrigin::ftpModified},       {"written", &PartialOrigin::written},
};

// A segment list: digits, ':', '-' and ',' only, and short enough for an attribute.
bool usableSegments(const std::string& value) {
    return !value.empty() && value.size() <= 3000 &&
           value.find_first_not_of("0123456789:-,") == std::string::npos;
}

// A length: decimal digits only, as many as a 64-bit size may have.
std::optional<TransferSize> lengthOf(const std::string& value) {
    // Nineteen digits is the most a signed 64-bit value can have.
    TransferSize length = 0;
    const char* end = value.data() + value.size();
    if (value.empty() || value.size() > 19 ||
        value.find_first_not_of("0123456789") != std::string::npos ||
        std::from_chars(value.data(), end, length).ptr != end)
        return std::nullopt;
    return length;
}

// Bytes whose validators are an HTTP server's and not an FTP server's: nothing ties them to a
// file an FTP server has.
bool describedOnlyByHttp(const PartialOrigin& kept) {
    // This decides RestartAsked under FTP: there are HTTP validators but no SIZE or MDTM values to
    // check REST against.
    return (!kept.etag.empty() || !kept.lastModified.empty() || !kept.ifRange.empty()) &&
           kept.ftpSize.empty() && kept.ftpModified.empty();
}

bool isStrongEtag(const std::string& etag) {
    return etag.size() >= 2 && etag.front() == '"' && etag.back() == '"';
}

// Stripping "W/" lets W/"x" and "x" compare equal.
std::string opaqueTag(const std::string& etag) {
    return etag.rfind("W/", 0) == 0 ? etag.substr(2) : etag;
}

}  // namespace

bool PartialOrigin::empty() const {
    // Every field is an empty string; text with no usable line decodes to this, and continuationOf
    // then answers AskFirst.
    return *this == PartialOrigin{};
}

std::string PartialOrigin::encode() const {
    std::string text;
    for (const auto& [name, field] : kFields)
        if (usableValidator(this->*field))
            text += std::string(name) + "=" + this->*field + "\n";
    if (usableSegments(segments))
        text += "segments=" + segments + "\n";
    if (lengthOf(size))
        text += "size=" + size + "\n";
    return text;
}

// The last line may lack '\n', lines without '=' are skipped, values keep any later '=', and of
// repeated usable names the last one wins.
PartialOrigin PartialOrigin::decode(const std::string& text) {
    PartialOrigin origin;
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string name = line.substr(0, eq);
        const std::string value = line.substr(eq + 1);
        for (const auto& [known, field] : kFields)
            if (name == known && usableValidator(value))
                origin.*field = value;
        if (name == "segments" && usableSegments(value))
            origin.segments = value;
        if (name == "size" && lengthOf(value))
            origin.size = value;
    }
    return origin;
}

std::string ifRangeValidator(const std::string& etag, const std::string& lastModified,
                             const std::string& date) {
    // Whenever a tag exists the date is never used, so a weak tag yields empty.
    if (!etag.empty())
        return isStrongEtag(etag) && usableValidator(etag) ? etag : "";
    // Only a whole HTTP date: text around one (such as "W/Sun, 06 Nov 1994 ...") would come
    // back in If-Range as something a server takes for an entity tag.
    const auto modified = parseHttpDate(lastModified);
    const auto sent = parseHttpDate(date);
    // Example: Last-Modified 10:00:00 with Date 10:00:59 differ by 59 and give empty; a Date of
    // 10:01:00 keeps it.
    if (usableValidator(lastModified) && modified && sent && *sent - *modified >= 60)
        return lastModified;
    return "";
}

PartialOrigin httpOrigin(const std::string& etag, const std::string& lastModified,
                         const std::string& date) {
    PartialOrigin origin;
    // ifRange may come out empty while etag and lastModified are still kept for compareHttp.
    origin.ifRange = ifRangeValidator(etag, lastModified, date);
    if (usableValidator(etag))
        origin.etag = etag;
    if (usableValidator(lastModified))
        origin.lastModified = lastModified;
    return origin;
}

Sameness compareHttp(const PartialOrigin& stored, const std::string& etag,
                     const std::string& lastModified) {
    // When both sides have a tag it alone decides, and the dates are never consulted.
    if (!stored.etag.empty() && !etag.empty())
        return opaqueTag(stored.etag) == opaqueTag(etag) ? Sameness::Same : Sameness::Changed;
    if (!stored.lastModified.empty() && !lastModified.empty()) {
        const auto before = parseHttpDate(stored.lastModified);
        const auto now = parseHttpDate(lastModified);
        // Parsed dates let two spellings of one instant match; when either fails to parse, the raw
        // text is compared.
        const bool same = before && now ? *before == *now : stored.lastModified == lastModified;
        return same ? Sameness::Same : Sameness::Changed;
    }
    return Sameness::Unknown;
}

Sameness compareFtp(const PartialOrigin& stored, const std::string& size,
                    const std::string& modified) {
    const bool sizeKnown = !stored.ftpSize.empty() && !size.empty();
    const bool modifiedKnown = !stored.ftpModified.empty() && !modified.empty();
    // Either value differing means Changed, even when the other matches; the values are compared
    // as text.
    if ((sizeKnown && stored.ftpSize != size) || (modifiedKnown && stored.ftpModified != modified))
        return Sameness::Changed;
    return sizeKnown || modifiedKnown ? Sameness::Same : Sameness::Unknown;
}

Sameness compareLength(const PartialOrigin& stored, std::optional<TransferSize> length) {
    const auto kept = lengthOf(stored.size);
    if (!kept || !length)
        return Sameness::Unknown;
    return *kept == *length ? Sameness::Same : Sameness::Changed;
}

Continuation continuationOf(TransferSize bytesOnDisk, const PartialOrigin& kept,
                            const ServerFile& now, bool checksumGiven) {
    // The checks run in order, and each earlier rule overrides the later ones.
    if (bytesOnDisk <= 0)
        return Continuation::FromStart;
    if (kept.empty() || kept.written == kWrittenComplete)
        return Continuation::AskFirst;
    // A changed file starts over even when a segment plan exists.
    if (now.validators == Sameness::Changed || compareLength(kept, now.length) == Sameness::Changed)
        return Continuation::StartOver;
    // A plan's file holds zeros where ranges are missing: its size says nothing of them.
    if (!kept.segments.empty())
        return now.overFtp ? Continuation::RestartAsked : Continuation::Segments;
    if (now.overFtp && describedOnlyByHttp(kept))
        return Continuation::RestartAsked;
    // Example: with a length of 1000, 1000 bytes plus a checksum give Check; without one, HTTP
    // gives AskFirst and FTP gives Append, while 1200 bytes over FTP give StartOver.
    if (now.length && bytesOnDisk >= *now.length) {
        if (bytesOnDisk == *now.length && checksumGiven)
            return Continuation::Check;
        // FTP: REST at the end fetches nothing and the final reply confirms the file; a
        // longer copy cannot be the file's start.
        if (now.overFtp)
            return bytesOnDisk > *now.length ? Continuation::StartOver : Continuation::Append;
        return Continuation::AskFirst;
    }
    // A copy shorter than the known length, or one whose length is unknown, is appended to.
    return Continuation::Append;
}

}  // namespace fm::detail
