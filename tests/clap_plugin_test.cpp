// The CLAP plugin as a host loads it: its two plugins and their parameters,
// value texts both ways, the latency and its change, output equal to the
// machine's called at the same frames whatever the host's calls and
// parameter events, state saved and restored (and bad state refused), and
// calls of no frames, longer than announced, or of NaN and infinite audio.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "host/in_process_host.h"
#include "host/machine_info.h"
#include "plugin/parameter_ids.h"
#include "testing/bit_compare.h"
#include "testing/clap_plugin_host.h"
#include "testing/parameter_bytes.h"
#include "testing/plugin_reference.h"
#include "testing/test_signals.h"

namespace {

using namespace morvane;
using morvane::testing::Call;
using morvane::testing::callsOf;
using morvane::testing::Channels;
using morvane::testing::ClapInstance;
using morvane::testing::drumChannels;
using morvane::testing::machineOutput;
using morvane::testing::ParamEvent;

struct Variant {
    const char* id;
    const char* name;
    int channels;
};

constexpr Variant kStereo = {"kv.morvane2", "kv morvane2", 2};
constexpr Variant kMono = {"kv.morvane2.mono", "kv morvane2 (mono)", 1};
constexpr const Variant* kVariants[] = {&kStereo, &kMono};

const host::ParameterInfo& infoOf(int param) { return *GetInfo()->parameters[param]; }

TEST(ClapPlugin, OffersTheStereoAndTheMonoPlugin)
{
    const clap_plugin_factory_t& factory = morvane::testing::clapFactory();
    ASSERT_EQ(factory.get_plugin_count(&factory), 2u);
    for (std::uint32_t i = 0; i < 2; ++i) {
        const clap_plugin_descriptor_t* d = factory.get_plugin_descriptor(&factory, i);
        ASSERT_NE(d, nullptr);
        EXPECT_STREQ(d->id, kVariants[i]->id);
        EXPECT_STREQ(d->name, kVariants[i]->name);
        EXPECT_STREQ(d->version, MORVANE_VERSION);
        EXPECT_STREQ(d->vendor, GetInfo()->author);
        std::vector<std::string> features;
        for (const char* const* f = d->features; *f; ++f) features.emplace_back(*f);
        EXPECT_EQ(features, (std::vector<std::string>{"audio-effect", "transient-shaper", i == 0 ? "stereo" : "mono"}));
    }
    EXPECT_EQ(factory.get_plugin_descriptor(&factory, 2), nullptr);
    clap_host_t host{CLAP_VERSION_INIT,
                     nullptr,
                     "",
                     "",
                     "",
                     "",
                     [](const clap_host_t*, const char*) -> const void* { return nullptr; },
                     [](const clap_host_t*) {},
                     [](const clap_host_t*) {},
                     [](const clap_host_t*) {}};
    EXPECT_EQ(factory.create_plugin(&factory, &host, "kv.morvane2.surround"), nullptr);
}

TEST(ClapPlugin, HasOneMainPortEachWayOfItsChannels)
{
    for (const Variant* v : kVariants) {
        SCOPED_TRACE(v->id);
        ClapInstance plugin(v->id);
        for (bool input : {true, false}) {
            ASSERT_EQ(plugin.ports->count(plugin.plugin(), input), 1u);
            clap_audio_port_info_t info{};
            ASSERT_TRUE(plugin.ports->get(plugin.plugin(), 0, input, &info));
            EXPECT_EQ(info.channel_count, std::uint32_t(v->channels));
            EXPECT_STREQ(info.port_type, v->channels == 2 ? CLAP_PORT_STEREO : CLAP_PORT_MONO);
            EXPECT_EQ(info.flags & CLAP_AUDIO_PORT_IS_MAIN, std::uint32_t(CLAP_AUDIO_PORT_IS_MAIN));
            EXPECT_FALSE(plugin.ports->get(plugin.plugin(), 1, input, &info));
        }
    }
}

// The machine's eleven parameters in its order, by their descriptions,
// stepped, with its ranges and defaults; Bypass the host's bypass, and the
// only one; then the two read-only meters.
TEST(ClapPlugin, ParametersAreTheMachinesThenTheMeters)
{
    ClapInstance plugin(kStereo.id);
    const clap_plugin_t* p = plugin.plugin();
    ASSERT_EQ(plugin.params->count(p), plugin::kParameterIdCount);
    for (int i = 0; i < params::kParameterCount; ++i) {
        SCOPED_TRACE(infoOf(i).name);
        clap_param_info_t info{};
        ASSERT_TRUE(plugin.params->get_info(p, std::uint32_t(i), &info));
        EXPECT_EQ(info.id, plugin::kMachineParameterIds[i]);
        EXPECT_STREQ(info.name, infoOf(i).description);
        EXPECT_EQ(info.min_value, infoOf(i).minimum);
        EXPECT_EQ(info.max_value, infoOf(i).maximum);
        EXPECT_EQ(info.default_value, infoOf(i).defaultValue);
        EXPECT_EQ(plugin.value(info.id), infoOf(i).defaultValue);
        EXPECT_TRUE(info.flags & CLAP_PARAM_IS_STEPPED);
        EXPECT_TRUE(info.flags & CLAP_PARAM_IS_AUTOMATABLE);
        EXPECT_EQ(bool(info.flags & CLAP_PARAM_IS_BYPASS), i == params::kBypass);
        EXPECT_FALSE(info.flags & CLAP_PARAM_IS_READONLY);
    }
    const struct {
        clap_id id;
        const char* name;
        double min, max;
    } meters[] = {{plugin::kLiftId, "Lift", 0, 24}, {plugin::kCutId, "Cut", -48, 0}};
    for (std::uint32_t k = 0; k < 2; ++k) {
        clap_param_info_t info{};
        ASSERT_TRUE(plugin.params->get_info(p, params::kParameterCount + k, &info));
        EXPECT_EQ(info.id, meters[k].id);
        EXPECT_STREQ(info.name, meters[k].name);
        EXPECT_EQ(info.min_value, meters[k].min);
        EXPECT_EQ(info.max_value, meters[k].max);
        EXPECT_EQ(info.flags, std::uint32_t(CLAP_PARAM_IS_READONLY));
    }
    clap_param_info_t none{};
    EXPECT_FALSE(plugin.params->get_info(p, plugin::kParameterIdCount, &none));
}

std::string textOf(ClapInstance& plugin, clap_id id, double value)
{
    char text[256] = "unwritten";
    EXPECT_TRUE(plugin.params->value_to_text(plugin.plugin(), id, value, text, sizeof text));
    return text;
}

// Every value's text is the machine's own where it has one, and reads back
// as a value of that text; what a user types is read as the value of the
// nearest text.
TEST(ClapPlugin, ValueTextsGoBothWays)
{
    ClapInstance plugin(kMono.id);
    host::InProcessHost machine(44100);
    for (int i = 0; i < params::kParameterCount; ++i)
        for (std::int32_t v = infoOf(i).minimum; v <= infoOf(i).maximum; ++v) {
            SCOPED_TRACE(::testing::Message() << infoOf(i).name << " " << v);
            const std::string text = textOf(plugin, plugin::kMachineParameterIds[i], v);
            if (const char* own = machine.valueText(i, v)) {
                EXPECT_EQ(text, own);
            }
            // Neighbouring values may share a text (TC2a 0 and 1 are both
            // "0.10"): the text reads back as a value of that text.
            double back = -1;
            ASSERT_TRUE(
                plugin.params->text_to_value(plugin.plugin(), plugin::kMachineParameterIds[i], text.c_str(), &back));
            EXPECT_EQ(textOf(plugin, plugin::kMachineParameterIds[i], back), text);
            EXPECT_LE(std::fabs(back - v), 4);
        }
    EXPECT_EQ(textOf(plugin, params::kMasterGain, 68), "+1.50 dB");
    EXPECT_EQ(textOf(plugin, params::kMasterGain, 0), "-24.00 dB");
    EXPECT_EQ(textOf(plugin, params::kBypass, 1), "On");
    EXPECT_EQ(textOf(plugin, params::kDelay, 27.4), "109");  // the value rounds to its byte
    const struct {
        int param;
        const char* typed;
        double value;
    } typed[] = {
        {params::kMasterGain, " +1.5 dB ", 68},
        {params::kMasterGain, "3", 72},
        {params::kBypass, "on", 1},
        {params::kBypass, "OFF", 0},
        {params::kDelay, "110", 27},
        {params::kDelay, "100000", 128},
    };
    for (const auto& t : typed) {
        double value = -1;
        EXPECT_TRUE(plugin.params->text_to_value(plugin.plugin(), t.param, t.typed, &value)) << t.typed;
        EXPECT_EQ(value, t.value) << t.typed;
    }
    double untouched = -1;
    EXPECT_FALSE(plugin.params->text_to_value(plugin.plugin(), params::kAttack, "loud", &untouched));
    EXPECT_FALSE(plugin.params->text_to_value(plugin.plugin(), plugin::kLiftId, "3", &untouched));
    EXPECT_EQ(untouched, -1);
}

// Reported at activation: Delay's length at the rate; a change while running
// asks the host for a restart (once), after which the new one is reported.
TEST(ClapPlugin, ReportsItsLatencyAndAsksForARestartWhenItChanges)
{
    for (const Variant* v : kVariants) {
        SCOPED_TRACE(v->id);
        ClapInstance plugin(v->id);
        ASSERT_TRUE(plugin.activate(48000));
        EXPECT_EQ(plugin.latency->get(plugin.plugin()), 118u);
        ASSERT_TRUE(plugin.activate(44100));
        EXPECT_EQ(plugin.latency->get(plugin.plugin()), 109u);
        Channels in = drumChannels(v->channels, 2048), out = in;
        plugin.process(in, out, 0, 512, {{100, params::kDelay, 128}});
        plugin.process(in, out, 512, 512);
        EXPECT_EQ(plugin.record.restartRequests, 1);
        EXPECT_EQ(plugin.latency->get(plugin.plugin()), 109u);  // until the restart
        const int changesBefore = plugin.record.latencyChanges;
        ASSERT_TRUE(plugin.activate(44100));
        EXPECT_EQ(plugin.latency->get(plugin.plugin()), 513u);
        EXPECT_EQ(plugin.record.latencyChanges, changesBefore + 1);
        plugin.process(in, out, 1024, 0, {{0, params::kBypass, 1}});  // a call of no frames carries events too
        EXPECT_EQ(plugin.record.restartRequests, 2);
        ASSERT_TRUE(plugin.activate(44100));
        EXPECT_EQ(plugin.latency->get(plugin.plugin()), 0u);  // bypassed audio passes undelayed
    }
}

TEST(ClapPlugin, RefusesRatesTheMachineCannotRunAt)
{
    ClapInstance plugin(kStereo.id);
    for (double rate : {0.0, -44100.0, 0.4, std::numeric_limits<double>::quiet_NaN(), 3e9})
        EXPECT_FALSE(plugin.activate(rate)) << rate;
    EXPECT_TRUE(plugin.activate(1.0));
}

Channels pluginOutput(ClapInstance& plugin, const Channels& in, const std::vector<Call>& calls, bool inPlace)
{
    Channels ins = in, outs(in.size(), std::vector<float>(in[0].size()));
    Channels& target = inPlace ? ins : outs;
    std::size_t at = 0;
    for (const Call& call : calls) {
        EXPECT_EQ(plugin.process(ins, target, at, call.frames, call.events), CLAP_PROCESS_CONTINUE);
        at += call.frames;
    }
    return target;
}

TEST(ClapPlugin, GivesTheMachinesOutputCutAtTheHostsCallsAndEvents)
{
    for (const Variant* v : kVariants)
        for (std::uint32_t frames : morvane::testing::kHostCallSizes)
            for (bool inPlace : {false, true}) {
                SCOPED_TRACE(::testing::Message() << v->id << ", calls of " << frames << (inPlace ? ", in place" : ""));
                ClapInstance plugin(v->id);
                ASSERT_TRUE(plugin.activate(48000, 4096));
                const Channels in = drumChannels(v->channels, int(morvane::testing::kAutomationFrames));
                const std::vector<Call> calls =
                    callsOf(frames, morvane::testing::kAutomationFrames, morvane::testing::kAutomation);
                EXPECT_TRUE(morvane::testing::sameBits(pluginOutput(plugin, in, calls, inPlace),
                                                       machineOutput(v->channels, 48000, in, calls)));
            }
}

// Events of any kind, in the order given, each copied whole.
class RawEvents {
public:
    template <class Event>
    void add(Event event, std::uint16_t type, std::uint32_t time, std::uint16_t space = CLAP_CORE_EVENT_SPACE_ID)
    {
        event.header = {sizeof event, time, space, type, 0};
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(&event);
        events_.emplace_back(bytes, bytes + sizeof event);
    }
    const clap_input_events_t* list() const { return &list_; }

private:
    static const RawEvents& of(const clap_input_events_t* l) { return *static_cast<const RawEvents*>(l->ctx); }

