// The small web site both browser tests open: a start page that clicks a download link once
// the extension is listening and then a page link once the program has the download, and a
// document that says when it is shown.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "support/http_test_server.h"

namespace fm::test {

// Script that waits until the server answers 200 at the address.
inline std::string waitFor(const std::string& path) {
    return "for (;;) { try { if ((await fetch(\"" + path +
           "\")).status === 200) break; } catch (e) {} await new Promise((r) => setTimeout(r, "
           "100)); }\n";
}

// `fileNote`: text beside the download link, as a site lists a file's checksum there.
inline std::string startPage(const std::string& fileNote = {}) {
    return "<!DOCTYPE html><html><head><title>Fetchmoor start page</title></head><body>"
           "<a id=\"file\" href=\"/files/setup.bin\">setup</a> " +
           (fileNote.empty() ? std::string() : "<small>" + fileNote + "</small> ") +
           "<a id=\"doc\" href=\"/doc.html\">document</a><script>(async () => {\n" +
           waitFor("/ready") + "document.getElementById(\"file\").click();\n" + waitFor("/taken") +
           "document.getElementById(\"doc\").click();\n})();</script></body></html>";
}

inline std::string docPage() {
    return "<!DOCTYPE html><html><head><title>Fetchmoor test document</title></head><body>"
           "<p>A page.</p><script>fetch(\"/shown\");</script></body></html>";
}

// The session cookie the start page sets, as a site does at its login.
inline constexpr const char* kSessionCookie = "session=e2e-secret";

// What the pages wait for and report.
struct SiteSignals {
    std::function<bool()> ready;  // the extension is listening
    std::function<bool()> taken;  // the program has the download
    std::atomic<bool>* docShown;
};

// Answers the site's own addresses; false for any other, which the test answers. The start
// page shows `fileNote` beside its download link.
inline bool serveSite(const HttpRequestSeen& q, HttpExchange& x, const SiteSignals& site,
                      const std::string& fileNote = {}) {
    const auto html = [&](const std::string& body, const std::string& extra = {}) {
        std::vector<std::string> h = {"Content-Type: text/html; charset=utf-8",
                                      "Content-Length: " + std::to_string(body.size())};
        if (!extra.empty())
            h.push_back(extra);
        x.send(HttpTestServer::reply(200, "OK", h, q.method == "HEAD" ? std::string() : body));
    };
    const auto flag = [&](bool on) {
        x.send(HttpTestServer::reply(on ? 200 : 503, "Flag", {"Content-Length: 0"}));
    };
    if (q.target == "/")
        html(startPage(fileNote), "Set-Cookie: " + std::string(kSessionCookie) + "; Path=/");
    else if (q.target == "/ready")
        flag(site.ready());
    else if (q.target == "/taken")
        flag(site.taken());
    else if (q.target == "/shown")
        flag(*site.docShown = true);
    else if (q.target == "/doc.html")
        html(docPage());
    else
        return false;
    return true;
}

// A binary type, so the browser downloads it instead of showing it.
inline void serveBinary(const HttpRequestSeen& q, HttpExchange& x, const std::string& body) {
    x.send(HttpTestServer::reply(200, "OK",
                                 {"Content-Type: application/octet-stream",
                                  "Content-Length: " + std::to_string(body.size())},
                                 q.method == "HEAD" ? std::string() : body));
}

inline void serveNotFound(HttpExchange& x) {
    x.send(HttpTestServer::reply(404, "Not Found", {"Content-Length: 0"}));
}

}  // namespace fm::test
