// The intake of an intercepted download: an intercept request's text turned
// into the values the download dialog starts from. Also the program's own
// command-line arguments, which are only shown, never fetched.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fm {

// The three carriage-return separated fields of an intercept request.
struct InterceptFields {
    std::string browserTag;   // "IE", or the protocol name itself ("http", "ftp", ...)
    std::string url;          // the download URL
    std::string description;  // all the rest, further carriage returns included
};

// The browser's context of a download. A sender puts it after the zero byte that ends the
// intercept text, one "Name: value" line each, so a program that reads only up to that byte
// (and every sender that sends none) keeps working. Held in memory only.
struct BrowserContext {
    std::string cookie;     // "Cookie:" the browser's cookies for the address, "a=b; c=d"
    std::string referer;    // "Referer:" the page the download came from
    std::string userAgent;  // "User-Agent:" the browser's
    std::string fileName;   // "File-Name:" the name the browser decided for the file
    // "Checksum:" the checksum the page gives beside the link ("sha256:<hex>", "<hex>"), as the
    // sender found it; the dialog offers it when it is one it can check.
    std::string checksum;
    // The origin (scheme, host and port) of the address handed over: the cookie's, wherever
    // the download is redirected. Not sent on the wire; prepareDownload fills it.
    std::string cookieOrigin{};
    bool empty() const {
        return cookie.empty() && referer.empty() && userAgent.empty() && fileName.empty() &&
               checksum.empty();
    }
};

// The lines of a context, or nothing when it is empty. Throws std::invalid_argument when a
// value holds a line break or a zero byte, which the lines cannot carry.
std::string encodeBrowserContext(const BrowserContext& context);
// The context after a payload's first zero byte; unknown lines are left out.
BrowserContext browserContextOf(std::string_view payload);

// What the download dialog is given besides its visible edits.
struct PreparedDownload {
    InterceptFields fields;
    std::string targetFileName;  // from the URL as the FTP transfer asks for it; may be empty
    std::string urlBase;         // the URL without the file name
    std::string protocolTag;     // "http", "ftp", ... or the browser tag
    // The name the file gets: the browser's decision, else the last segment of the address's
    // path without query and fragment, percent-decoded; may be empty.
    std::string fileName;
    bool browserNamed = false;  // fileName is the browser's decision
    BrowserContext context;
};

// Why the program cannot fetch an address, in plain words; empty when it can (http, https
// and ftp addresses).
std::string unfetchableAddressMessage(std::string_view url);

// The text of a request's payload: the bytes up to the first zero byte (all of
// them when there is none). Bytes are kept as they are; 8-bit text need not
// be UTF-8.
std::string interceptText(std::string_view payload);

// Field 1 ends at the first carriage return, field 2 at the next; a missing
// carriage return leaves the fields after it empty and the rest of the text
// becomes the description.
InterceptFields splitInterceptFields(std::string_view text);

// The part of the URL after its last backslash or colon, then after its last
// slash, without the characters \ : * ? " < > |. "…/cgi/get.cgi?f=a.zip"
// gives "get.cgif=a.zip"; a URL ending in a slash gives "".
std::string targetFileNameOf(std::string_view url);

// The URL with the last occurrence of the file name deleted; the whole URL
// when the name is empty or does not occur in it. The name is taken from the
// end of the URL, so an earlier occurrence (in the host name, say) is not it.
std::string urlBaseOf(std::string_view url, std::string_view targetFileName);

// The protocol tag: for the browser tag "IE" exactly, the URL up to, not
// including, the character before its first slash ("http" for http://...; ""
// without a slash); otherwise the browser tag itself ("ie" included).
std::string protocolTagFor(std::string_view browserTag, std::string_view url);

// All of the above for one request's payload.
PreparedDownload prepareDownload(std::string_view payload);

// The texts shown for the program's arguments, one message box each: the
// first argument, then the second (empty when there is none). Nothing when
// there are no arguments.
std::vector<std::string> commandLineMessages(const std::vector<std::string>& arguments);

}  // namespace fm
