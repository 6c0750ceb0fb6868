// The rules that decide whether a partial copy may be continued: which validator If-Range may
// carry, when a server's reply says its file changed, and the text kept with the copy.
#include <gtest/gtest.h>

#include "download/partial_origin.h"
#include "support/temp_profile.h"

namespace fm::detail {
namespace {

TEST(PartialOrigin, IfRangeCarriesOnlyStrongValidators) {
    test::TempProfile profile;
    // Dates in the cases are set against this Last-Modified value: a day later, exactly 60 s later
    // (08:50:37), 59 s later (08:50:36) and a day earlier. Only a Date at least 60 s after it lets
    // the date itself serve as the If-Range value.
    const std::string modified = "Sun, 06 Nov 1994 08:49:37 GMT";
    struct Case {
        const char* name;
        std::string etag, lastModified, date, expected;
    } cases[] = {
        {"strong entity tag", "\"abc\"", modified, "Mon, 07 Nov 1994 08:49:37 GMT", "\"abc\""},
        {"weak entity tag: no date in its place", "W/\"abc\"", modified,
         "Mon, 07 Nov 1994 08:49:37 GMT", ""},
        {"entity tag without quotes", "abc", modified, "Mon, 07 Nov 1994 08:49:37 GMT", ""},
        {"entity tag with a line break", "\"a\r\nX-Evil: 1\"", "", "", ""},
        {"date a day before the reply's Date", "", modified, "Mon, 07 Nov 1994 08:49:37 GMT",
         modified},
        {"date exactly 60 s before", "", modified, "Sun, 06 Nov 1994 08:50:37 GMT", modified},
        {"date 59 s before", "", modified, "Sun, 06 Nov 1994 08:50:36 GMT", ""},
        {"Date before Last-Modified", "", modified, "Sat, 05 Nov 1994 08:49:37 GMT", ""},
        {"no Date", "", modified, "", ""},
        {"Last-Modified not a date", "", "yesterday-ish", "Mon, 07 Nov 1994 08:49:37 GMT", ""},
        // A server tells a date from an entity tag by its first two characters: a value in
        // which a date can merely be found would come back as a weak tag (found by fuzzing).
        {"Last-Modified starting like a weak tag", "", "W/Sun, 06 Nov 1994 08:49:37 GMT",
         "Mon, 07 Nov 1994 08:49:37 GMT", ""},
        {"Last-Modified starting like a strong tag", "", "\"Sun, 06 Nov 1994 08:49:37 GMT",
         "Mon, 07 Nov 1994 08:49:37 GMT", ""},
        {"Last-Modified without its day name", "", "06 Nov 1994 08:49:37 GMT",
         "Mon, 07 Nov 1994 08:49:37 GMT", ""},
        {"obsolete date form", "", "Sunday, 06-Nov-94 08:49:37 GMT",
         "Mon, 07 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT"},
        {"nothing", "", "", "", ""},
    };
    // Each case is checked on its own, and its name is streamed into the failure message so that a
    // failing case names itself.
    for (const Case& c : cases)
        EXPECT_EQ(ifRangeValidator(c.etag, c.lastModified, c.date), c.expected) << c.name;
}

// The cases expect an entity tag to decide when both sides have one, even if the dates agree. A
// weak form of the same tag counts as Same. The dates decide otherwise, compared as instants, not
// as text. Unknown is returned when either side offers nothing.
TEST(PartialOrigin, ServerFileComparedWithTheCopysOrigin) {
    test::TempProfile profile;
    // strong keeps both a tag and a date, dated keeps only the date, and none is
    // default-constructed and keeps nothing.
    const PartialOrigin strong = httpOrigin("\"v1\"", "Sun, 06 Nov 1994 08:49:37 GMT", "");
    const PartialOrigin dated = httpOrigin("", "Sun, 06 Nov 1994 08:49:37 GMT", "");
    const PartialOrigin none;
    struct Case {
        const char* name;
        // A reference into the origins above, which outlive the case array.
        const PartialOrigin& stored;
        std::string etag, lastModified;
        Sameness expected;
    } cases[] = {
        {"same entity tag", strong, "\"v1\"", "", Sameness::Same},
        {"other entity tag, same date", strong, "\"v2\"", "Sun, 06 Nov 1994 08:49:37 GMT",
         Sameness::Changed},
        {"weak form of the same tag", strong, "W/\"v1\"", "", Sameness::Same},
        {"no tag now: the dates decide", strong, "", "Mon, 07 Nov 1994 08:49:37 GMT",
         Sameness::Changed},
        {"same instant in the obsolete date form", dated, "", "Sunday, 06-Nov-94 08:49:37 GMT",
         Sameness::Same},
        {"later date", dated, "\"v1\"", "Sun, 06 Nov 1994 08:49:38 GMT", Sameness::Changed},
        {"server gives nothing to compare", strong, "", "", Sameness::Unknown},
        {"copy kept nothing", none, "\"v1\"", "Sun, 06 Nov 1994 08:49:37 GMT", Sameness::Unknown},
    };
    // In "later date" the copy kept no tag, so the server's tag is ignored and the
    // one-second-later date gives Changed.
    for (const Case& c : cases)
        EXPECT_EQ(compareHttp(c.stored, c.etag, c.lastModified), c.expected) << c.name;

    // Size and modification time are kept as text, as the FTP server sent them, and compared field
    // by field.
    PartialOrigin ftp;
    ftp.ftpSize = "5000";
    ftp.ftpModified = "20240101120000";
    PartialOrigin sizeOnly;
    sizeOnly.ftpSize = "5000";
    struct FtpCase {
        const char* name;
        const PartialOrigin& stored;
        std::string size, modified;
        // A field the server no longer reports is skipped, and a field the copy never kept is not
        // compared. So sizeOnly against 5000 with a new time is still Same. An origin with no FTP
        // fields gives Unknown.
        Sameness expected;
    } ftpCases[] = {
        {"both the same", ftp, "5000", "20240101120000", Sameness::Same},
        {"size differs", ftp, "5001", "20240101120000", Sameness::Changed},
        {"time differs", ftp, "5000", "20240101120001", Sameness::Changed},
        {"no SIZE now, time the same", ftp, "", "20240101120000", Sameness::Same},
        {"no SIZE now, time differs", ftp, "", "20250101120000", Sameness::Changed},
        {"server tells nothing", ftp, "", "", Sameness::Unknown},
        {"copy kept only the size, time now known", sizeOnly, "5000", "20250101120000",
         Sameness::Same},
        {"copy kept nothing", none, "5000", "20240101120000", Sameness::Unknown},
        {"an HTTP origin says nothing of FTP", strong, "5000", "20240101120000", Sameness::Unknown},
    };
    for (const FtpCase& c : ftpCases)
        EXPECT_EQ(compareFtp(c.stored, c.size, c.modified), c.expected) << c.name;
}

// 4294972296 is past 2^32 (4294967296), and the time has a fractional part. Both must survive
// encode and decode unchanged, because they are kept as text.
TEST(PartialOrigin, KeptTextRoundTripsAndRefusesWhatCannotBeSentBack) {
    test::TempProfile profile;
    PartialOrigin full;
    full.ifRange = "\"abc\"";
    full.etag = "\"abc\"";
    full.lastModified = "Sun, 06 Nov 1994 08:49:37 GMT";
    full.ftpSize = "4294972296";
    full.ftpModified = "20240101120000.123";
    EXPECT_EQ(PartialOrigin::decode(full.encode()), full);
    EXPECT_TRUE(PartialOrigin::decode("").empty());
    // An empty origin encodes to empty text, and empty text decodes to an empty origin, so nothing
    // is written for a copy with no origin.
    EXPECT_TRUE(PartialOrigin{}.encode().empty());

    // Another program's text, or one damaged on disk, gives only what is well formed.
    const PartialOrigin read =
        PartialOrigin::decode("garbage\nunknown=1\netag=\"x\"\r\nif-range=\nftp-size=7");
    EXPECT_EQ(read.etag, "");  // it would carry a CR into a request line
    // An empty value is left empty, as if the key were absent.
    EXPECT_EQ(read.ifRange, "");
    // The last line needs no trailing newline to be read, and the unreadable lines before it do
    // not stop it.
    EXPECT_EQ(read.ftpSize, "7");

    // One value that could not be sent back makes encode return empty text for the whole origin,
    // not just drop that field. The value here holds a line break, or is 513 characters long.
    PartialOrigin bad;
    bad.etag = "\"a\nb\"";
    bad.lastModified = std::string(513, 'x');
    EXPECT_EQ(bad.encode(), "");
}

// The length a copy started with travels with it; copies kept before it existed still read,
// and a damaged value is left out rather than compared.
TEST(PartialOrigin, KeptLengthRoundTripsAndOlderTextStillReads) {
    // 5368709120 is 5 GiB, a length past 32 bits that must round-trip exactly.
    PartialOrigin sized;
    sized.etag = "\"abc\"";
    sized.written = kWrittenPartial;
    sized.size = "5368709120";
    EXPECT_EQ(PartialOrigin::decode(sized.encode()), sized);

    // Text with no size line still decodes, and compareLength then answers Unknown whatever the
    // server's length.
    const PartialOrigin older = PartialOrigin::decode("etag=\"abc\"\nwritten=partial\n");
    EXPECT_EQ(older.size, "");
    EXPECT_EQ(older.written, kWrittenPartial);
    EXPECT_EQ(compareLength(older, 8000), Sameness::Unknown);

    // A negative value, trailing letters, an empty value and a value past the range of a 64-bit
    // integer all leave the size empty.
    for (const char* damaged : {"size=-1", "size=12x", "size=", "size=99999999999999999999"})
        EXPECT_EQ(PartialOrigin::decode(damaged).size, "") << damaged;
    EXPECT_EQ(compareLength(sized, 5368709120), Sameness::Same);
    EXPECT_EQ(compareLength(sized, 5368709121), Sameness::Changed);
    // Without a length from the server, nothing is compared.
    EXPECT_EQ(compareLength(sized, std::nullopt), Sameness::Unknown);
}

// Every way a copy on disk may be continued, from what is kept with it and what the server
// says now.
TEST(PartialOrigin, ACopyIsContinuedOnlyAsItsKeptStateAllows) {
    // Each kept state is written as the text that would be stored with the copy, then decoded.
    auto origin = [](std::string text) { return PartialOrigin::decode(text); };
    const PartialOrigin httpCopy = origin("etag=\"e\"\nwritten=partial\nsize=8000\n");
    const PartialOrigin ftpCopy =
        origin("ftp-size=8000\nftp-mdtm=20240101120000\nwritten=partial\nsize=8000\n");
    const PartialOrigin bareCopy = origin("written=partial\n");
    // The segments value is the file's size, then the ranges still missing. Here 8000 bytes with
    // 1000–4000 and 5000–8000 missing.
    const PartialOrigin planCopy =
        origin("etag=\"e\"\nwritten=partial\nsegments=8000:1000-4000,5000-8000\nsize=8000\n");
    const PartialOrigin wholeFile = origin("etag=\"e\"\nwritten=complete\nsize=8000\n");
    using C = Continuation;
    // The first field of ServerFile is true for FTP. The other fields are the sameness of the
    // server's file and its length, or nullopt if unknown.
    constexpr bool kHttp = false, kFtp = true;
    constexpr auto kSame = Sameness::Same, kUnknown = Sameness::Unknown,
                   kChanged = Sameness::Changed;
    struct Case {
        const char* name;
        TransferSize bytes;
        PartialOrigin kept;
        ServerFile now;
        // Whether an expected checksum was given with the request.
        bool checksum;
        Continuation expected;
    } cases[] = {
        {"nothing on disk", 0, httpCopy, {kHttp, kSame, 8000}, false, C::FromStart},
        {"a file of unknown origin", 3000, {}, {kHttp, kUnknown, 8000}, false, C::AskFirst},
        {"an earlier complete download", 8000, wholeFile, {kHttp, kSame, 8000}, false, C::AskFirst},
        {"an earlier complete download over FTP",
         8000,
         wholeFile,
         {kFtp, kUnknown, 8000},
         false,
         C::AskFirst},
        {"HTTP, same file", 3000, httpCopy, {kHttp, kSame, 8000}, false, C::Append},
        {"HTTP, length unknown now",
         3000,
         httpCopy,
         {kHttp, kUnknown, std::nullopt},
         false,
         C::Append},
        {"HTTP, validators changed", 3000, httpCopy, {kHttp, kChanged, 8000}, false, C::StartOver},
        {"HTTP, no validators, length changed",
         3000,
         bareCopy,
         {kHttp, kUnknown, 9000},
         false,
         C::Append},
        {"HTTP, kept length changed", 3000, httpCopy, {kHttp, kUnknown, 9000}, false, C::StartOver},
        {"HTTP, all bytes there, no checksum",
         8000,
         httpCopy,
         {kHttp, kSame, 8000},
         false,
         C::AskFirst},
        {"HTTP, all bytes there, never checked",
         8000,
         httpCopy,
         {kHttp, kSame, 8000},
         true,
         C::Check},
        {"HTTP, copy longer than the file, no length kept",
         9000,
         bareCopy,
         {kHttp, kUnknown, 8000},
         true,
         C::AskFirst},
        {"HTTP, segment plan", 8000, planCopy, {kHttp, kSame, 8000}, true, C::Segments},
        {"HTTP, segment plan of a changed file",
         8000,
         planCopy,
         {kHttp, kChanged, 8000},
         false,
         C::StartOver},
        {"FTP, its own copy", 3000, ftpCopy, {kFtp, kSame, 8000}, false, C::Append},
        {"FTP, a copy without validators",
         3000,
         bareCopy,
         {kFtp, kUnknown, 8000},
         false,
         C::Append},
        {"FTP, its own copy whole", 8000, ftpCopy, {kFtp, kSame, 8000}, false, C::Append},
        {"FTP, copy longer than the file",
         9000,
         bareCopy,
         {kFtp, kUnknown, 8000},
         false,
         C::StartOver},
        {"FTP, changed", 3000, ftpCopy, {kFtp, kChanged, 8000}, false, C::StartOver},
        {"FTP, segment plan", 5000, planCopy, {kFtp, kUnknown, 8000}, false, C::RestartAsked},
        {"FTP, an HTTP server's copy",
         3000,
         httpCopy,
         {kFtp, kUnknown, 8000},
         false,
         C::RestartAsked},
        {"FTP, an HTTP server's copy of another length",
         3000,
         httpCopy,
         {kFtp, kUnknown, 9000},
         false,
         C::StartOver},
    };
    // From the cases: 0 bytes on disk always gives FromStart. An unknown or complete copy asks
    // first. Over HTTP, a changed kept length starts over (8000 against 9000), but bareCopy, with
    // no length kept, appends. All 8000 bytes present give Check with a checksum and AskFirst
    // without one. An FTP server given an HTTP-kept copy asks to restart, unless the kept length
    // differs.
    for (const Case& c : cases)
        EXPECT_EQ(continuationOf(c.bytes, c.kept, c.now, c.checksum), c.expected) << c.name;
}

}  // namespace
}  // namespace fm::detail
