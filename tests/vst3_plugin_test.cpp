// The VST3 plugin as a host loads it: its two classes, their buses and
// parameters, the latency and its change told to the host, the meters sent
// back, a restored state in the controller, the factory presets as the root
// unit's programs, chosen by the program change parameter in the processor
// and in the controller; and, in the suite both formats share
// (plugin_format_suite.h), output, value texts and state.
#include <gtest/gtest.h>
#include <travesty/unit.h>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "params/parameter_description.h"
#include "plugin/parameter_table.h"
#include "plugin/presets.h"
#include "plugin/settings_state.h"
#include "testing/bit_compare.h"
#include "testing/expected_description.h"
#include "testing/plugin_reference.h"
#include "testing/vst3_plugin_host.h"
#include "tests/plugin_format_suite.h"

namespace {

// Channels, ParamEvent, callsOf, drumChannels, processorOutput and sameBits
// come with the shared suite.
using namespace morvane;
using morvane::testing::Vst3Instance;

// The class IDs, as released: written out here, not taken from the plugin's
// table, so that a change to them shows.
struct Class {
    // The factory must give this exact name; the tests that loop over the classes also use it as
    // their trace label.
    const char* name;
    int channels;
    v3_tuid id;
};

const Class kStereo = {"kv morvane2", 2, V3_ID(0xBB60527B, 0x1E5A43B3, 0x88955ACC, 0x6CDC6587)};
const Class kMono = {"kv morvane2 (mono)", 1, V3_ID(0xBF948E9B, 0x5A364EAE, 0x9A1FD0F1, 0x4DF75B1A)};
// The order is checked too: the factory's class i must carry the ID and name of entry i, so stereo
// has to come first.
const Class* const kClasses[] = {&kStereo, &kMono};

// Stops at the first zero or after 128 units, the length of a v3_str_128, so a text that fills its
// array with no ending zero isn't read past the end. Each unit is cut down to a char, which keeps
// only ASCII texts right.
std::string narrow(const std::int16_t* text)
{
    std::string s;
    for (int i = 0; i < 128 && text[i]; ++i) s += char(text[i]);
    return s;
}

TEST(Vst3Plugin, OffersBothClassesWithTheirFixedIds)
{
    v3_plugin_factory** f = morvane::testing::vst3Factory();
    ASSERT_EQ(v3_cpp_obj(f)->num_classes(f), 2);
    v3_plugin_factory_2** f2 = nullptr;
    ASSERT_EQ(v3_cpp_obj_query_interface(f, v3_plugin_factory_2_iid, &f2), V3_OK);
    for (int i = 0; i < 2; ++i) {
        v3_class_info_2 info{};
        ASSERT_EQ(v3_cpp_obj(f2)->get_class_info_2(f2, i, &info), V3_OK);
        EXPECT_TRUE(v3_tuid_match(info.class_id, kClasses[i]->id));
        EXPECT_STREQ(info.name, kClasses[i]->name);
        EXPECT_STREQ(info.category, "Audio Module Class");
        EXPECT_STREQ(info.sub_categories, "Fx|Dynamics");
        EXPECT_STREQ(info.version, MORVANE_VERSION);
        EXPECT_STREQ(info.vendor, params::kAuthor);
    }
    v3_class_info none{};
    EXPECT_NE(v3_cpp_obj(f)->get_class_info(f, 2, &none), V3_OK);
    const v3_tuid unknown = V3_ID(1, 2, 3, 4);
    void* object = nullptr;
    EXPECT_NE(v3_cpp_obj(f)->create_instance(f, unknown, v3_component_iid, &object), V3_OK);
    EXPECT_EQ(object, nullptr);
}

TEST(Vst3Plugin, HasOneMainBusEachWayOfItsChannels)
{
    for (const Class* c : kClasses) {
        SCOPED_TRACE(c->name);
        Vst3Instance plugin(c->id, c->channels);
        for (std::int32_t direction : {V3_INPUT, V3_OUTPUT}) {
            ASSERT_EQ(v3_cpp_obj(plugin.component)->get_bus_count(plugin.component, V3_AUDIO, direction), 1);
            EXPECT_EQ(v3_cpp_obj(plugin.component)->get_bus_count(plugin.component, V3_EVENT, direction), 0);
            v3_bus_info info{};
            ASSERT_EQ(v3_cpp_obj(plugin.component)->get_bus_info(plugin.component, V3_AUDIO, direction, 0, &info),
                      V3_OK);
            EXPECT_EQ(info.channel_count, c->channels);
            EXPECT_EQ(info.bus_type, V3_MAIN);
        }
        // An arrangement is a set of speaker bits, one for each channel. Left, right and centre
        // together make three channels, which fits neither class, so the plugin must refuse them.
        const v3_speaker_arrangement own = c->channels == 2 ? (V3_SPEAKER_L | V3_SPEAKER_R) : V3_SPEAKER_M;
        v3_speaker_arrangement in = own, out = own, other = V3_SPEAKER_L | V3_SPEAKER_R | V3_SPEAKER_C;
        EXPECT_EQ(v3_cpp_obj(plugin.processor)->set_bus_arrangements(plugin.processor, &in, 1, &out, 1), V3_OK);
        EXPECT_NE(v3_cpp_obj(plugin.processor)->set_bus_arrangements(plugin.processor, &other, 1, &other, 1), V3_OK);
        // Processing is offered in 32-bit float samples, so a host asking for 64-bit ones must be
        // told no.
        EXPECT_NE(v3_cpp_obj(plugin.processor)->can_process_sample_size(plugin.processor, V3_SAMPLE_64), V3_OK);
    }
}

constexpr int kPresetCount = int(std::size(plugin::kPresets));

TEST(Vst3Plugin, ParametersAreTheMachinesThenTheMetersThenTheProgram)
{
    Vst3Instance plugin(kStereo.id, 2);
    v3_edit_controller** c = plugin.controller;
    const int count = morvane::testing::kExpectedPluginParameterCount;
    ASSERT_EQ(v3_cpp_obj(c)->get_parameter_count(c), count + 3);
    int bypasses = 0;
    for (int i = 0; i < count; ++i) {
        const auto& expected = morvane::testing::kExpectedPluginParameters[i];
        SCOPED_TRACE(expected.title);
        v3_param_info info{};
        ASSERT_EQ(v3_cpp_obj(c)->get_parameter_info(c, i, &info), V3_OK);
        EXPECT_EQ(info.param_id, expected.id);
        EXPECT_EQ(narrow(info.title), expected.title);
        EXPECT_EQ(narrow(info.short_title), expected.shortName);
        EXPECT_EQ(narrow(info.units), expected.unit);
        EXPECT_EQ(info.step_count, expected.isContinuous ? 0 : expected.maximum - expected.minimum);
        EXPECT_EQ(plugin.plain(info.param_id, info.default_normalised_value), expected.defaultValue);
        EXPECT_EQ(plugin.plain(info.param_id, v3_cpp_obj(c)->get_parameter_normalised(c, info.param_id)),
                  expected.defaultValue);
        EXPECT_TRUE(info.flags & V3_PARAM_CAN_AUTOMATE);
        EXPECT_FALSE(info.flags & V3_PARAM_READ_ONLY);
        bypasses += bool(info.flags & V3_PARAM_IS_BYPASS);
        EXPECT_EQ(bool(info.flags & V3_PARAM_IS_BYPASS), expected.isBypass);
    }
    EXPECT_EQ(bypasses, 1);
    const struct {
        v3_param_id id;
        const char* name;
        double min, max;
    } meters[] = {{morvane::testing::kExpectedLiftId, "Lift", 0, 24},
                  {morvane::testing::kExpectedCutId, "Cut", -48, 0}};
    for (int k = 0; k < 2; ++k) {
        v3_param_info info{};
        ASSERT_EQ(v3_cpp_obj(c)->get_parameter_info(c, count + k, &info), V3_OK);
        EXPECT_EQ(info.param_id, meters[k].id);
        EXPECT_EQ(narrow(info.title), meters[k].name);
        EXPECT_EQ(info.flags, V3_PARAM_READ_ONLY);
        EXPECT_EQ(plugin.plain(info.param_id, 0.0), meters[k].min);
        EXPECT_EQ(plugin.plain(info.param_id, 1.0), meters[k].max);
        EXPECT_EQ(plugin.plain(info.param_id, info.default_normalised_value), 0.0);
    }
    v3_param_info program{};
    ASSERT_EQ(v3_cpp_obj(c)->get_parameter_info(c, count + 2, &program), V3_OK);
    EXPECT_EQ(program.param_id, morvane::testing::kExpectedProgramId);
    EXPECT_EQ(narrow(program.title), "Program");
    EXPECT_EQ(program.flags, V3_PARAM_CAN_AUTOMATE | V3_PARAM_IS_LIST | V3_PARAM_PROGRAM_CHANGE);
    EXPECT_EQ(program.step_count, kPresetCount - 1);
    EXPECT_EQ(program.unit_id, 0);
    EXPECT_EQ(plugin.plain(program.param_id, program.default_normalised_value), 0.0);
    std::set<v3_param_id> ids;
    for (std::int32_t i = 0; i < v3_cpp_obj(c)->get_parameter_count(c); ++i) {
        v3_param_info info{};
        ASSERT_EQ(v3_cpp_obj(c)->get_parameter_info(c, i, &info), V3_OK);
        ids.insert(info.param_id);
    }
    EXPECT_EQ(ids.size(), std::size_t(count + 3));
    v3_param_info none{};
    EXPECT_NE(v3_cpp_obj(c)->get_parameter_info(c, count + 3, &none), V3_OK);
}

// Reported from the setup on; a change while running goes to the host as
// restartComponent(kLatencyChanged), once, and the new one is reported. The
// restart comes on the UI thread, never from the process call: with the
// values the host hands on from the processor to the controller there.
TEST(Vst3Plugin, ReportsItsLatencyAndTellsTheHostWhenItChanges)
{
    for (const Class* c : kClasses) {
        SCOPED_TRACE(c->name);
        Vst3Instance plugin(c->id, c->channels);
        ASSERT_TRUE(plugin.activate(48000));
        EXPECT_EQ(plugin.latency(), 118u);
        ASSERT_TRUE(plugin.activate(44100));
        EXPECT_EQ(plugin.latency(), 109u);
        Channels in = drumChannels(c->channels, 2048), out = in;
        plugin.process(in, out, 0, 512, {{100, params::kDelay, 128}});
        plugin.process(in, out, 512, 512);
        EXPECT_EQ(plugin.handler.latencyRestarts, 0) << "from the process call";
        plugin.handOn();
        EXPECT_EQ(plugin.handler.latencyRestarts, 1);
        EXPECT_EQ(plugin.latency(), 513u);
        plugin.process(in, out, 1024, 0, {{0, params::kDelay, 0}});  // a call of no frames carries changes too
        EXPECT_EQ(plugin.handler.latencyRestarts, 1);
        plugin.handOn();
        EXPECT_EQ(plugin.handler.latencyRestarts, 2);
        EXPECT_EQ(plugin.latency(), 1u);
        plugin.process(in, out, 1024, 512, {{10, params::kBypass, 1}});
        plugin.process(in, out, 1536, 512, {{300, params::kBypass, 0}});
        plugin.handOn();
        EXPECT_EQ(plugin.handler.latencyRestarts, 2);  // bypassed audio keeps the latency
        EXPECT_EQ(plugin.latency(), 1u);
    }
}

// Gives the state of a fresh stereo instance that got the settings as host points in one process
// call. That call has 16 frames, so the settings' frames belong within 0 to 15. The state is read
// after the call, once the processor has taken them.
std::vector<std::uint8_t> stateWith(const std::vector<ParamEvent>& settings)
{
    Vst3Instance plugin(kStereo.id, 2);
    // EXPECT and not ASSERT, since a fatal assertion can only stand in a function that returns
    // void.
    EXPECT_TRUE(plugin.activate(44100));
    Channels in = drumChannels(2, 16), out = in;
    plugin.process(in, out, 0, 16, settings);
    return plugin.state();
}

// The VST3 plugin for the suite both formats share.
struct Vst3 {
    using Instance = Vst3Instance;
    using Variant = Class;

