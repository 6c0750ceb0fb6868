#include "download/ftp_proxy.h"

#include <algorithm>
#include <cctype>

namespace fm {

namespace {

std::string lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The first of the variables that is set and not empty.
std::string firstSet(const EnvironmentReader& environment, const char* lowerName,
                     const char* upperName) {
    std::string value = environment(lowerName);
    return value.empty() ? environment(upperName) : value;
}

}  // namespace

bool noProxyMatches(const std::string& hostIn, const std::string& noProxy) {
    std::string host = lower(hostIn);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    while (!host.empty() && host.back() == '.')
        host.pop_back();
    std::string list = noProxy;
    // Blanks around the list are allowed; "*" alone exempts everything.
    const auto first = list.find_first_not_of(" \t");
    if (first == std::string::npos)
        return false;
    const auto last = list.find_last_not_of(" \t");
    list = list.substr(first, last - first + 1);
    if (list == "*")
        return true;
    if (host.empty())
        return false;
    std::size_t at = 0;
    while (at < list.size()) {
        const auto end = list.find_first_of(", \t", at);
        std::string entry =
            lower(list.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? list.size() : end + 1;
        if (!entry.empty() && entry.front() == '.')
            entry.erase(0, 1);
        while (!entry.empty() && entry.back() == '.')
            entry.pop_back();
        if (entry.empty())
            continue;
        if (host == entry)
            return true;
        if (host.size() > entry.size() &&
            host.compare(host.size() - entry.size(), entry.size(), entry) == 0 &&
            host[host.size() - entry.size() - 1] == '.')
            return true;
    }
    return false;
}

std::string ftpProxyFor(const std::string& host, const std::string& optionsProxy,
                        const EnvironmentReader& environment) {
    std::string proxy = optionsProxy;
    if (proxy.empty())
        proxy = firstSet(environment, "ftp_proxy", "FTP_PROXY");
    if (proxy.empty())
        proxy = firstSet(environment, "all_proxy", "ALL_PROXY");
    if (proxy.empty() || noProxyMatches(host, firstSet(environment, "no_proxy", "NO_PROXY")))
        return {};
    return proxy;
}

bool isHttpProxy(const std::string& proxy) {
    const auto scheme = proxy.find("://");
    if (scheme == std::string::npos)
        return true;  // libcurl takes a proxy without a scheme for an HTTP proxy
    const std::string name = lower(proxy.substr(0, scheme));
    return name == "http" || name == "https";
}

std::string proxyWithoutCredentials(const std::string& proxy) {
    const auto scheme = proxy.find("://");
    const std::size_t start = scheme == std::string::npos ? 0 : scheme + 3;
    const auto end = proxy.find_first_of("/?#", start);
    const std::string authority =
        proxy.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const auto at = authority.rfind('@');
    if (at == std::string::npos)
        return proxy;
    return proxy.substr(0, start) + proxy.substr(start + at + 1);
}

}  // namespace fm
