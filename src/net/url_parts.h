// The parts of an address a request needs, read with libcurl's URL parser.
#pragma once

#include <chrono>
#include <string>

namespace fm::detail {

// Resolves a Location value against the URL of the reply that carried it; the value as
// written when it cannot be resolved.
std::string resolveUrl(const std::string& base, const std::string& location);
// The scheme in lower case ("http"); empty when the address has no colon.
std::string lowerScheme(const std::string& url);
// The host of an address in lower case; empty when it has none.
std::string hostOf(const std::string& url);
// "scheme://host:port" in lower case, the port filled in where the scheme implies it: the
// server a connection to this address reaches. Empty when the address has no host.
std::string originOf(const std::string& url);
// The password written in an address ("https://user:pass@host/" gives "pass"), as written;
// empty when it has none.
std::string passwordOf(const std::string& url);
// The user name written in an address ("https://user:pass@host/" gives "user"), as written;
// empty when it has none.
std::string userOf(const std::string& url);
// The address without its password: the user name and everything else stay as written.
std::string withoutPassword(const std::string& url);
// The address with `password` after its user name ("user@" becomes "user:password@"); as it
// is when the password is empty, or the address has no user name part or has a password.
std::string withPassword(const std::string& url, const std::string& password);
// "30 seconds", "1 second", "300 ms".
std::string durationText(std::chrono::milliseconds d);
// The value of an environment variable; empty when it is not set.
std::string environmentValue(const char* name);

}  // namespace fm::detail