    static std::span<const Class* const> variants() { return kClasses; }
    static std::unique_ptr<Vst3Instance> make(const Class& c)
    {
        return std::make_unique<Vst3Instance>(c.id, c.channels);
    }

    static constexpr v3_result kProcessed = V3_OK;
    static constexpr std::size_t kStateSize = plugin::kValuesStateSize;
    static v3_result process(Vst3Instance& plugin, const Channels& in, Channels& out, std::size_t at,
                             std::uint32_t frames, const std::vector<ParamEvent>& events)
    {
        return plugin.process(in, out, at, std::int32_t(frames), events);
    }
    // A process call carries parameter changes only: the plugin has no event
    // bus.
    static v3_result processAmongOtherEvents(Vst3Instance& plugin, const Channels& in, Channels& out, std::size_t at,
                                             std::uint32_t frames, const std::vector<ParamEvent>& values)
    {
        return process(plugin, in, out, at, frames, values);
    }

    static bool givesText(Vst3Instance& plugin, v3_param_id id, double normalised)
    {
        v3_str_128 text{};
        return v3_cpp_obj(plugin.controller)->get_parameter_string_for_value(plugin.controller, id, normalised, text) ==
               V3_OK;
    }
    static std::string text(Vst3Instance& plugin, v3_param_id id, double plain)
    {
        v3_str_128 text{};
        EXPECT_EQ(v3_cpp_obj(plugin.controller)
                      ->get_parameter_string_for_value(plugin.controller, id, plugin.normalised(id, plain), text),
                  V3_OK);
        return narrow(text);
    }
    static std::optional<double> valueOf(Vst3Instance& plugin, v3_param_id id, const char* typed)
    {
        v3_str_128 text{};
        for (int i = 0; typed[i] && i < 127; ++i) text[i] = typed[i];
        double normalised = -1;
        if (v3_cpp_obj(plugin.controller)->get_parameter_value_for_string(plugin.controller, id, text, &normalised) !=
            V3_OK)
            return std::nullopt;
        return plugin.plain(id, normalised);
    }

