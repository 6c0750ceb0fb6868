// Which proxy, if any, an ftp:// address is fetched through. Our own FTP client connects
// directly; an address with a proxy goes to that HTTP proxy as "GET ftp://..." instead.
#pragma once

#include <functional>
#include <string>

namespace fm {

// Reads an environment variable; empty when it is unset.
using EnvironmentReader = std::function<std::string(const char* name)>;

// True when the host is exempt from proxies by a no_proxy list, by libcurl's rules: "*"
// exempts every host; otherwise entries separated by commas or blanks, each a host name or
// domain (a leading dot is ignored) that matches itself and every name ending in "." + it,
// case-insensitively.
bool noProxyMatches(const std::string& host, const std::string& noProxy);

// The proxy for an FTP download from host: the Options' proxy when set, else ftp_proxy
// (FTP_PROXY), else all_proxy (ALL_PROXY); empty when none is set or no_proxy (NO_PROXY)
// exempts the host.
std::string ftpProxyFor(const std::string& host, const std::string& optionsProxy,
                        const EnvironmentReader& environment);

// True for a proxy spoken to in HTTP (no scheme, http:// or https://); a SOCKS proxy cannot
// take a "GET ftp://..." request.
bool isHttpProxy(const std::string& proxy);

// The proxy as it may be logged: any user:password@ removed.
std::string proxyWithoutCredentials(const std::string& proxy);

}  // namespace fm
