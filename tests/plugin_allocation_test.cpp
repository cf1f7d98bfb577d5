// Nothing in the CLAP or the VST3 plugin's process call allocates: with
// parameter changes at sample offsets, a latency change that asks the host
// for a restart, and the meters written back (in VST3, a program change too,
// its preset's settings written back). An instance of each format holds
// under 64 KiB. The test binary's counting allocation functions, exported so
// that the loaded plugins use them, count.
#include <gtest/gtest.h>

#include <optional>

#include "plugin/parameter_table.h"
#include "plugin/presets.h"
#include "testing/clap_plugin_host.h"
#include "testing/counting_allocator.h"
#include "testing/vst3_plugin_host.h"
#ifdef MORVANE_LV2_PLUGIN
#include "tests/lv2_plugin_host.h"
#endif

namespace {

using namespace morvane;
using morvane::testing::Channels;
using morvane::testing::ParamEvent;

// Passed to activate as the announced maximum and used as the length of both process calls, so
// each call is as long as the plugin was told to expect. The offsets in kChanges must stay below
// it.
constexpr std::uint32_t kFrames = 512;

// Each entry is a frame, a parameter id and a value, sorted by frame. Bypass goes on at 300 and
// off at 301, which leaves a stretch of a single frame between two changes.
const std::vector<ParamEvent> kChanges = {{0, params::kAttack, 120},
                                          {100, params::kRelease, 20},
                                          {200, params::kDelay, 90},
                                          {300, params::kBypass, 1},
                                          {301, params::kBypass, 0}};

TEST(PluginAllocation, TheClapProcessCallAllocatesNothing)
{
    for (const char* id : {"kv.morvane2", "kv.morvane2.mono"}) {
        SCOPED_TRACE(id);
        const long beforeCreation = morvane::testing::allocationCount();
        morvane::testing::ClapInstance plugin(id);
        ASSERT_GT(morvane::testing::allocationCount(), beforeCreation);  // the count sees the plugin's instance
        const long beforeActivation = morvane::testing::allocationCount();
        ASSERT_TRUE(plugin.activate(44100, kFrames));
        EXPECT_EQ(morvane::testing::allocationCount(), beforeActivation);  // the engine lives in the instance
        const int channels = std::string(id) == "kv.morvane2" ? 2 : 1;
        Channels audio = morvane::testing::drumChannels(channels, int(kFrames));
        float* buffers[2] = {audio[0].data(), audio.back().data()};
        clap_audio_buffer_t io{buffers, nullptr, std::uint32_t(channels), 0, 0};
        const morvane::testing::EventList changes(kChanges);
        const morvane::testing::EventList none({});
        clap_output_events_t sink{nullptr,
                                  [](const clap_output_events_t*, const clap_event_header_t*) { return true; }};
        clap_process_t call{-1, kFrames, nullptr, &io, &io, 1, 1, changes.list(), &sink};
        const long before = morvane::testing::allocationCount();
        EXPECT_EQ(plugin.plugin()->process(plugin.plugin(), &call), CLAP_PROCESS_CONTINUE);
        call.in_events = none.list();
        EXPECT_EQ(plugin.plugin()->process(plugin.plugin(), &call), CLAP_PROCESS_CONTINUE);
        EXPECT_EQ(morvane::testing::allocationCount(), before);
        EXPECT_EQ(plugin.record.restartRequests, 1);
    }
}

TEST(PluginAllocation, TheVst3ProcessCallAllocatesNothing)
{
    const v3_tuid stereo = V3_ID(0xBB60527B, 0x1E5A43B3, 0x88955ACC, 0x6CDC6587);
    const long beforeCreation = morvane::testing::allocationCount();
    morvane::testing::Vst3Instance plugin(stereo, 2);
    ASSERT_GT(morvane::testing::allocationCount(), beforeCreation);  // the count sees the plugin's instance
    const long beforeActivation = morvane::testing::allocationCount();
    ASSERT_TRUE(plugin.activate(44100, kFrames));
    EXPECT_EQ(morvane::testing::allocationCount(), beforeActivation);  // the engine lives in the instance
    Channels audio = morvane::testing::drumChannels(2, int(kFrames));
    float* buffers[2] = {audio[0].data(), audio[1].data()};
    v3_audio_bus_buffers io{2, 0, {buffers}};
    morvane::testing::ParamChanges changes;
    for (const ParamEvent& e : kChanges)
        changes.queueFor(e.id).points.emplace_back(std::int32_t(e.frame), plugin.normalised(e.id, e.value));
    changes.queueFor(morvane::plugin::kProgramId)
        .points.emplace_back(50, plugin.normalised(morvane::plugin::kProgramId, 1));
    morvane::testing::ParamChanges sent;
    for (std::uint32_t id = 0; id < morvane::plugin::kParameterIdCount; ++id)
        sent.queueFor(id).points.reserve(4);  // the host's own queues, made before the call
    v3_process_data data = morvane::testing::processData(&io, &io, changes.handle(), sent.handle());
    data.nframes = std::int32_t(kFrames);
    const long before = morvane::testing::allocationCount();
    EXPECT_EQ(v3_cpp_obj(plugin.processor)->process(plugin.processor, &data), V3_OK);
    data.input_params = nullptr;
    EXPECT_EQ(v3_cpp_obj(plugin.processor)->process(plugin.processor, &data), V3_OK);
    EXPECT_EQ(morvane::testing::allocationCount(), before);
    EXPECT_EQ(plugin.handler.latencyRestarts, 0);  // told on the UI thread, not from here
    const double attack = morvane::plugin::kPresets[1].values[params::kAttack];
    EXPECT_EQ(sent.queueFor(params::kAttack).points,
              (std::vector<std::pair<std::int32_t, double>>{{50, plugin.normalised(params::kAttack, attack)}}));
}

// Every byte an instance asks for from its creation to its activation, none
// taken off for what it gives back meanwhile (so at least what it holds),
// with no editor open: each variant of each format under 64 KiB, the
// display's ring and the editor's link included where the format has them.
TEST(PluginAllocation, AnInstanceHoldsUnder64KiB)
{
    constexpr long kLimit = 64 * 1024;
    for (const morvane::plugin::Variant* v : morvane::plugin::kVariants) {
        SCOPED_TRACE(v->clapId);
        // Each module loaded, and its first instance's one-off set-up done, before the count.
        morvane::testing::ClapInstance(v->clapId).activate(44100, kFrames);
        long before = morvane::testing::allocationCount(), bytes = morvane::testing::allocatedBytes();
        std::optional<morvane::testing::ClapInstance> clap;
        clap.emplace(v->clapId);
        ASSERT_TRUE(clap->activate(44100, kFrames));
        EXPECT_GT(morvane::testing::allocationCount(), before);  // the count sees the instance
        EXPECT_LT(morvane::testing::allocatedBytes() - bytes, kLimit) << "CLAP";

        const std::uint32_t* c = v->vst3ClassId;
        const v3_tuid id = V3_ID(c[0], c[1], c[2], c[3]);
        morvane::testing::Vst3Instance(id, v->channels).activate(44100, kFrames);
        before = morvane::testing::allocationCount(), bytes = morvane::testing::allocatedBytes();
        std::optional<morvane::testing::Vst3Instance> vst3;
        vst3.emplace(id, v->channels);
        ASSERT_TRUE(vst3->activate(44100, kFrames));
        EXPECT_GT(morvane::testing::allocationCount(), before);
        EXPECT_LT(morvane::testing::allocatedBytes() - bytes, kLimit) << "VST3";

#ifdef MORVANE_LV2_PLUGIN
        morvane::testing::PluginInstance(*v, 44100);
        before = morvane::testing::allocationCount(), bytes = morvane::testing::allocatedBytes();
        std::optional<morvane::testing::PluginInstance> lv2;
        lv2.emplace(*v, 44100);  // activated
        EXPECT_GT(morvane::testing::allocationCount(), before);
        EXPECT_LT(morvane::testing::allocatedBytes() - bytes, kLimit) << "LV2";
#endif
    }
}

}  // namespace
