/*
 * Checks both buses before handing out any pointers, so a caller gets either complete audio or
 * none. Without audio, the caller can still clear whatever output buffers exist.
 */
#include "plugin/call_audio.h"

#include <algorithm>

namespace morvane::plugin {

namespace {

bool carries(const HostBus& bus, int channels)
{
    // The pointer array is tested before its entries are read. Extra channels are accepted and
    // ignored.
    if (bus.channels < channels || !bus.buffers) return false;
    for (int ch = 0; ch < channels; ++ch)
        if (!bus.buffers[ch]) return false;
    return true;
}

}  // namespace

std::optional<CallAudio> callAudio(int channels, std::uint32_t frames, const HostBus& in, const HostBus& out)
{
    // `channels` may be at most 2, the size of the arrays filled below.
    if (frames == 0 || !carries(in, channels) || !carries(out, channels)) return std::nullopt;
    CallAudio audio;
    for (int ch = 0; ch < channels; ++ch) {
        audio.in[ch] = in.buffers[ch];
        audio.out[ch] = out.buffers[ch];
    }
    return audio;
}

std::uint64_t silentOutputs(const CallAudio& audio, int channels, std::uint32_t frames)
{
    std::uint64_t silent = 0;
    // Negative zero counts as silent; NaN does not.
    for (int ch = 0; ch < channels; ++ch)
        if (std::all_of(audio.out[ch], audio.out[ch] + frames, [](float x) { return x == 0.0f; }))
            silent |= std::uint64_t(1) << ch;
    return silent;
}

void silenceOutputs(std::uint32_t frames, const HostBus& out)
{
    if (!out.buffers) return;
    for (std::int64_t ch = 0; ch < out.channels; ++ch)
        if (out.buffers[ch]) std::fill_n(out.buffers[ch], frames, 0.0f);
}

}  // namespace morvane::plugin
