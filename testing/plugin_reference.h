// What a plugin's output must be, for the tests' own plugin hosts: the
// plugins' processor called at the frames where the host's calls begin and
// where a control changes, each change handed over at its frame; and, while
// no control moves, the machine's own output.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "host/in_process_host.h"
#include "host/machine_info.h"
#include "plugin/control_bytes.h"
#include "plugin/plugin_processor.h"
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

// What a plugin's editor told its host of an edit: a gesture's begin or
// end, or a value (in the format's own units: plain for CLAP, normalised for
// VST3), for the parameter `id`.
struct HostEdit {
    enum Kind : std::uint8_t { kBegin, kValue, kEnd } kind;
    std::uint32_t id;
    double value;
};

inline Channels drumChannels(int channels, int frames)
{
    Channels in{drumLike(frames)};
    if (channels == 2) in.push_back(drumLike(frames, 7000, 3));
    return in;
}

// The host's calls and the parameter events within them, as the plugins'
// processor takes them: cut at every call's start and at the frame of every
// event that changes what the engine hears (events in time order, by the
// parameters' host IDs; the meters' and the program's are not the engine's).
struct Call {
    std::uint32_t frames;
    std::vector<ParamEvent> events;
};

inline Channels processorOutput(int channels, int rate, const Channels& in, const std::vector<Call>& calls)
{
    plugin::PluginProcessor processor(channels, rate);
    processor.activate();
    HostControls host(kDefaultBytes);
    float(&values)[plugin::kPluginParameterCount] = host.values;
    const float* const(&controls)[plugin::kPluginParameterCount] = host.controls;
    Channels out = in;
    std::size_t at = 0;
    std::uint32_t done = 0;
    auto runTo = [&](std::uint32_t until) {
        processor.applyControls(controls);
        if (until <= done) return;
        const float* from[2] = {in[0].data() + at + done, in[channels - 1].data() + at + done};
        float* to[2] = {out[0].data() + at + done, out[channels - 1].data() + at + done};
        processor.run(from, to, until - done);
        done = until;
    };
    for (const Call& call : calls) {
        done = 0;
        for (const ParamEvent& e : call.events) {
            const int param = plugin::parameterOfId(e.id);
            if (param < 0 || !plugin::changesControl(param, values[param], float(e.value))) continue;
            runTo(std::min(e.frame, call.frames));
            values[param] = float(e.value);
        }
        runTo(call.frames);
        at += call.frames;
    }
    return out;
}

