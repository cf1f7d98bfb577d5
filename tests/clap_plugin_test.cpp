// The CLAP plugin as a host loads it: its two plugins, their ports and
// parameters, the latency and the restart its change asks for, the meters
// sent back, and, in the suite both formats share (plugin_format_suite.h),
// output, value texts and state, with events of every kind CLAP has.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "params/parameter_description.h"
#include "plugin/parameter_table.h"
#include "plugin/settings_state.h"
#include "testing/clap_plugin_host.h"
#include "testing/expected_description.h"
#include "testing/plugin_reference.h"
#include "tests/plugin_format_suite.h"

namespace {

// Channels, ParamEvent and drumChannels come with the shared suite.
using namespace morvane;
using morvane::testing::ClapInstance;

// What a host sees of one of the two plugins; the tests take the expected port and buffer layouts
// from `channels`.
struct Variant {
    const char* id;
    const char* name;
    int channels;
};

constexpr Variant kStereo = {"kv.morvane2", "kv morvane2", 2};
constexpr Variant kMono = {"kv.morvane2.mono", "kv morvane2 (mono)", 1};
// In the factory's own order: the test below compares entry i with the factory's descriptor i, and
// takes index 0 to be the stereo one.
constexpr const Variant* kVariants[] = {&kStereo, &kMono};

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
        EXPECT_STREQ(d->vendor, params::kAuthor);
        std::vector<std::string> features;
        // CLAP ends the feature list with a null pointer instead of giving its length.
        for (const char* const* f = d->features; *f; ++f) features.emplace_back(*f);
        EXPECT_EQ(features, (std::vector<std::string>{"audio-effect", "transient-shaper", i == 0 ? "stereo" : "mono"}));
    }
    // With two plugins, index 2 is the first past the end and must give null rather than a
    // descriptor.
    EXPECT_EQ(factory.get_plugin_descriptor(&factory, 2), nullptr);
    // The smallest host that can be handed over: it offers no extensions and ignores the three
    // requests. It is there so that the refusal below is for the unknown id and not for a missing
    // host.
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
            // Masks the main bit, so that further flags on the port would not fail the test.
            EXPECT_EQ(info.flags & CLAP_AUDIO_PORT_IS_MAIN, std::uint32_t(CLAP_AUDIO_PORT_IS_MAIN));
            // One port each way means index 1 is already out of range and has to be refused.
            EXPECT_FALSE(plugin.ports->get(plugin.plugin(), 1, input, &info));
        }
    }
}

// The machine's eleven parameters in its order, by their titles in words,
// stepped but for Master Gain, with its ranges and defaults; Bypass the
// host's bypass, and the only one; then the two read-only meters.
TEST(ClapPlugin, ParametersAreTheMachinesThenTheMeters)
{
    ClapInstance plugin(kStereo.id);
    const clap_plugin_t* p = plugin.plugin();
    const int count = morvane::testing::kExpectedPluginParameterCount;
    // The two meters follow the machine's parameters, so index `count` is Lift and `count + 1` is
    // Cut.
    ASSERT_EQ(plugin.params->count(p), std::uint32_t(count + 2));
    for (int i = 0; i < count; ++i) {
        const auto& expected = morvane::testing::kExpectedPluginParameters[i];
        SCOPED_TRACE(expected.title);
        clap_param_info_t info{};
        ASSERT_TRUE(plugin.params->get_info(p, std::uint32_t(i), &info));
        EXPECT_EQ(info.id, expected.id);
        EXPECT_STREQ(info.name, expected.title);
        EXPECT_EQ(info.min_value, expected.minimum);
        EXPECT_EQ(info.max_value, expected.maximum);
        EXPECT_EQ(info.default_value, expected.defaultValue);
        // Read before anything is activated or sent: a new instance must already hold the defaults
        // it describes.
        EXPECT_EQ(plugin.value(info.id), expected.defaultValue);
        EXPECT_EQ(bool(info.flags & CLAP_PARAM_IS_STEPPED), !expected.isContinuous);
        EXPECT_TRUE(info.flags & CLAP_PARAM_IS_AUTOMATABLE);
        EXPECT_EQ(bool(info.flags & CLAP_PARAM_IS_BYPASS), expected.isBypass);
        EXPECT_FALSE(info.flags & CLAP_PARAM_IS_READONLY);
    }
    const struct {
        clap_id id;
        const char* name;
        double min, max;
    } meters[] = {{morvane::testing::kExpectedLiftId, "Lift", 0, 24},
                  {morvane::testing::kExpectedCutId, "Cut", -48, 0}};
    for (std::uint32_t k = 0; k < 2; ++k) {
        clap_param_info_t info{};
        ASSERT_TRUE(plugin.params->get_info(p, count + k, &info));
        EXPECT_EQ(info.id, meters[k].id);
        EXPECT_STREQ(info.name, meters[k].name);
        EXPECT_EQ(info.min_value, meters[k].min);
        EXPECT_EQ(info.max_value, meters[k].max);
        // Compares all the flags, unlike the single bits checked above: a meter that was also
        // automatable or stepped would fail here.
        EXPECT_EQ(info.flags, std::uint32_t(CLAP_PARAM_IS_READONLY));
    }
    clap_param_info_t none{};
    // The first index after the meters, 13 with eleven parameters, must be refused.
    EXPECT_FALSE(plugin.params->get_info(p, count + 2, &none));
}

