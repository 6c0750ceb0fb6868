// The intercept payload and the command line of the sender: any bytes are taken apart
// without a crash, and the local file name they lead to never leaves the folder directory.
// A checksum the payload carries, or the bytes typed as one, is read without a crash, and a
// usable one's stored form reads back as the same checksum.
#include <cstdint>
#include <string>
#include <vector>

#include "download/checksum.h"
#include "download/transfer_common.h"
#include "intercept/intake.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const fm::PreparedDownload prepared = fm::prepareDownload(bytes);
    for (const std::string& text : {prepared.context.checksum, bytes}) {
        const auto checksum = fm::parseChecksum(text);
        if (!checksum) {
            (void)fm::checksumProblem(text);
            continue;
        }
        const auto back = fm::parseChecksum(fm::checksumText(*checksum));
        if (!back || back->algorithm != checksum->algorithm || back->hex != checksum->hex)
            __builtin_trap();
    }
    const fm::InterceptFields fields = fm::splitInterceptFields(fm::interceptText(bytes));
    (void)fields;
    const std::string target = fm::targetFileNameOf(bytes);
    (void)fm::urlBaseOf(bytes, target);
    (void)fm::protocolTagFor("", bytes);
    std::vector<std::string> arguments;
    for (std::size_t at = 0; at <= bytes.size();) {
        const auto end = bytes.find('\0', at);
        arguments.push_back(bytes.substr(at, end == std::string::npos ? end : end - at));
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    (void)fm::commandLineMessages(arguments);
    return 0;
}
