// Figures of the tray channel's frame decoder: a 1 MiB intercept request read
// in socket-sized chunks, a burst of small caption queries, and a frame that
// trickles in byte by byte (the decoder must stay linear).
//
//   build/bench/tray_channel_bench
//
// Target: well above 100 MiB/s for large frames; a request is never the
// program's bottleneck.

#include <benchmark/benchmark.h>

#include <string>

#include "intercept/tray_channel_protocol.h"

namespace {

void decodeInChunks(benchmark::State& state, const std::string& stream, std::size_t chunk) {
    for (auto _ : state) {
        fm::TrayFrameDecoder decoder;
        fm::TrayFrame frame;
        std::size_t frames = 0;
        for (std::size_t at = 0; at < stream.size(); at += chunk) {
            decoder.feed(std::string_view(stream).substr(at, chunk));
            while (decoder.next(frame) == fm::TrayFrameDecoder::Result::Frame)
                ++frames;
        }
        benchmark::DoNotOptimize(frames);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}

void BM_LargeFrame16KiBChunks(benchmark::State& state) {
    const std::string stream = fm::encodeTrayFrame(fm::TrayMessage::InterceptRequest,
                                                   std::string(fm::kMaxTrayPayload, 'u'));
    decodeInChunks(state, stream, 16384);
}
BENCHMARK(BM_LargeFrame16KiBChunks);

void BM_ThousandCaptionQueries(benchmark::State& state) {
    std::string stream;
    for (int i = 0; i < 1000; ++i)
        stream += fm::encodeTrayFrame(fm::TrayMessage::CaptionQuery, "");
    decodeInChunks(state, stream, stream.size());
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_ThousandCaptionQueries);

void BM_64KiBFrameByteByByte(benchmark::State& state) {
    const std::string stream =
        fm::encodeTrayFrame(fm::TrayMessage::InterceptRequest, std::string(65536, 'u'));
    decodeInChunks(state, stream, 1);
}
BENCHMARK(BM_64KiBFrameByteByByte);

}  // namespace

BENCHMARK_MAIN();