// The machine in the in-process host at fixed settings, called in calls of
// `frames` as a host calls a plugin: what the plugins' output must be while
// no control moves.
inline Channels machineOutput(int channels, int rate, const Channels& in, const params::ParameterBytes& bytes,
                              std::uint32_t frames)
{
    host::InProcessHost machine(rate);
    machine.start(bytes);
    std::vector<float> x = channels == 1 ? in[0] : interleave(in[0], in[1]);
    for (std::size_t done = 0; done < in[0].size(); done += frames)
        machine.process(channels, x.data() + channels * done,
                        std::int32_t(std::min<std::size_t>(frames, in[0].size() - done)));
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

// The automation the test hosts play over 30000 frames, in the host call
// sizes they try (1 frame to the announced maximum of 4096): changes at the
// start, two at one frame, values between bytes and beyond the range.
inline const std::vector<ParamEvent> kAutomation = {
    // In time order; the plugins' own controls by their IDs.
    {0, params::kAttack, 110},
    {0, params::kRelease, 30},
    {4001, params::kMasterGain, 70.4},
    {4001, params::kFastAttackSmoothing, 95},
    {5000, plugin::pluginParameter(plugin::kMix).id, 40},
    {8000, plugin::pluginParameter(plugin::kStereoMode).id, 2},
    {9999, params::kAttack, 20},
    {12000, plugin::pluginParameter(plugin::kDetectorHighPass).id, 57},
    {13500, plugin::pluginParameter(plugin::kDetectorLowPass).id, 60},
    {15000, params::kDelay, 40},
    {17000, plugin::pluginParameter(plugin::kCeiling).id, 1},
    {17000, plugin::pluginParameter(plugin::kCeilingLevel).id, 150},
    {19000, plugin::pluginParameter(plugin::kDeltaListen).id, 1},
    {20000, plugin::pluginParameter(plugin::kDeltaListen).id, 0},
    {21037, params::kBypass, 1},
    {23111, params::kBypass, 0},
    {24000, plugin::pluginParameter(plugin::kDetectorListen).id, 1},
    {25500, plugin::pluginParameter(plugin::kDetectorListen).id, 0},
    {26000, params::kReleaseDetectorDecay, 200},
    {27000, plugin::pluginParameter(plugin::kStereoMode).id, 1},
};
inline constexpr std::uint32_t kAutomationFrames = 30000;
inline constexpr std::uint32_t kHostCallSizes[] = {1, 7, 32, 33, 256, 300, 1000, 4096};

// Calls over 20000 frames by a host that announced at most 64: calls of no
// frames (one with a change), and calls far longer than announced.
inline const std::vector<Call> kLongAndEmptyCalls = {{0, {{0, params::kAttack, 120}}},
                                                     {5000, {{17, params::kRelease, 10}}},
                                                     {0, {}},
                                                     {64, {}},
                                                     {14936, {{14000, params::kAttack, 30}}}};

// `in` with a NaN and infinities in it.
inline Channels withNaNAndInfinities(Channels in)
{
    in[0][1000] = std::numeric_limits<float>::quiet_NaN();
    in.back()[3000] = std::numeric_limits<float>::infinity();
    in[0][5000] = -std::numeric_limits<float>::infinity();
    return in;
}

// What 0.9.0 saved for the machine's bytes of `settings` (version 1): the
// plugins' own controls did not exist, and load as their defaults.
template <class Settings>
std::vector<std::uint8_t> releasedState(const Settings& settings)
{
    std::vector<std::uint8_t> blob = {'K', 'V', 'M', '2', 1};
    blob.insert(blob.end(), settings.begin(), settings.begin() + params::kParameterCount);
    return blob;
}

// State blobs no plugin may take, made from a good one of the current
// version: of other lengths, tags and versions, with values out of range or
// off their steps, and garbage.
struct BadState {
    const char* what;
    std::vector<std::uint8_t> blob;
};

inline std::vector<BadState> badStates(const std::vector<std::uint8_t>& good)
{
    auto with = [&](std::size_t at, std::uint8_t byte) {
        std::vector<std::uint8_t> b = good;
        b[at] = byte;
        return b;
    };
    constexpr std::size_t kValuesAt = 7;  // after the tag, the version, the program and the count
    auto withValue = [&](int param, float value) {
        std::vector<std::uint8_t> b = good;
        const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
        for (int i = 0; i < 4; ++i)
            b[kValuesAt + 4 * std::size_t(param) + std::size_t(i)] = std::uint8_t(bits >> (8 * i));
        return b;
    };
    std::vector<std::uint8_t> longer = good;
    longer.push_back(0);
    return {
        {"empty", {}},
        {"short", std::vector<std::uint8_t>(good.begin(), good.end() - 1)},
        {"long", longer},
        {"another tag", with(0, 'X')},
        {"unknown version", with(4, 4)},
        {"version 0", with(4, 0)},
        {"Bypass out of range", withValue(params::kBypass, 2)},
        {"Attack out of range", withValue(params::kAttack, 129)},
        {"Attack between its steps", withValue(params::kAttack, 64.5f)},
        {"Delay 255", withValue(params::kDelay, 255)},
        {"Mix out of range", withValue(plugin::kMix, 101)},
        {"Stereo mode not a number", withValue(plugin::kStereoMode, std::numeric_limits<float>::quiet_NaN())},
        {"garbage", std::vector<std::uint8_t>(4096, 0xA5)},
    };
}

}  // namespace morvane::testing