// Reported at activation: Delay's length at the rate; a change while running
// asks the host for a restart (once), after which the new one is reported.
TEST(ClapPlugin, ReportsItsLatencyAndAsksForARestartWhenItChanges)
{
    for (const Variant* v : kVariants) {
        SCOPED_TRACE(v->id);
        ClapInstance plugin(v->id);
        ASSERT_TRUE(plugin.activate(48000));
        // The same default Delay at two rates: 118 frames at 48000 and 109 at 44100.
        EXPECT_EQ(plugin.latency->get(plugin.plugin()), 118u);
        ASSERT_TRUE(plugin.activate(44100));
        EXPECT_EQ(plugin.latency->get(plugin.plugin()), 109u);
        Channels in = drumChannels(v->channels, 2048), out = in;
        // At 44100 the latencies in this test fit four frames for each step of Delay and one more:
        // 27 gives 109, 128 gives 513 and 0 gives 1. The change to 128 falls inside the first
        // call; the second call, without events, shows that the request is not made again.
        plugin.process(in, out, 0, 512, {{100, params::kDelay, 128}});
        plugin.process(in, out, 512, 512);
        EXPECT_EQ(plugin.record.restartRequests, 1);
        EXPECT_EQ(plugin.latency->get(plugin.plugin()), 109u);  // until the restart
        // The count is taken just before activating, because the earlier activations may have
        // added to it; what matters is that this one tells the host exactly once.
        const int changesBefore = plugin.record.latencyChanges;
        ASSERT_TRUE(plugin.activate(44100));
        EXPECT_EQ(plugin.latency->get(plugin.plugin()), 513u);
        EXPECT_EQ(plugin.record.latencyChanges, changesBefore + 1);
        plugin.process(in, out, 1024, 0, {{0, params::kDelay, 0}});  // a call of no frames carries events too
        EXPECT_EQ(plugin.record.restartRequests, 2);
        ASSERT_TRUE(plugin.activate(44100));
        EXPECT_EQ(plugin.latency->get(plugin.plugin()), 1u);
        plugin.flush({{0, params::kDelay, 27}});  // a flush while active, no audio after it, asks too
        EXPECT_EQ(plugin.record.restartRequests, 3);
        ASSERT_TRUE(plugin.activate(44100));
        // Bypass goes on at frame 100 of one call and off at frame 300 of the next, so a call both
        // starts and ends with it on. The restart count must stay at the three made by Delay.
        plugin.process(in, out, 0, 512, {{100, params::kBypass, 1}});
        plugin.process(in, out, 512, 512, {{300, params::kBypass, 0}});
        EXPECT_EQ(plugin.record.restartRequests, 3);  // bypassed audio keeps the latency
        EXPECT_EQ(plugin.latency->get(plugin.plugin()), 109u);
    }
}

