// libFuzzer target: the fuzzer's bytes become a plugin host's calls of the
// plugins' processor, every control (the plugins' own too) set to any float
// at all or left unconnected, audio of any value at any rate and call size.
// Checked after every run: a ceiling that is on, and has been for its fades,
// holds every output sample at or under its level, whatever came in; and
// tame input (finite, within +-1000) gives finite output. Any failure aborts,
// which the fuzzer reports as a finding.
//
// Encoding: one byte of rate (an entry of kRates) and one of channels (bit
// 0: stereo), then operations, each one byte (modulo their number) and its
// arguments; bytes past the end read as zero.
//   0 set         1 byte of parameter, 4 bytes of the value's bits
//   1 step        1 byte of parameter, 1 byte: the value (a plain step)
//   2 unconnect   1 byte of parameter: its control reads as the default
//   3 run         2 bytes of frames (0..4095), 1 byte of signal (fillSignal)
//   4 activate
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

#include "fuzz_input.h"
#include "plugin/control_bytes.h"
#include "plugin/plugin_processor.h"
#include "plugin/stage_controls.h"

namespace {

using namespace morvane;
using fuzzing::ByteReader;

constexpr std::int32_t kRates[] = {44100, 48000, 8000, 22050, 96000, 192000, 384000, 11025};
// The ceiling's switch fades over 5 ms and its level glides over 20 ms.
constexpr double kCeilingSettlesMs = 30.0;
constexpr float kTameLimit = 1000.0f;

[[noreturn]] void fail(const char* what, double value)
{
    std::fprintf(stderr, "plugin fuzzer: %s (%g)\n", what, value);
    std::abort();
}

struct Host {
    explicit Host(ByteReader& in)
        : rate(kRates[in.byte() % std::size(kRates)]), channels(in.byte() % 2 + 1), processor(channels, rate)
    {
        for (int i = 0; i < plugin::kPluginParameterCount; ++i) {
            values[i] = float(plugin::pluginParameter(i).facts.defaultValue);
            controls[i] = &values[i];
        }
        activate();
    }

    void activate()
    {
        processor.activate();
        tame = true;
        steadyFrames = 0;
    }

    int param(ByteReader& in) { return in.byte() % plugin::kPluginParameterCount; }

    void set(int p, float value)
    {
        values[p] = value;
        controls[p] = &values[p];
    }

    std::uint8_t byteOf(int p) const { return plugin::controlByte(controls[p], plugin::pluginParameter(p).facts); }

    // The ceiling's switch, its level and bypass as they stand now.
    std::uint32_t ceilingSettings() const
    {
        return std::uint32_t(byteOf(plugin::kCeiling)) | std::uint32_t(byteOf(plugin::kCeilingLevel)) << 8 |
               std::uint32_t(byteOf(params::kBypass)) << 16;
    }

    void run(ByteReader& in)
    {
        const std::uint32_t frames = in.word(2) % 4096;
        std::vector<float> x(std::size_t(frames) * std::size_t(channels));
        fuzzing::fillSignal(x, in.byte(), in);
        for (float v : x) tame = tame && std::fabs(v) <= kTameLimit;
        std::vector<std::vector<float>> planar(static_cast<std::size_t>(channels), std::vector<float>(frames));
        for (std::uint32_t i = 0; i < frames; ++i)
            for (int c = 0; c < channels; ++c)
                planar[std::size_t(c)][i] = x[i * std::size_t(channels) + std::size_t(c)];

        const std::uint32_t settings = ceilingSettings();
        if (settings != lastCeilingSettings) steadyFrames = 0;
        lastCeilingSettings = settings;
        const bool ceilingHolds = byteOf(plugin::kCeiling) == 1 && byteOf(params::kBypass) == 0 &&
                                  steadyFrames >= kCeilingSettlesMs / 1000.0 * rate;
        const double ceiling =
            std::pow(10.0, plugin::stageQuantity(plugin::Scale::kCeilingDecibels, byteOf(plugin::kCeilingLevel)) / 20);

        processor.applyControls(controls);
        float* buffers[2] = {planar[0].data(), planar[std::size_t(channels) - 1].data()};
        processor.run(buffers, buffers, frames);
        processor.publishMeters();
        steadyFrames += frames;

        for (const std::vector<float>& channel : planar)
            for (float y : channel) {
                if (ceilingHolds && !(std::fabs(y) <= ceiling * (1 + 1e-6))) fail("output beyond the ceiling", y);
                if (tame && !std::isfinite(y)) fail("tame input gave output that is not finite", y);
            }
    }

    void step(ByteReader& in)
    {
        switch (in.byte() % 5) {
        case 0: {
            const int p = param(in);
            const std::uint32_t bits = in.word(4);
            float value;
            std::memcpy(&value, &bits, sizeof value);
            set(p, value);
            break;
        }
        case 1: {
            const int p = param(in);
            set(p, float(in.byte()));
            break;
        }
        case 2: controls[param(in)] = nullptr; break;
        case 3: run(in); break;
        case 4: activate(); break;
        }
    }

    std::int32_t rate;
    int channels;
    plugin::PluginProcessor processor;
    float values[plugin::kPluginParameterCount];
    const float* controls[plugin::kPluginParameterCount];
    bool tame = true;
    double steadyFrames = 0;
    std::uint32_t lastCeilingSettings = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ByteReader in(data, size);
    auto host = std::make_unique<Host>(in);
    for (int operations = 0; !in.empty() && operations < 64; ++operations) host->step(in);
    return 0;
}
