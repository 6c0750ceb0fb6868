// Tray-channel frames: the frames found do not depend on how the stream was cut into
// pieces, each frame encodes back to the bytes it came from, and nothing over the payload
// limit gets through.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "intercept/tray_channel_protocol.h"

namespace {
void check(bool ok) {
    if (!ok)
        std::abort();
}
struct Decoded {
    std::vector<fm::TrayFrame> frames;
    bool malformed = false;
};
Decoded decode(const std::string& stream, std::size_t piece) {
    fm::TrayFrameDecoder decoder(4096);
    Decoded out;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
        decoder.feed(std::string_view(stream).substr(at, piece));
        for (;;) {
            fm::TrayFrame frame;
            const auto r = decoder.next(frame);
            if (r == fm::TrayFrameDecoder::Result::NeedMore)
                break;
            if (r == fm::TrayFrameDecoder::Result::Malformed) {
                out.malformed = true;
                return out;
            }
            check(frame.payload.size() <= 4096);
            out.frames.push_back(frame);
        }
    }
    return out;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::size_t piece = 1 + data[0] % 16;
    const std::string stream(reinterpret_cast<const char*>(data) + 1, size - 1);
    const Decoded whole = decode(stream, stream.size() + 1);
    const Decoded pieces = decode(stream, piece);
    check(whole.malformed == pieces.malformed);
    check(whole.frames == pieces.frames);
    std::string again;
    for (const auto& f : whole.frames) {
        again += fm::encodeTrayFrame(f.message, f.payload);
        (void)fm::isWellFormedTrayRequest(f);
        // A second start's argument list survives the way back.
        if (const auto args = fm::decodeArgumentList(f.payload))
            check(fm::encodeArgumentList(*args) == f.payload);
    }
    check(stream.compare(0, again.size(), again) == 0);
    return 0;
}
