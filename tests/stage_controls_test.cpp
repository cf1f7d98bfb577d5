// The plugins' own controls as a producer sets them: each typed as its text
// sets the engine's stage its scale names (the quantities from the scales'
// formulas), and the processor then gives what the engine gives with that
// stage, bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "engine/gliding_engine.h"
#include "plugin/parameter_texts.h"
#include "plugin/plugin_processor.h"
#include "plugin/stage_controls.h"
#include "testing/bit_compare.h"
#include "testing/parameter_bytes.h"
#include "testing/plugin_reference.h"

namespace {

namespace engine = morvane::engine;
namespace params = morvane::params;
namespace plugin = morvane::plugin;
namespace mt = morvane::testing;
using engine::Stages;
using engine::StereoMode;

constexpr int kRate = 48000;
constexpr int kFrames = 9000;

// The engine's default stages, but for the ceiling's level, which is the
// Ceiling level control's default, "-1.0 dB", while the ceiling is off.
const Stages kControlDefaults = [] {
    Stages s;
    s.ceilingDb = -1.0;
    return s;
}();

struct Typed {
    int param;
    const char* text;
};

// The engine's own output with `stages`, the machine's bytes `bytes`, over
// planar `in`, in the processor's calls.
mt::Channels engineOutput(const mt::Channels& in, const params::ParameterBytes& bytes, const Stages& stages)
{
    engine::GlidingEngine e(int(in.size()));
    e.prepareRate(kRate);
    params::ParameterBlock all;
    std::copy(bytes.begin(), bytes.end(), all.bytes);
    e.setTargets(all);
    e.setStages(stages);
    std::vector<float> x = in.size() == 1 ? in[0] : mt::interleave(in[0], in[1]);
    const int width = int(in.size());
    for (int done = 0; done < kFrames; done += int(plugin::kCallFrames))
        e.process(x.data() + width * done, std::min(int(plugin::kCallFrames), kFrames - done));
    if (width == 1) return {x};
    mt::Channels out(2, std::vector<float>(kFrames));
    for (int i = 0; i < kFrames; ++i) {
        out[0][i] = x[2 * i];
        out[1][i] = x[2 * i + 1];
    }
    return out;
}

TEST(StageControls, TypedTextsSetTheStagesTheyName)
{
    const struct {
        const char* what;
        std::vector<Typed> typed;
        std::function<void(Stages&)> expected;
    } cases[] = {
        {"mix", {{plugin::kMix, "35 %"}}, [](Stages& s) { s.mix = 0.35; }},
        {"dry", {{plugin::kMix, "0%"}}, [](Stages& s) { s.mix = 0.0; }},
        {"ceiling",
         {{plugin::kCeiling, "On"}, {plugin::kCeilingLevel, "-6 dB"}},
         [](Stages& s) {
             s.ceilingOn = true;
             s.ceilingDb = -6.0;
         }},
        {"unlinked", {{plugin::kStereoMode, "unlinked"}}, [](Stages& s) { s.stereoMode = StereoMode::kUnlinked; }},
        {"mid/side", {{plugin::kStereoMode, "Mid/Side"}}, [](Stages& s) { s.stereoMode = StereoMode::kMidSide; }},
        // 150 Hz is nearest step 57 of 20 Hz x 100^((v - 1) / 127); 8 kHz
        // step 95 of 500 Hz x 40^(v / 127).
        {"detector filter",
         {{plugin::kDetectorHighPass, "150 Hz"}, {plugin::kDetectorLowPass, "8000hz"}},
         [](Stages& s) {
             s.detectorHighPassHz = 20.0 * std::pow(100.0, 56.0 / 127.0);
             s.detectorLowPassHz = 500.0 * std::pow(40.0, 95.0 / 127.0);
         }},
        {"detector filter at its open ends",
         {{plugin::kDetectorHighPass, "Off"}, {plugin::kDetectorLowPass, "off"}},
         [](Stages&) {}},
        {"detector listen", {{plugin::kDetectorListen, "On"}}, [](Stages& s) { s.detectorListen = true; }},
        {"delta listen", {{plugin::kDeltaListen, "on"}}, [](Stages& s) { s.deltaListen = true; }},
    };
    const params::ParameterBytes& bytes = mt::kShapingBytes;
    for (const auto& c : cases)
        for (int channels : {1, 2}) {
            SCOPED_TRACE(::testing::Message() << c.what << ", " << channels << " channels");
            mt::HostControls host(bytes);
            for (const Typed& t : c.typed) {
                const std::optional<double> value = plugin::parameterValueOf(t.param, t.text);
                ASSERT_TRUE(value) << t.text;
                host.values[t.param] = float(*value);
            }
            Stages expected = kControlDefaults;
            c.expected(expected);
            const Stages set = plugin::stagesOf(host.controls);
            EXPECT_EQ(set.mix, expected.mix);
            EXPECT_EQ(set.ceilingOn, expected.ceilingOn);
            EXPECT_DOUBLE_EQ(set.ceilingDb, expected.ceilingDb);
            EXPECT_EQ(set.stereoMode, expected.stereoMode);
            EXPECT_NEAR(set.detectorHighPassHz, expected.detectorHighPassHz, 1e-9);
            EXPECT_NEAR(set.detectorLowPassHz, expected.detectorLowPassHz, 1e-9);
            EXPECT_EQ(set.detectorListen, expected.detectorListen);
            EXPECT_EQ(set.deltaListen, expected.deltaListen);

            const mt::Channels in = mt::drumChannels(channels, kFrames);
            plugin::PluginProcessor processor(channels, kRate);
            processor.activate();
            processor.applyControls(host.controls);
            mt::Channels out = in;
            const float* from[2] = {in[0].data(), in[channels - 1].data()};
            float* to[2] = {out[0].data(), out[channels - 1].data()};
            processor.run(from, to, kFrames);
            EXPECT_TRUE(mt::sameBits(out, engineOutput(in, bytes, set)));
        }
}

// The controls at their defaults, or unconnected, are the engine's default
// stages: the machine's sound.
TEST(StageControls, TheirDefaultsAreTheEnginesDefaultStages)
{
    const float* const none[plugin::kPluginParameterCount] = {};
    EXPECT_EQ(plugin::stagesOf(none), kControlDefaults);
    const mt::HostControls host(mt::kDefaultBytes);
    EXPECT_EQ(plugin::stagesOf(host.controls), kControlDefaults);
}

}  // namespace