// Events of any kind, in the order given, each copied whole.
class RawEvents {
public:
    // Takes any CLAP event struct, whose first member is its header, and fills that header in
    // itself, so callers set just the event's own fields. The size comes from the type passed, so
    // an event must be given as its full type; passed as a bare header, it would lose the rest.
    template <class Event>
    void add(Event event, std::uint16_t type, std::uint32_t time, std::uint16_t space = CLAP_CORE_EVENT_SPACE_ID)
    {
        event.header = {sizeof event, time, space, type, 0};
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(&event);
        // Each event has a byte vector of its own, since the kinds differ in size. Sorting moves
        // the vectors, not the bytes they hold.
        events_.emplace_back(bytes, bytes + sizeof event);
    }
    // CLAP's events come in time order; events of one frame keep theirs.
    void sortByTime()
    {
        // The sort has to be stable: two values for one parameter at the same frame must reach the
        // plugin in the order added, as the later one wins.
        std::stable_sort(events_.begin(), events_.end(), [](const auto& a, const auto& b) {
            return reinterpret_cast<const clap_event_header_t*>(a.data())->time <
                   reinterpret_cast<const clap_event_header_t*>(b.data())->time;
        });
    }
    const clap_input_events_t* list() const { return &list_; }

private:
    static const RawEvents& of(const clap_input_events_t* l) { return *static_cast<const RawEvents*>(l->ctx); }

    std::vector<std::vector<std::uint8_t>> events_;
    // The context is this object's own address, so the list reads the events as they are when the
    // plugin asks, including those added or sorted after construction. A copied RawEvents would
    // carry a list that still reads the events of the one it was copied from.
    clap_input_events_t list_ = {this, [](const clap_input_events_t* l) { return std::uint32_t(of(l).events_.size()); },
                                 [](const clap_input_events_t* l, std::uint32_t i) {
                                     return reinterpret_cast<const clap_event_header_t*>(of(l).events_[i].data());
                                 }};
};

// Leaves the header empty, as RawEvents::add writes it. The -1 fields address the whole plugin and
// not a single note, port, channel or key.
clap_event_param_value_t valueEvent(clap_id id, double value)
{
    clap_event_param_value_t e{};
    e.param_id = id;
    e.note_id = -1;
    e.port_index = e.channel = e.key = -1;
    e.value = value;
    return e;
}

// The CLAP plugin for the suite both formats share.
struct Clap {
    using Instance = ClapInstance;
    using Variant = ::Variant;

    static std::span<const Variant* const> variants() { return kVariants; }
    static std::unique_ptr<ClapInstance> make(const Variant& v) { return std::make_unique<ClapInstance>(v.id); }

    // The status the suite expects of a call that ran; CLAP's "continue" asks the host to go on
    // processing.
    static constexpr clap_process_status kProcessed = CLAP_PROCESS_CONTINUE;
    static constexpr std::size_t kStateSize = plugin::kValuesStateSize;
    static clap_process_status process(ClapInstance& plugin, const Channels& in, Channels& out, std::size_t at,
                                       std::uint32_t frames, const std::vector<ParamEvent>& events)
    {
        return plugin.process(in, out, at, frames, events);
    }
    // The values among transport, gestures, modulation, MIDI and a value of
    // another event space.
    static clap_process_status processAmongOtherEvents(ClapInstance& plugin, const Channels& in, Channels& out,
                                                       std::size_t at, std::uint32_t frames,
                                                       const std::vector<ParamEvent>& values)
    {
        // The events are added by kind and sorted at the end, so `values` may lie anywhere among
        // the fixed ones. A value at frame 100 comes after the gesture's start at 100, because it
        // was added later.
        RawEvents events;
        events.add(clap_event_transport_t{}, CLAP_EVENT_TRANSPORT, 0);
        clap_event_param_gesture_t gesture{};
        gesture.param_id = params::kAttack;
        events.add(gesture, CLAP_EVENT_PARAM_GESTURE_BEGIN, 100);
        // Looks like a Release value of 3 but is in event space 7, not CLAP's core space. A plugin
        // that checked the type without the space would take it as a real change.
        events.add(valueEvent(params::kRelease, 3), CLAP_EVENT_PARAM_VALUE, 500, 7);
        clap_event_midi_t midi{};
        midi.data[0] = 0x90;
        events.add(midi, CLAP_EVENT_MIDI, 600);
        clap_event_param_mod_t mod{};
        mod.param_id = params::kRelease;
        // A modulation is an offset that must leave the parameter's value alone, so Release may
        // not move by this 0.5.
        mod.amount = 0.5;
        events.add(mod, CLAP_EVENT_PARAM_MOD, 700);
        events.add(gesture, CLAP_EVENT_PARAM_GESTURE_END, 800);
        for (const ParamEvent& e : values) events.add(valueEvent(e.id, e.value), CLAP_EVENT_PARAM_VALUE, e.frame);
        // Needed before the list is handed over, as CLAP requires a call's events in time order.
        events.sortByTime();
        return plugin.process(in, out, at, frames, events.list());
    }

