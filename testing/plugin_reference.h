// What a plugin's output must be, for the tests' own plugin hosts: the
// machine in the in-process host, called at the frames where the host's
// calls begin and where a parameter's byte changes, each change applied at
// its frame, only the bytes that changed.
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
// calls: cut at every call's start and at the frame of every event that
// changes a parameter's byte (events in time order, machine parameters only).
struct Call {
    std::uint32_t frames;
    std::vector<ParamEvent> events;
};

inline Channels machineOutput(int channels, int rate, const Channels& in, const std::vector<Call>& calls)
{
    host::InProcessHost machine(rate);
    params::ParameterBytes current = kDefaultBytes;
    params::ParameterBytes changes = kNoChanges;
    machine.start(current);
    std::vector<float> x = channels == 1 ? in[0] : interleave(in[0], in[1]);
    std::size_t at = 0;
    std::uint32_t done = 0;
    auto runTo = [&](std::uint32_t until) {
        if (changes != kNoChanges) machine.applyAll(changes);
        changes = kNoChanges;
        if (until > done) machine.process(channels, x.data() + channels * (at + done), std::int32_t(until - done));
        done = std::max(done, until);
    };
    for (const Call& call : calls) {
        done = 0;
        for (const ParamEvent& e : call.events) {
            if (e.id >= std::uint32_t(params::kParameterCount)) continue;
            const host::ParameterInfo& info = *GetInfo()->parameters[e.id];
            const auto byte = std::uint8_t(std::clamp<long>(std::lround(e.value), info.minimum, info.maximum));
            if (byte == current[e.id]) continue;
            runTo(std::min(e.frame, call.frames));
            changes[e.id] = current[e.id] = byte;
        }
        runTo(call.frames);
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
