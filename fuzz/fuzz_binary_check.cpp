// The binary-check block and the decision on a HEAD reply: any block contents and any
// header lines are read without a crash; a field never runs past its 1025 bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "intercept/binary_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<unsigned char> block(fm::kBinaryCheckBlockSize, 0);
    for (std::size_t i = 0; i < size && i < block.size(); ++i)
        block[i] = data[i];
    for (int index = 0; index < 3; ++index)
        if (fm::binaryCheckField(block.data(), index).size() > fm::kBinaryCheckFieldSize)
            std::abort();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    fm::HeadReply reply;
    reply.status = size > 0 ? data[0] * 3 : 0;
    for (std::size_t at = 0; at < bytes.size();) {
        const auto end = bytes.find('\n', at);
        reply.headerLines.push_back(bytes.substr(at, end == std::string::npos ? end : end - at));
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    (void)fm::decideFromHead(reply);
    (void)fm::decideWithoutRequest(bytes);
    return 0;
}
