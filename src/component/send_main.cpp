// fetchmoor-send: hands an address to the running program from a shell.
//
//   fetchmoor-send URL [DESCRIPTION]   open the download dialog for the address
//     --cookie TEXT, --referer URL, --user-agent TEXT before the URL (curl's spellings): the
//     browser's context, sent with the download's requests; --checksum TEXT: the file's
//     published checksum ("sha256:<hex>"), which the dialog offers to check the file against
//   fetchmoor-send --check URL         whether the address is a download (exit 0 yes, 1 no)
//   fetchmoor-send --status            whether interception is on (exit 0 on, 1 off)
//   fetchmoor-send --doctor            whether each browser found can hand downloads over
//                                      (exit 0 when every one can, 1 when one cannot)
//
// Exit status 2: the request could not be made; the reason goes to standard error.
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "component/doctor.h"
#include "component/host_session.h"
#include "intercept/binary_check.h"

namespace {

constexpr const char* kUsage =
    "Usage: fetchmoor-send [--cookie TEXT] [--referer URL] [--user-agent TEXT] [--checksum TEXT] "
    "URL [DESCRIPTION]\n"
    "       fetchmoor-send --check URL\n"
    "       fetchmoor-send --status\n"
    "       fetchmoor-send --doctor\n";

int fail(const std::string& text) {
    std::cerr << "fetchmoor-send: " << text << "\n";
    return 2;
}

}  // namespace

// Takes the leading --cookie, --referer, --user-agent and --checksum options (also written
// --name=VALUE) off the arguments. False when one lacks its value.
static bool takeContextOptions(std::vector<std::string>& args, fm::BrowserContext& context) {
    const std::pair<const char*, std::string fm::BrowserContext::*> options[] = {
        {"--cookie", &fm::BrowserContext::cookie},
        {"--referer", &fm::BrowserContext::referer},
        {"--user-agent", &fm::BrowserContext::userAgent},
        {"--checksum", &fm::BrowserContext::checksum},
    };
    for (bool found = true; found && !args.empty();) {
        found = false;
        for (const auto& [name, field] : options) {
            const std::string withValue = std::string(name) + "=";
            if (args[0] == name) {
                if (args.size() < 2)
                    return false;
                context.*field = args[1];
                args.erase(args.begin(), args.begin() + 2);
                found = true;
                break;
            }
            if (args[0].rfind(withValue, 0) == 0) {
                context.*field = args[0].substr(withValue.size());
                args.erase(args.begin());
                found = true;
                break;
            }
        }
    }
    return true;
}

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> args(argv + 1, argv + argc);
    fm::BrowserContext context;
    if (!takeContextOptions(args, context)) {
        std::cerr << kUsage;
        return 2;
    }
    fm::ChannelTrayLink link;
    try {
        if (args.size() == 1 && args[0] == "--doctor") {
            fm::DoctorSettings settings;
            settings.searchPath = fm::splitSearchPath(std::getenv("PATH"));
            return fm::runDoctor(std::cout, settings);
        }
        if (args.size() == 1 && args[0] == "--status") {
            const std::string caption = link.caption();
            const bool on = caption == fm::kInterceptingCaption;
            std::cout << (on ? "Interception is on" : "Interception is off") << " (caption \""
                      << caption << "\")\n";
            return on ? 0 : 1;
        }
        if (args.size() == 2 && args[0] == "--check") {
            if (auto problem = fm::urlProblem(args[1]))
                return fail(*problem);
            if (args[1].size() > fm::kBinaryCheckFieldSize)
                return fail("The address is too long to be checked.");
            const bool yes = link.isDownload(args[1]);
            std::cout << (yes ? "download" : "not a download") << "\n";
            return yes ? 0 : 1;
        }
        if ((args.size() == 1 || args.size() == 2) && !args[0].empty() && args[0][0] != '-') {
            if (auto problem = fm::urlProblem(args[0]))
                return fail(*problem);
            link.intercept(fm::interceptPayload(fm::browserTagFor(args[0]), args[0],
                                                args.size() == 2 ? args[1] : std::string(),
                                                context));
            return 0;
        }
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    std::cerr << kUsage;
    return 2;
}
