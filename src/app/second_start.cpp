#include "app/second_start.h"

#include <chrono>
#include <iostream>

#include "intercept/tray_channel_client.h"
#include "core/prompter.h"

namespace fm {

int handOverToRunningInstance(const std::vector<std::string>& arguments, Prompter& prompter) {
    // The running instance answers from its event loop; a long start-up (the
    // housekeeping scan of a large library) may hold it up for a while.
    constexpr std::chrono::seconds kAnswerTimeout{60};
    try {
        handOverToRunningProgram(arguments, kAnswerTimeout);
        return 0;
    } catch (const TrayChannelError& e) {
        const std::string text =
            std::string("Fetchmoor is already running, but it could not be brought up: ") +
            e.what();
        std::cerr << text << "\n";
        prompter.message(text);
        return 1;
    }
}

}  // namespace fm
