/*
 * Turns an intercept request's payload into the values the download dialog starts from.
 * prepareDownload runs the steps in order. The text before the first zero byte is split into
 * browser tag, URL and description. The URL then yields the target file name, the base without it
 * and the protocol tag. The bytes after that zero byte are read as context lines, using the one
 * name table that encodeBrowserContext also writes from.
 */
#include "intercept/intake.h"

#include <cctype>
#include <stdexcept>

#include "net/file_names.h"
#include "net/url_parts.h"

namespace fm {

std::string interceptText(std::string_view payload) {
    const auto zero = payload.find('\0');
    return std::string(zero == std::string_view::npos ? payload : payload.substr(0, zero));
}

InterceptFields splitInterceptFields(std::string_view text) {
    InterceptFields fields;
    auto cr = text.find('\r');
    if (cr == std::string_view::npos) {
        fields.description = std::string(text);
        return fields;
    }
    fields.browserTag = std::string(text.substr(0, cr));
    text.remove_prefix(cr + 1);
    cr = text.find('\r');
    if (cr == std::string_view::npos) {
        fields.description = std::string(text);
        return fields;
    }
    fields.url = std::string(text.substr(0, cr));
    fields.description = std::string(text.substr(cr + 1));
    return fields;
}

std::string targetFileNameOf(std::string_view url) {
    const auto sep = url.find_last_of("\\:");
    if (sep != std::string_view::npos)
        url.remove_prefix(sep + 1);
    const auto slash = url.find_last_of('/');
    if (slash != std::string_view::npos)
        url.remove_prefix(slash + 1);
    std::string name(url);
    // One character kind after the other, in the order the rule names them.
    for (char bad : std::string_view("\\:*?\"<>|")) {
        std::erase(name, bad);
    }
    return name;
}

std::string urlBaseOf(std::string_view url, std::string_view targetFileName) {
    std::string base(url);
    if (targetFileName.empty())
        return base;
    const auto at = base.rfind(targetFileName);
    if (at != std::string::npos)
        base.erase(at, targetFileName.size());
    return base;
}

std::string protocolTagFor(std::string_view browserTag, std::string_view url) {
    if (browserTag != "IE")
        return std::string(browserTag);
    const auto slash = url.find('/');
    if (slash == std::string_view::npos || slash == 0)
        return {};
    return std::string(url.substr(0, slash - 1));
}

namespace {

// One table serves both encoding and parsing. It fixes the order in which the lines are written
// and maps each line name to its member.
constexpr std::pair<const char*, std::string BrowserContext::*> kContextLines[] = {
    {"Cookie", &BrowserContext::cookie},        {"Referer", &BrowserContext::referer},
    {"User-Agent", &BrowserContext::userAgent}, {"File-Name", &BrowserContext::fileName},
    {"Checksum", &BrowserContext::checksum},
};

}  // namespace

std::string encodeBrowserContext(const BrowserContext& context) {
    std::string text;
    for (const auto& [name, field] : kContextLines) {
        const std::string& value = context.*field;
        if (value.empty())
            continue;
        // The length 3 is needed: built from a plain C string, the text would end before the zero
        // byte and the zero would never be searched for.
        if (value.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
            throw std::invalid_argument(std::string("The browser's ") + name +
                                        " must not contain a line break or a zero character.");
        text += std::string(name) + ": " + value + "\n";
    }
    return text;
}

// Lines end at '\n'. A line matching a known "Name: " prefix sets that field, so a later duplicate
// overwrites an earlier one. A line holding a zero byte is skipped. A payload without a zero byte
// gives an empty context.
BrowserContext browserContextOf(std::string_view payload) {
    BrowserContext context;
    const auto zero = payload.find('\0');
    if (zero == std::string_view::npos)
        return context;
    std::string_view rest = payload.substr(zero + 1);
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        // A last line without a newline is still taken; emptying rest then ends the loop.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        for (const auto& [name, field] : kContextLines) {
            const std::string prefix = std::string(name) + ": ";
            if (line.substr(0, prefix.size()) == prefix &&
                line.find('\0') == std::string_view::npos)
                context.*field = std::string(line.substr(prefix.size()));
        }
    }
    return context;
}

std::string unfetchableAddressMessage(std::string_view url) {
    const auto colon = url.find(':');
    std::string scheme(url.substr(0, colon == std::string_view::npos ? 0 : colon));
    for (char& c : scheme)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if ((scheme == "http" || scheme == "https" || scheme == "ftp") && url.substr(colon, 3) == "://")
        return {};
    return "Fetchmoor cannot download \"" + std::string(url) +
           "\": only http, https and ftp addresses can be fetched.";
}

PreparedDownload prepareDownload(std::string_view payload) {
    PreparedDownload prepared;
    prepared.fields = splitInterceptFields(interceptText(payload));
    prepared.targetFileName = targetFileNameOf(prepared.fields.url);
    prepared.urlBase = urlBaseOf(prepared.fields.url, prepared.targetFileName);
    prepared.protocolTag = protocolTagFor(prepared.fields.browserTag, prepared.fields.url);
    prepared.context = browserContextOf(payload);
    // Set after browserContextOf, which returns a fresh context, because this value never travels
    // on the wire.
    prepared.context.cookieOrigin = detail::originOf(prepared.fields.url);
    // Whenever usableProposedName gives no value, the name comes from the URL and browserNamed
    // stays false.
    if (auto decided = usableProposedName(prepared.context.fileName)) {
        prepared.fileName = *decided;
        prepared.browserNamed = true;
    } else {
        prepared.fileName = urlFileName(prepared.fields.url);
    }
    return prepared;
}

std::vector<std::string> commandLineMessages(const std::vector<std::string>& arguments) {
    if (arguments.empty())
        return {};
    // Example: {"a"} gives {"a", ""}; any arguments past the second are not shown.
    return {arguments[0], arguments.size() > 1 ? arguments[1] : std::string()};
}

}  // namespace fm
