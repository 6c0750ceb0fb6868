// What the component's programs say to the running program, and the
// native-messaging host's handling of the browser's messages.
//
// Browser → host (one JSON object per message):
//   {"type":"caption"}
//       → {"ok":true,"caption":"FMR","intercepting":true}
//   {"type":"isDownload","url":"http://..."}
//       → {"ok":true,"download":true}
//   {"type":"intercept","tag":"http","url":"http://...","description":"Link text",
//    "cookie":"a=b; c=d","referrer":"http://...","userAgent":"...","fileName":"name.bin",
//    "checksum":"sha256:<hex>"}
//       → {"ok":true}      (once the download dialog is shown; the last five members are
//                            optional: the browser's context, passed on in memory only, and
//                            the checksum the page gives beside the link, left out when it
//                            is longer than 200 bytes or holds a control character)
// Every refusal or failure: {"ok":false,"error":"<text>"}.
#pragma once

#include <chrono>
#include <iosfwd>
#include <optional>
#include <string>

#include "intercept/intake.h"

namespace fm {

// The running program, as the component reaches it.
class TrayLink {
  public:
    virtual ~TrayLink() = default;
    // The tray window's caption. Throws std::runtime_error with the user's text.
    virtual std::string caption() = 0;
    // The binary-content check of one address (at most 1025 bytes).
    virtual bool isDownload(const std::string& url) = 0;
    // Hands a download over; returns once the program has shown its dialog.
    virtual void intercept(const std::string& payload) = 0;
};

// Through the tray channel and the block file ISBINARYMAP.
class ChannelTrayLink : public TrayLink {
  public:
    std::string caption() override;
    bool isDownload(const std::string& url) override;
    void intercept(const std::string& payload) override;

    // How long the caption query may take.
    std::chrono::milliseconds captionTimeout{10000};
    // How long the check and the intercept may take. The program answers as
    // soon as its dialog is shown or the check is over, which normally takes
    // seconds; a program that hangs must not hold the browser's hand-over
    // (or fetchmoor-send) for ever. On time-out the sender says "Fetchmoor did
    // not answer in time." and the browser keeps its download.
    std::chrono::milliseconds requestTimeout{std::chrono::minutes(2)};
};

// The caption while interception is on.
inline constexpr const char* kInterceptingCaption = "FMR";

// Why an address cannot be handed over or checked, or nothing when it can:
// an http, https or ftp address without control characters.
std::optional<std::string> urlProblem(const std::string& url);
// The browser tag of an address: "http" for http and https, else its scheme
// in lower case.
std::string browserTagFor(const std::string& url);
// The intercept text: tag, CR, URL, CR, description, and the ending zero;
// then the browser's context, when there is one (see BrowserContext).
// Throws std::invalid_argument with the user's text when a field cannot be
// carried (a tag or URL holding a carriage return, a zero byte anywhere).
std::string interceptPayload(const std::string& tag, const std::string& url,
                             const std::string& description, const BrowserContext& context = {});

// One message of the browser; returns the reply text.
std::string handleHostMessage(const std::string& message, TrayLink& link);

// The host's loop on its pipes: reads messages until the browser closes the
// pipe. Returns the exit status: 0 after a clean end, 1 after a refused
// frame (too large or cut off), which ends the conversation. Why is written to log.
int runNativeHost(int inFd, int outFd, TrayLink& link, std::ostream& log);

}  // namespace fm
