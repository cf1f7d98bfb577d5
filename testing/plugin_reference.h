// What a plugin's output must be, for the tests' own plugin hosts: the
// machine in the in-process host, called at the frames where the host's
// calls begin and its parameter changes fall, each change applied at its
// frame, only the bytes that changed.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "host/in_process_host.h"
#include "host/machine_info.h"
#include "testing/parameter_bytes.h"
#include "testing/test_signals.h"

namespace morvane::testing {

using Channels = std::vector<std::vector<float>>;

// A parameter change at a frame of a host call, in the parameter's own
// units (the byte, or a value that rounds to it).
struct ParamEvent {
    std::uint32_t frame;
    std::uint32_t id;
    double value;
};

inline Channels drumChannels(int channels, int frames)
{
    Channels in{drumLike(frames)};
    if (channels == 2) in.push_back(drumLike(frames, 7000, 3));
    return in;
}

// The host's calls and the parameter events within them, as the machine's
// calls: cut at every call's start and every event's frame.
struct Call {
    std::uint32_t frames;
    std::vector<ParamEvent> events;
};

inline Channels machineOutput(int channels, int rate, const Channels& in, const std::vector<Call>& calls)
{
    host::InProcessHost machine(rate);
    params::ParameterBytes current = kDefaultBytes;
    machine.start(current);
    std::vector<float> x = channels == 1 ? in[0] : interleave(in[0], in[1]);
    std::size_t at = 0;
    for (const Call& call : calls) {
        std::uint32_t done = 0;
        std::size_t next = 0;
        do {
            params::ParameterBytes changes = kNoChanges;
            bool changed = false;
            for (; next < call.events.size() && (call.events[next].frame <= done || done >= call.frames); ++next) {
                const auto& e = call.events[next];
                const host::ParameterInfo& info = *GetInfo()->parameters[e.id];
                const auto byte = std::uint8_t(std::clamp<long>(std::lround(e.value), info.minimum, info.maximum));
                if (byte != current[e.id]) changes[e.id] = current[e.id] = byte, changed = true;
            }
            if (changed) machine.applyAll(changes);
            const std::uint32_t until = next < call.events.size() ? std::min(call.frames, call.events[next].frame) : call.frames;
            if (until > done) machine.process(channels, x.data() + channels * (at + done), std::int32_t(until - done));
            done = until;
        } while (done < call.frames || next < call.events.size());
        at += call.frames;
    }
    Channels out(std::size_t(channels), std::vector<float>(in[0].size()));
    for (std::size_t i = 0; i < in[0].size(); ++i)
        for (int ch = 0; ch < channels; ++ch) out[ch][i] = x[i * channels + ch];
    return out;
}

// Calls of `frames` over `length` frames, the last one shorter, with
// `events` at the absolute frames they name.
inline std::vector<Call> callsOf(std::uint32_t frames, std::uint32_t length, const std::vector<ParamEvent>& events)
{
    std::vector<Call> calls;
    for (std::uint32_t at = 0; at < length; at += frames) {
        Call call{std::min(frames, length - at), {}};
        for (const ParamEvent& e : events)
            if (e.frame >= at && e.frame < at + call.frames) call.events.push_back({e.frame - at, e.id, e.value});
        calls.push_back(call);
    }
    return calls;
}

}  // namespace morvane::testing
