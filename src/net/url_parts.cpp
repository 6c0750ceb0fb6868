#include "net/url_parts.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <initializer_list>
#include <vector>

namespace fm::detail {

// Resolves a Location value against the URL of the reply that carried it.
std::string resolveUrl(const std::string& base, const std::string& location) {
    CURLU* u = curl_url();
    std::string result = location;
    if (curl_url_set(u, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
        curl_url_set(u, CURLUPART_URL, location.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
        char* full = nullptr;
        if (curl_url_get(u, CURLUPART_URL, &full, CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
            result = full;
            curl_free(full);
        }
    }
    curl_url_cleanup(u);
    return result;
}

namespace {

std::string lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

std::string lowerScheme(const std::string& url) {
    const auto colon = url.find(':');
    return colon == std::string::npos ? "" : lower(url.substr(0, colon));
}

namespace {

// Where an address's user name part is: from the authority's start up to its last '@' (a
// password may hold a '@' of its own), and the ':' that starts the password if there is one.
struct UserPart {
    std::size_t at = std::string::npos;
    std::size_t colon = std::string::npos;
};

UserPart userPartOf(const std::string& url) {
    UserPart part;
    const auto slashes = url.find("://");
    if (slashes == std::string::npos || url.find_first_of("/?#") < slashes)
        return part;
    const std::size_t begin = slashes + 3;
    const std::size_t end = std::min(url.find_first_of("/?#", begin), url.size());
    const auto at = url.rfind('@', end - 1);
    if (at == std::string::npos || at < begin)
        return part;
    part.at = at;
    const auto colon = url.find(':', begin);
    if (colon < at)
        part.colon = colon;
    return part;
}

}  // namespace

std::string passwordOf(const std::string& url) {
    const UserPart p = userPartOf(url);
    return p.colon == std::string::npos ? "" : url.substr(p.colon + 1, p.at - p.colon - 1);
}

std::string userOf(const std::string& url) {
    const UserPart p = userPartOf(url);
    if (p.at == std::string::npos)
        return "";
    const std::size_t begin = url.find("://") + 3;
    return url.substr(begin, std::min(p.colon, p.at) - begin);
}

std::string withoutPassword(const std::string& url) {
    const UserPart p = userPartOf(url);
    return p.colon == std::string::npos ? url : url.substr(0, p.colon) + url.substr(p.at);
}

std::string withPassword(const std::string& url, const std::string& password) {
    const UserPart p = userPartOf(url);
    if (password.empty() || p.at == std::string::npos || p.colon != std::string::npos)
        return url;
    return url.substr(0, p.at) + ":" + password + url.substr(p.at);
}

// "30 seconds", "1 second", "300 ms".
std::string durationText(std::chrono::milliseconds d) {
    if (d.count() % 1000 != 0)
        return std::to_string(d.count()) + " ms";
    const long long seconds = d.count() / 1000;
    return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

namespace {

// Parts of an address as libcurl's parser reads them; empty where one is missing.
std::vector<std::string> partsOf(const std::string& url, std::initializer_list<CURLUPart> parts) {
    std::vector<std::string> values(parts.size());
    CURLU* u = curl_url();
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
        std::size_t i = 0;
        for (const CURLUPart part : parts) {
            char* value = nullptr;
            if (curl_url_get(u, part, &value, CURLU_DEFAULT_PORT) == CURLUE_OK) {
                values[i] = value;
                curl_free(value);
            }
            ++i;
        }
    }
    curl_url_cleanup(u);
    return values;
}

}  // namespace

// The host of an address in lower case; empty when it has none.
std::string hostOf(const std::string& url) {
    return lower(partsOf(url, {CURLUPART_HOST})[0]);
}

std::string originOf(const std::string& url) {
    const auto p = partsOf(url, {CURLUPART_SCHEME, CURLUPART_HOST, CURLUPART_PORT});
    if (p[1].empty())
        return "";
    return lower(p[0]) + "://" + lower(p[1]) + (p[2].empty() ? "" : ":" + p[2]);
}

std::string environmentValue(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

}  // namespace fm::detail