    std::vector<std::vector<std::uint8_t>> events_;
    clap_input_events_t list_ = {this, [](const clap_input_events_t* l) { return std::uint32_t(of(l).events_.size()); },
                                 [](const clap_input_events_t* l, std::uint32_t i) {
                                     return reinterpret_cast<const clap_event_header_t*>(of(l).events_[i].data());
                                 }};
};

clap_event_param_value_t valueEvent(clap_id id, double value)
{
    clap_event_param_value_t e{};
    e.param_id = id;
    e.note_id = -1;
    e.port_index = e.channel = e.key = -1;
    e.value = value;
    return e;
}

// Only an event that changes a parameter's byte cuts the host's call: events
// of other kinds (transport, gestures, modulation, MIDI), of another event
// space, of unknown or read-only parameters, and values that round to the
// byte the machine has are no reason to call it at their frame, so the
// output is the machine's with its calls cut at the one change.
TEST(ClapPlugin, CutsTheCallOnlyWhereAByteChanges)
{
    for (const Variant* v : kVariants) {
        SCOPED_TRACE(v->id);
        ClapInstance plugin(v->id);
        ASSERT_TRUE(plugin.activate(44100, 1000));
        RawEvents events;
        events.add(clap_event_transport_t{}, CLAP_EVENT_TRANSPORT, 0);
        clap_event_param_gesture_t gesture{};
        gesture.param_id = params::kAttack;
        events.add(gesture, CLAP_EVENT_PARAM_GESTURE_BEGIN, 100);
        events.add(valueEvent(params::kAttack, 120), CLAP_EVENT_PARAM_VALUE, 100);
        events.add(valueEvent(params::kAttack, 120.3), CLAP_EVENT_PARAM_VALUE, 300);
        events.add(valueEvent(77, 3), CLAP_EVENT_PARAM_VALUE, 400);
        events.add(valueEvent(plugin::kLiftId, 12), CLAP_EVENT_PARAM_VALUE, 450);
        events.add(valueEvent(params::kRelease, 3), CLAP_EVENT_PARAM_VALUE, 500, 7);
        clap_event_midi_t midi{};
        midi.data[0] = 0x90;
        events.add(midi, CLAP_EVENT_MIDI, 600);
        clap_event_param_mod_t mod{};
        mod.param_id = params::kRelease;
        mod.amount = 0.5;
        events.add(mod, CLAP_EVENT_PARAM_MOD, 700);
        events.add(gesture, CLAP_EVENT_PARAM_GESTURE_END, 800);
        const Channels in = drumChannels(v->channels, 8000);
        Channels out(in.size(), std::vector<float>(in[0].size()));
        for (std::size_t at = 0; at < 8000; at += 1000)
            plugin.process(in, out, at, 1000, at ? RawEvents().list() : events.list());
        const std::vector<Call> calls = callsOf(1000, 8000, {{100, params::kAttack, 120}});
        EXPECT_TRUE(morvane::testing::sameBits(out, machineOutput(v->channels, 44100, in, calls)));
        EXPECT_EQ(plugin.value(params::kRelease), 64);
    }
}

// A host may call with more frames than it announced, and with none.
TEST(ClapPlugin, TakesCallsLongerThanAnnouncedAndCallsOfNoFrames)
{
    for (const Variant* v : kVariants) {
        SCOPED_TRACE(v->id);
        ClapInstance plugin(v->id);
        ASSERT_TRUE(plugin.activate(44100, 64));
        const Channels in = drumChannels(v->channels, 20000);
        const std::vector<Call>& calls = morvane::testing::kLongAndEmptyCalls;
        EXPECT_TRUE(morvane::testing::sameBits(pluginOutput(plugin, in, calls, false),
                                               machineOutput(v->channels, 44100, in, calls)));
    }
}

// A NaN or infinite sample costs the machine its state, as it does the
// machine called alone; nothing else happens.
TEST(ClapPlugin, TakesNaNAndInfiniteAudio)
{
    for (const Variant* v : kVariants) {
        SCOPED_TRACE(v->id);
        ClapInstance plugin(v->id);
        ASSERT_TRUE(plugin.activate(44100, 512));
        const Channels in = morvane::testing::withNaNAndInfinities(drumChannels(v->channels, 8000));
        const std::vector<Call> calls = callsOf(512, 8000, {{0, params::kAttack, 110}});
        const Channels out = pluginOutput(plugin, in, calls, false);
        EXPECT_TRUE(morvane::testing::sameBits(out, machineOutput(v->channels, 44100, in, calls)));
        EXPECT_TRUE(std::isfinite(out[0].back()));
    }
}

TEST(ClapPlugin, MetersReportTheGainsAppliedAsReadOnlyValues)
{
    ClapInstance plugin(kStereo.id);
    ASSERT_TRUE(plugin.activate(44100, 1024));
    EXPECT_EQ(plugin.value(plugin::kLiftId), 0.0);
    Channels in = drumChannels(2, 44100), out = in;
    double liftSeen = 0, cutSeen = 0;
    for (std::size_t at = 0; at + 1024 <= in[0].size(); at += 1024) {
        plugin.process(in, out, at, 1024,
                       at ? std::vector<ParamEvent>{}
                          : std::vector<ParamEvent>{{0, params::kAttack, 120}, {0, params::kRelease, 10}});
        ASSERT_EQ(plugin.sent.size(), 2u);
        EXPECT_EQ(plugin.sent[0].id, plugin::kLiftId);
        EXPECT_EQ(plugin.sent[1].id, plugin::kCutId);
        EXPECT_EQ(plugin.sent[0].value, plugin.value(plugin::kLiftId));
        EXPECT_EQ(plugin.sent[1].value, plugin.value(plugin::kCutId));
        liftSeen = std::max(liftSeen, plugin.sent[0].value);
        cutSeen = std::min(cutSeen, plugin.sent[1].value);
    }
    EXPECT_GT(liftSeen, 3.0);
    EXPECT_LT(cutSeen, -3.0);
}

std::vector<double> valuesOf(ClapInstance& plugin)
{
    std::vector<double> values;
    for (int i = 0; i < params::kParameterCount; ++i) values.push_back(plugin.value(plugin::kMachineParameterIds[i]));
    return values;
}

void setValues(ClapInstance& plugin, const std::vector<ParamEvent>& events) { plugin.flush(events); }

TEST(ClapPlugin, SavesAndRestoresItsSettings)
{
    for (bool active : {false, true}) {
        SCOPED_TRACE(active ? "active" : "inactive");
        ClapInstance saved(kStereo.id);
        setValues(
            saved,
            {{0, params::kAttack, 100}, {0, params::kDelay, 3}, {0, params::kBypass, 1}, {0, params::kTC2r, 128}});
        const std::vector<std::uint8_t> blob = saved.save();
        EXPECT_EQ(blob.size(), 16u);
        ClapInstance restored(kStereo.id);
        if (active) {
            ASSERT_TRUE(restored.activate(44100));
        }
        ASSERT_TRUE(restored.load(blob));
        EXPECT_EQ(valuesOf(restored), valuesOf(saved));
        EXPECT_TRUE(restored.record.log.empty());
        if (active) {  // and the machine has them: Delay 3 bypassed is no latency, so a restart is asked
            Channels in = drumChannels(2, 64), out = in;
            restored.process(in, out, 0, 64);
            EXPECT_EQ(restored.record.restartRequests, 1);
        }
    }
}

// A blob that is not a state of this plugin leaves the settings as they are
// and says why in the host's log.
TEST(ClapPlugin, RefusesBadStateAndKeepsItsSettings)
{
    ClapInstance good(kMono.id);
    setValues(good, {{0, params::kRelease, 7}});
    const std::vector<std::uint8_t> blob = good.save();
    for (const morvane::testing::BadState& c : morvane::testing::badStates(blob))
        for (bool active : {false, true}) {
            SCOPED_TRACE(::testing::Message() << c.what << (active ? ", active" : ""));
            ClapInstance plugin(kMono.id);
            if (active) {
                ASSERT_TRUE(plugin.activate(44100));
            }
            setValues(plugin, {{0, params::kAttack, 99}, {0, params::kDelay, 50}});
            const std::vector<double> before = valuesOf(plugin);
            EXPECT_FALSE(plugin.load(c.blob));
            EXPECT_EQ(valuesOf(plugin), before);
            ASSERT_EQ(plugin.record.log.size(), 1u);
            EXPECT_NE(plugin.record.log[0].find("settings kept"), std::string::npos) << plugin.record.log[0];
        }
}

}  // namespace