    // The first point of each parameter the plugin wrote back, in its own
    // units.
    static std::vector<ParamEvent> sent(Vst3Instance& plugin)
    {
        std::vector<ParamEvent> points;
        // at(0) throws on a queue without points, so a parameter written back empty fails the test
        // instead of being read out of bounds.
        for (const auto& queue : plugin.sent.queues)
            points.push_back({std::uint32_t(queue->points.at(0).first), queue->id,
                              plugin.plain(queue->id, queue->points.at(0).second)});
        return points;
    }
    // Reads the controller's value, not the processor's. The two are separate in VST3, and a value
    // the processor sends back reaches the controller only when the host passes it on.
    static double shown(Vst3Instance& plugin, v3_param_id id)
    {
        return plugin.plain(id, v3_cpp_obj(plugin.controller)->get_parameter_normalised(plugin.controller, id));
    }

    // The processor takes settings from the host's points in a process
    // call, or from a state: that of another instance given them.
    static void set(Vst3Instance& plugin, const std::vector<ParamEvent>& events)
    {
        ASSERT_TRUE(plugin.setState(stateWith(events)));
    }
    static std::vector<std::uint8_t> settings(Vst3Instance& plugin) { return plugin.state(); }
    static double setting(Vst3Instance& plugin, int param)
    {
        const std::vector<std::uint8_t> state = plugin.state();
        return plugin::loadedState(state.data(), state.size()).settings.value()[param];
    }
    static std::vector<std::uint8_t> save(Vst3Instance& plugin) { return plugin.state(); }
    static bool load(Vst3Instance& plugin, const std::vector<std::uint8_t>& blob) { return plugin.setState(blob); }
    // VST3 gives a plugin no log: it tells its refusals on stderr, a line
    // each.
    template <class Action>
    static std::vector<std::string> said(Vst3Instance&, Action action)
    {
        ::testing::internal::CaptureStderr();
        action();
        std::istringstream text(::testing::internal::GetCapturedStderr());
        std::vector<std::string> lines;
        for (std::string line; std::getline(text, line);) lines.push_back(line);
        return lines;
    }
};

INSTANTIATE_TYPED_TEST_SUITE_P(Vst3Plugin, PluginFormat, Vst3);

// A restored state reaches the processor's latency (Delay 3, bypassed or not)
// and, given to it, the controller.
TEST(Vst3Plugin, ARestoredStateReachesTheLatencyAndTheController)
{
    const std::vector<std::uint8_t> blob = stateWith(kSavedSettings);
    Vst3Instance restored(kStereo.id, 2);
    ASSERT_TRUE(restored.activate(44100));
    ASSERT_TRUE(restored.setState(blob));
    // While active, the audio thread takes the state at its next call.
    Channels in = drumChannels(2, 64), out = in;
    EXPECT_EQ(restored.process(in, out, 0, 64, {}), V3_OK);
    restored.handOn();
    EXPECT_EQ(restored.latency(), 13u);
    EXPECT_EQ(restored.handler.latencyRestarts, 1);
    morvane::testing::MemoryStream s;
    s.bytes = blob;
    ASSERT_EQ(v3_cpp_obj(restored.controller)->set_component_state(restored.controller, s.handle()), V3_OK);
    const double attack =
        v3_cpp_obj(restored.controller)->get_parameter_normalised(restored.controller, params::kAttack);
    EXPECT_EQ(restored.plain(params::kAttack, attack), 100);
}

TEST(Vst3Plugin, TheControllerRefusesBadStateToo)
{
    // The bad states are made from a good one, and each goes to a fresh instance, so that no
    // refusal can depend on the state tried before it.
    for (const morvane::testing::BadState& c : morvane::testing::badStates(stateWith({{0, params::kRelease, 7}}))) {
        SCOPED_TRACE(c.what);
        Vst3Instance plugin(kStereo.id, 2);
        morvane::testing::MemoryStream s;
        s.bytes = c.blob;
        EXPECT_NE(v3_cpp_obj(plugin.controller)->set_component_state(plugin.controller, s.handle()), V3_OK);
    }
}

// Input the host flags silent gives output flagged silent once what the
// delay still held has come out, so that hosts may skip work downstream;
// output that sounds is never flagged.
TEST(Vst3Plugin, FlagsItsOutputSilentOnceSilentInputHasComeThrough)
{
    Vst3Instance plugin(kStereo.id, 2);
    ASSERT_TRUE(plugin.activate(44100));
    Channels drums = drumChannels(2, 4096), out = drums;
    ASSERT_EQ(plugin.process(drums, out, 0, 4096), V3_OK);
    EXPECT_EQ(plugin.outputSilence, 0u);
    const Channels silence(2, std::vector<float>(512, 0.0f));
    Channels tail = silence;
    ASSERT_EQ(plugin.process(silence, tail, 0, 512, {}, 0b11), V3_OK);
    ASSERT_TRUE(std::any_of(tail[0].begin(), tail[0].end(), [](float x) { return x != 0.0f; }));
    EXPECT_EQ(plugin.outputSilence, 0u) << "the delayed hits still sound";
    for (int call = 0; call < 20 * 44100 / 512; ++call) {
        Channels quiet = silence;
        ASSERT_EQ(plugin.process(silence, quiet, 0, 512, {}, 0b11), V3_OK);
    }
    EXPECT_EQ(plugin.outputSilence, 0b11u);
}

// The display's points go to one ring, which one view drains: a second view
// while one is open is refused, and once it closes there may be another.
TEST(Vst3Plugin, OffersOneEditorViewAtATime)
{
    Vst3Instance plugin(kStereo.id, 2);
    v3_edit_controller** c = plugin.controller;
    v3_plugin_view** first = v3_cpp_obj(c)->create_view(c, "editor");
    if (!first) GTEST_SKIP() << "built without the editor";
    EXPECT_EQ(v3_cpp_obj(c)->create_view(c, "editor"), nullptr);
    v3_cpp_obj_unref(first);
    v3_plugin_view** again = v3_cpp_obj(c)->create_view(c, "editor");
    EXPECT_NE(again, nullptr);
    if (again) v3_cpp_obj_unref(again);
}

// Hosts of SDK 3.7 on ask what of the process context a processor needs
// before they fill it in: this one needs none of it.
TEST(Vst3Plugin, SaysItNeedsNothingOfTheProcessContext)
{
    Vst3Instance plugin(kStereo.id, 2);
    v3_process_context_requirements** requirements = nullptr;
    ASSERT_EQ(v3_cpp_obj_query_interface(plugin.processor, v3_process_context_requirements_iid, &requirements), V3_OK);
    ASSERT_NE(requirements, nullptr);
    EXPECT_EQ(v3_cpp_obj(requirements)->get_process_context_requirements(requirements), 0u);
    v3_cpp_obj_unref(requirements);
}

// Returns an interface with a reference the caller owns and has to give up with v3_cpp_obj_unref.
// If the component doesn't offer it, the failure is noted here and the caller must check for null
// before using it.
v3_unit_information** unitsOf(Vst3Instance& plugin)
{
    v3_unit_information** units = nullptr;
    EXPECT_EQ(v3_cpp_obj_query_interface(plugin.component, v3_unit_information_iid, &units), V3_OK);
    return units;
}

// One unit, the root, whose one program list holds the factory presets in
// their order; the program change parameter's texts are their names.
TEST(Vst3Plugin, TheRootUnitsProgramsAreTheFactoryPresets)
{
    for (const Class* c : kClasses) {
        SCOPED_TRACE(c->name);
        Vst3Instance plugin(c->id, c->channels);
        v3_unit_information** units = unitsOf(plugin);
        ASSERT_TRUE(units);
        ASSERT_EQ(v3_cpp_obj(units)->get_unit_count(units), 1);
        v3_unit_info unit{};
        ASSERT_EQ(v3_cpp_obj(units)->get_unit_info(units, 0, &unit), V3_OK);
        EXPECT_EQ(unit.id, 0);
        EXPECT_EQ(unit.parent_unit_id, -1);
        ASSERT_EQ(v3_cpp_obj(units)->get_program_list_count(units), 1);
        v3_program_list_info list{};
        ASSERT_EQ(v3_cpp_obj(units)->get_program_list_info(units, 0, &list), V3_OK);
        EXPECT_EQ(unit.program_list_id, list.id);
        ASSERT_EQ(list.programCount, kPresetCount);
        for (int i = 0; i < kPresetCount; ++i) {
            SCOPED_TRACE(plugin::kPresets[i].name);
            v3_str_128 name{};
            ASSERT_EQ(v3_cpp_obj(units)->get_program_name(units, list.id, i, name), V3_OK);
            EXPECT_EQ(narrow(name), plugin::kPresets[i].name);
            EXPECT_EQ(Vst3::text(plugin, plugin::kProgramId, i), plugin::kPresets[i].name);
            EXPECT_EQ(Vst3::valueOf(plugin, plugin::kProgramId, plugin::kPresets[i].name), i);
        }
        v3_str_128 name{};
        EXPECT_NE(v3_cpp_obj(units)->get_program_name(units, list.id, kPresetCount, name), V3_OK);
        EXPECT_NE(v3_cpp_obj(units)->get_program_name(units, list.id + 1, 0, name), V3_OK);
        EXPECT_EQ(Vst3::valueOf(plugin, plugin::kProgramId, "Louder"), std::nullopt);
        // Typed as a parameter's text is read: case and surrounding spaces aside.
        EXPECT_EQ(Vst3::valueOf(plugin, plugin::kProgramId, " tighter TAILS "), 2);
        v3_cpp_obj_unref(units);
    }
}

// Programs chosen by the host's points in process calls, in an order that
// chooses each: from settings of no preset to every preset in turn, one
// point naming the program the parameter is at already (after an edit,
// which it keeps). Each takes the preset's settings at its frame, gives back
// those that changed there, and the output is the machine's given the same
// changes at the same frames.
TEST(Vst3Plugin, AProgramChosenInTheProcessGivesThePresetsSettingsAtItsFrame)
{
    const std::vector<ParamEvent> choices = {
        {0, params::kAttack, 99},      {0, params::kRelease, 50},     {0, params::kMasterGain, 70},
        {1300, plugin::kProgramId, 1}, {4100, plugin::kProgramId, 2}, {5000, params::kAttack, 77},
        {6000, plugin::kProgramId, 2}, {7777, plugin::kProgramId, 3}, {10001, plugin::kProgramId, 0},
    };
    constexpr std::uint32_t kFrames = 12000, kCall = 512;
    for (const Class* c : kClasses) {
        SCOPED_TRACE(c->name);
        Vst3Instance plugin(c->id, c->channels);
        ASSERT_TRUE(plugin.activate(44100, kCall));
        const Channels in = drumChannels(c->channels, int(kFrames));
        Channels out(in.size(), std::vector<float>(kFrames));
        std::vector<ParamEvent> machineEvents;
        plugin::PluginBytes settings = plugin::kPresets[0].values;
        int program = 0;
        for (std::uint32_t at = 0; at < kFrames; at += kCall) {
            std::vector<ParamEvent> events;
            plugin::PluginBytes given = settings;  // what the plugin is to give back
            std::int32_t chosenAt = -1;            // and the frame it gives it at
            for (const ParamEvent& choice : choices) {
                if (choice.frame < at || choice.frame >= at + kCall) continue;
                events.push_back({choice.frame - at, choice.id, choice.value});
                if (choice.id != plugin::kProgramId) {
                    machineEvents.push_back({choice.frame, choice.id, choice.value});
                    given[choice.id] = settings[choice.id] = std::uint8_t(choice.value);
                    continue;
                }
                if (int(choice.value) == program) continue;
                program = int(choice.value);
                chosenAt = std::int32_t(choice.frame - at);
                settings = plugin::kPresets[program].values;
                for (int param = 0; param < params::kParameterCount; ++param)
                    machineEvents.push_back({choice.frame, std::uint32_t(param), double(settings[param])});
            }
            ASSERT_EQ(plugin.process(in, out, at, std::int32_t(std::min(kCall, kFrames - at)), events), V3_OK);
            const plugin::StateBlob state = plugin::savedState(plugin::settingsOf(settings), program);
            EXPECT_EQ(plugin.state(), std::vector<std::uint8_t>(state.begin(), state.end())) << "after " << at;
            for (const auto& queue : plugin.sent.queues) {
                if (queue->id >= std::uint32_t(params::kParameterCount)) continue;
                SCOPED_TRACE(::testing::Message() << "given back in the call at " << at << ": " << queue->id);
                ASSERT_EQ(queue->points.size(), 1u);
                EXPECT_EQ(queue->points[0].first, chosenAt);
                EXPECT_NE(given[queue->id], settings[queue->id]);
                EXPECT_EQ(plugin.plain(queue->id, queue->points[0].second), settings[queue->id]);
                given[queue->id] = settings[queue->id];
            }
            EXPECT_EQ(given, settings) << "every change given back, in the call at " << at;
        }
        EXPECT_TRUE(sameBits(out, processorOutput(c->channels, 44100, in, callsOf(kCall, kFrames, machineEvents))));
        Vst3Instance restored(c->id, c->channels);
        ASSERT_TRUE(restored.setState(plugin.state()));
        EXPECT_EQ(restored.state(), plugin.state());
    }
}

// A state holds the program with the settings: restored, running or not,
// the processor and the controller are at that program with the state's
// settings, not its preset's, and a host naming the program again (as JUCE
// sends every value back after a restore) changes nothing; nor does a
// program chosen between the save and the restore survive it. A state of
// 0.9.0 says no program, and the one there is stays.
TEST(Vst3Plugin, AStateRestoresItsProgramWithItsOwnSettings)
{
    Channels in = drumChannels(2, 64), out = in;
    Vst3Instance saved(kStereo.id, 2);
    ASSERT_TRUE(saved.activate(44100));
    saved.process(in, out, 0, 16, {{0, plugin::kProgramId, 2}, {8, params::kAttack, 99}});
    const std::vector<std::uint8_t> blob = saved.state();
    plugin::PluginBytes expected = plugin::kPresets[2].values;
    expected[params::kAttack] = 99;
    const plugin::LoadedState held = plugin::loadedState(blob.data(), blob.size());
    ASSERT_TRUE(held.settings);
    EXPECT_EQ(*held.settings, plugin::settingsOf(expected));
    EXPECT_EQ(held.program, 2);
    for (bool active : {false, true}) {
        SCOPED_TRACE(active ? "active" : "inactive");
        Vst3Instance restored(kStereo.id, 2);
        if (active) {
            ASSERT_TRUE(restored.activate(44100));
        }
        ASSERT_EQ(v3_cpp_obj(restored.controller)
                      ->set_parameter_normalised(restored.controller, plugin::kProgramId,
                                                 restored.normalised(plugin::kProgramId, 1)),
                  V3_OK);
        ASSERT_TRUE(restored.setState(blob));
        morvane::testing::MemoryStream s;
        s.bytes = blob;
        ASSERT_EQ(v3_cpp_obj(restored.controller)->set_component_state(restored.controller, s.handle()), V3_OK);
        EXPECT_EQ(Vst3::shown(restored, plugin::kProgramId), 2);
        EXPECT_EQ(Vst3::shown(restored, params::kAttack), 99);
        EXPECT_EQ(restored.state(), blob);
        if (!active) {
            ASSERT_TRUE(restored.activate(44100));
        }
        restored.process(in, out, 0, 16, {{0, plugin::kProgramId, 2}});
        EXPECT_EQ(restored.state(), blob);
        EXPECT_EQ(Vst3::sent(restored).size(), 2u) << "only the meters given back";
    }

    Vst3Instance older(kStereo.id, 2);
    ASSERT_TRUE(older.activate(44100));
    older.process(in, out, 0, 16, {{0, plugin::kProgramId, 3}});
    ASSERT_TRUE(older.setState(morvane::testing::releasedState(expected)));
    older.process(in, out, 16, 16, {{0, plugin::kProgramId, 3}});
    const plugin::StateBlob kept = plugin::savedState(plugin::settingsOf(expected), 3);
    EXPECT_EQ(older.state(), std::vector<std::uint8_t>(kept.begin(), kept.end()));
}

// What the host sets on the controller reaches the processor with its next
// call; a state saved before that holds what the host set, the values and
// the program, since that is what the host expects it to hold (pluginval
// saves with no call between), not the settings of the program's preset,
// which the host learns of from the processor. A state loaded, or a call,
// after the sets leaves them to the processor's word.
TEST(Vst3Plugin, AStateSavedBeforeTheNextCallHoldsWhatTheHostSet)
{
    Vst3Instance plugin(kStereo.id, 2);
    ASSERT_TRUE(plugin.activate(44100));
    v3_edit_controller** c = plugin.controller;
    Channels in = drumChannels(2, 64), out = in;
    plugin.process(in, out, 0, 16);
    const std::vector<std::uint8_t> defaults = plugin.state();
    auto setting = [&](int param) {
        const std::vector<std::uint8_t> state = plugin.state();
        return plugin::loadedState(state.data(), state.size()).settings.value()[param];
    };
    ASSERT_EQ(v3_cpp_obj(c)->set_parameter_normalised(c, params::kAttack, plugin.normalised(params::kAttack, 90)),
              V3_OK);
    EXPECT_EQ(setting(params::kAttack), 90);
    ASSERT_EQ(v3_cpp_obj(c)->set_parameter_normalised(c, plugin::kProgramId, plugin.normalised(plugin::kProgramId, 2)),
              V3_OK);
    plugin::PluginBytes set = plugin::defaultBytes();
    set[params::kAttack] = 90;
    const plugin::StateBlob chosen = plugin::savedState(plugin::settingsOf(set), 2);
    EXPECT_EQ(plugin.state(), std::vector<std::uint8_t>(chosen.begin(), chosen.end()));
    ASSERT_TRUE(plugin.setState(defaults));
    EXPECT_EQ(plugin.state(), defaults);

    ASSERT_EQ(v3_cpp_obj(c)->set_parameter_normalised(c, params::kAttack, plugin.normalised(params::kAttack, 90)),
              V3_OK);
    plugin.process(in, out, 16, 16, {{0, params::kAttack, 90}});
    EXPECT_EQ(setting(params::kAttack), 90);
    plugin.process(in, out, 32, 16, {{0, params::kAttack, 20}});
    EXPECT_EQ(setting(params::kAttack), 20) << "the processor's word once a call has come";
}

// The controller keeps a Master Gain the host sets between its steps as it
// is: it gives it back, a state saved before the next call holds it, and
// another controller shown that state shows it.
TEST(Vst3Plugin, TheControllerKeepsMasterGainBetweenItsSteps)
{
    for (double db : {-1.0, 0.1, -23.9}) {
        SCOPED_TRACE(::testing::Message() << db << " dB");
        const double value = params::kMasterGainUnity + db / params::kMasterGainStepDb;
        Vst3Instance plugin(kStereo.id, 2);
        ASSERT_TRUE(plugin.activate(44100));
        v3_edit_controller** c = plugin.controller;
        ASSERT_EQ(v3_cpp_obj(c)->set_parameter_normalised(c, params::kMasterGain,
                                                          plugin.normalised(params::kMasterGain, value)),
                  V3_OK);
        EXPECT_EQ(float(Vst3::shown(plugin, params::kMasterGain)), float(value));
        const std::vector<std::uint8_t> state = plugin.state();
        EXPECT_EQ(float(plugin::loadedState(state.data(), state.size()).settings.value()[params::kMasterGain]),
                  float(value));
        Vst3Instance other(kStereo.id, 2);
        morvane::testing::MemoryStream s;
        s.bytes = state;
        ASSERT_EQ(v3_cpp_obj(other.controller)->set_component_state(other.controller, s.handle()), V3_OK);
        EXPECT_EQ(float(Vst3::shown(other, params::kMasterGain)), float(value));
    }
}

// The controller takes a chosen program's settings, and leaves the telling
// to the processor: no restartComponent from within the host's set (Ardour
// 7.3 hangs on one). A set to the program it is at, as a host syncing its
// values makes, keeps an edit.
TEST(Vst3Plugin, AProgramChosenInTheControllerShowsThePresetsSettings)
{
    Vst3Instance plugin(kStereo.id, 2);
    v3_edit_controller** c = plugin.controller;
    auto shown = [&](int param) {
        return plugin.plain(plugin::pluginParameter(param).id,
                            v3_cpp_obj(c)->get_parameter_normalised(c, plugin::pluginParameter(param).id));
    };
    for (int program : {1, 2, 3, 0}) {
        SCOPED_TRACE(plugin::kPresets[program].name);
        ASSERT_EQ(v3_cpp_obj(c)->set_parameter_normalised(c, plugin::kProgramId,
                                                          plugin.normalised(plugin::kProgramId, program)),
                  V3_OK);
        EXPECT_EQ(plugin.plain(plugin::kProgramId, v3_cpp_obj(c)->get_parameter_normalised(c, plugin::kProgramId)),
                  program);
        const plugin::PluginBytes& bytes = plugin::kPresets[program].values;
        for (int param = 0; param < params::kParameterCount; ++param) EXPECT_EQ(shown(param), bytes[param]) << param;
    }
    ASSERT_EQ(v3_cpp_obj(c)->set_parameter_normalised(c, params::kAttack, plugin.normalised(params::kAttack, 90)),
              V3_OK);
    EXPECT_EQ(v3_cpp_obj(c)->set_parameter_normalised(c, plugin::kProgramId, 0.0), V3_OK);
    EXPECT_NE(v3_cpp_obj(c)->set_parameter_normalised(c, plugin::kProgramId, std::numeric_limits<double>::quiet_NaN()),
              V3_OK);
    EXPECT_EQ(shown(params::kAttack), 90);
    EXPECT_EQ(plugin.handler.valueRestarts, 0);
}

}  // namespace