    // Returns the plugin's answer without expecting one, so it can also be asked about values that
    // should be refused; text() below is for those that must succeed.
    static bool givesText(ClapInstance& plugin, clap_id id, double value)
    {
        char text[256];
        return plugin.params->value_to_text(plugin.plugin(), id, value, text, sizeof text);
    }
    static std::string text(ClapInstance& plugin, clap_id id, double value)
    {
        // Starts with a word of its own, so a plugin that reports success and writes nothing
        // returns "unwritten" and fails the caller's comparison.
        char text[256] = "unwritten";
        EXPECT_TRUE(plugin.params->value_to_text(plugin.plugin(), id, value, text, sizeof text));
        return text;
    }
    static std::optional<double> valueOf(ClapInstance& plugin, clap_id id, const char* typed)
    {
        // Starts at -1 so that a write can be noticed: text the plugin refuses must leave the
        // number as it was, and gives no value to the caller.
        double value = -1;
        if (plugin.params->text_to_value(plugin.plugin(), id, typed, &value)) return value;
        EXPECT_EQ(value, -1) << "written, though refused";
        return std::nullopt;
    }

    static const std::vector<ParamEvent>& sent(ClapInstance& plugin) { return plugin.sent; }
    // Takes a CLAP id, so it reaches the meters as well; setting() takes a parameter's index and
    // looks its id up in the table.
    static double shown(ClapInstance& plugin, clap_id id) { return plugin.value(id); }

    // Goes through a flush, so settings can be made without running audio.
    static void set(ClapInstance& plugin, const std::vector<ParamEvent>& events) { plugin.flush(events); }
    static double setting(ClapInstance& plugin, int param) { return plugin.value(plugin::pluginParameter(param).id); }
    static std::vector<double> settings(ClapInstance& plugin)
    {
        std::vector<double> values;
        // In the order of the parameters' indices, so two instances can be compared value by
        // value.
        for (int i = 0; i < params::kParameterCount; ++i) values.push_back(setting(plugin, i));
        return values;
    }
    static std::vector<std::uint8_t> save(ClapInstance& plugin) { return plugin.save(); }
    static bool load(ClapInstance& plugin, const std::vector<std::uint8_t>& blob) { return plugin.load(blob); }
    template <class Action>
    static std::vector<std::string> said(ClapInstance& plugin, Action action)
    {
        // The log grows over the instance's whole life, so its length beforehand marks where the
        // action's entries begin. The iterators are taken after the action, since a growing vector
        // may move its contents. An action the host hears nothing of gives an empty list.
        const std::size_t before = plugin.record.log.size();
        action();
        return {plugin.record.log.begin() + std::ptrdiff_t(before), plugin.record.log.end()};
    }
};

// Runs every test of the shared suite on this adapter; a member the suite uses and Clap lacks
// shows up as a compile error here.
INSTANTIATE_TYPED_TEST_SUITE_P(ClapPlugin, PluginFormat, Clap);

// Restored settings that change the latency (Delay 3, bypassed: none) ask
// the host for a restart at the next call.
TEST(ClapPlugin, RestoredSettingsThatChangeTheLatencyAskForARestart)
{
    // Takes its settings by a flush without ever being activated, so saving does not depend on
    // audio having run.
    ClapInstance saved(kStereo.id);
    saved.flush(kSavedSettings);
    ClapInstance restored(kStereo.id);
    // Activated before loading, so the latency of the default settings is the one the host knows
    // and the loaded state then differs from it. Loaded first, the activation would already report
    // the new latency and there would be nothing to ask for.
    ASSERT_TRUE(restored.activate(44100));
    ASSERT_TRUE(restored.load(saved.save()));
    Channels in = drumChannels(2, 64), out = in;
    // The call has no events, so the restored settings are the one reason for a request.
    restored.process(in, out, 0, 64);
    EXPECT_EQ(restored.record.restartRequests, 1);
}

}  // namespace
