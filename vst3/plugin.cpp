// The shaper as a VST3 plugin: stereo ("kv morvane2") and mono
// ("kv morvane2 (mono)"), two classes from one module, through the VST3
// binary interface as dpf-source's headers (travesty) give it.
//
// Each class is a single component: one object is the component, its audio
// processor and its edit controller. The processor is the engine's host
// through the layer every format shares (plugin/plugin_processor.h): each
// process call hands the points of its parameter queues, in the order of
// their offsets, to the cuts every format shares (plugin/call_cuts.h), which
// run the audio in stretches cut at every point that changes a parameter's
// byte. The latency is the engine's; when Delay or Bypass changes it, the
// host is told with restartComponent(kLatencyChanged), on its UI thread
// (tellLatencyChange). lift and cut are read-only parameters the processor
// writes back. The controller keeps its own copy of the values, as the host
// shows them; a state saved before the host's next call holds those it set.
// The factory presets are the programs of the root unit's one program list,
// chosen by the program change parameter: the processor takes a preset's
// settings at the point's offset and writes back those that changed, which
// is how the host learns of them; the controller takes them too. A point
// or a set that names the program the parameter is at changes nothing, so
// that a host syncing its values keeps the settings a state or an edit gave.
// The state holds the program with the settings, and restores both as they
// were saved: the program is back where it was, its preset not taken.
// Nothing in process() allocates, locks, logs or calls the host.
#include <travesty/audio_processor.h>
#include <travesty/base.h>
#include <travesty/bstream.h>
#include <travesty/component.h>
#include <travesty/edit_controller.h>
#include <travesty/factory.h>
#include <travesty/unit.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <new>
#include <optional>
#include <string>

#include "morvane_version.h"
#include "params/parameter_description.h"
#include "plugin/call_audio.h"
#include "plugin/call_cuts.h"
#include "plugin/control_bytes.h"
#include "plugin/parameter_table.h"
#include "plugin/parameter_texts.h"
#include "plugin/plugin_processor.h"
#include "plugin/presets.h"
#include "plugin/settings.h"
#include "plugin/settings_exchange.h"
#include "plugin/state_stream.h"
#include "vst3/class_ids.h"
#ifdef MORVANE_VST3_EDITOR
#include "vst3/editor.h"
#endif

namespace morvane::vst3 {

namespace {

void copyText(v3_str_128 out, const char* text)
{
    int i = 0;
    for (; i < 127 && text[i]; ++i) out[i] = static_cast<std::int16_t>(static_cast<unsigned char>(text[i]));
    out[i] = 0;
}

std::string narrowText(const std::int16_t* text)
{
    std::string s;
    for (int i = 0; i < 128 && text[i]; ++i) s += text[i] > 0 && text[i] < 128 ? char(text[i]) : '?';
    return s;
}

template <std::size_t N>
void copyChars(char (&out)[N], const char* text)
{
    std::snprintf(out, N, "%s", text);
}

bool sameId(const v3_tuid a, const v3_tuid b) { return std::memcmp(a, b, sizeof(v3_tuid)) == 0; }

// The normalised values the host sees: a parameter's plain value over its
// range, a meter's dB over its scale.
double normalisedOf(int param, double plain)
{
    const params::ParameterDescription& p = plugin::pluginParameter(param).facts;
    return std::clamp((plain - p.minimum) / (p.maximum - p.minimum), 0.0, 1.0);
}

double plainOf(int param, double normalised)
{
    const params::ParameterDescription& p = plugin::pluginParameter(param).facts;
    const double scaled = std::clamp(normalised, 0.0, 1.0) * (p.maximum - p.minimum);
    return p.minimum + (plugin::takesValuesBetweenBytes(param) ? scaled : std::round(scaled));
}

const engine::MeterScale* meterScaleOf(v3_param_id id)
{
    return id == plugin::kLiftId ? &engine::kLiftScale : id == plugin::kCutId ? &engine::kCutScale : nullptr;
}

double meterNormalised(const engine::MeterScale& scale, double db)
{
    return std::clamp((db - scale.minimumDb) / (scale.maximumDb - scale.minimumDb), 0.0, 1.0);
}

double meterDb(const engine::MeterScale& scale, double normalised)
{
    return scale.minimumDb + std::clamp(normalised, 0.0, 1.0) * (scale.maximumDb - scale.minimumDb);
}

// The programs: the factory presets, over the program change parameter's
// steps.
constexpr int kProgramCount = int(std::size(plugin::kPresets));
constexpr std::int32_t kRootUnitId = 0;
constexpr std::int32_t kProgramListId = 1;

// The program of a normalised value; one that is not a number names the
// first, though no point or set of one chooses a program.
int programOf(double normalised)
{
    if (!(normalised > 0)) return 0;
    return int(std::lround(std::min(normalised, 1.0) * (kProgramCount - 1)));
}

double programNormalised(int program) { return double(program) / (kProgramCount - 1); }

// VST3 gives a plugin no log of the host's: refusals go to stderr.
void logRefusal(const char* why) { std::fprintf(stderr, "%s\n", why); }

// What the processor runs with, as it crosses between the threads and goes
// into a state: the settings and the program they go with.
struct Settings {
    plugin::PluginSettings values;
    std::uint32_t program;  // as wide as a value, so that no byte of the pair is padding
};

struct Plugin;

// Each interface the object offers is one of these: the host's pointer to
// the interface points at `table`.
struct Face {
    const void* table;
    Plugin* plugin;
};

Plugin& pluginOf(void* self) { return *static_cast<Face*>(self)->plugin; }

#ifdef MORVANE_VST3_EDITOR
// What the editor's view shows and edits: the controller's values, edited
// through the host's handler; the points of the audio the processor ran.
struct EditorBridge final : ViewModel {
    explicit EditorBridge(Plugin& p) : owner(p) {}
    float value(int param) const override;
    void beginEdit(int param) override;
    void edit(int param, float value) override;
    void endEdit(int param) override;
    std::int32_t sampleRate() const override;
    plugin::DisplayRing& displayRing() override { return ring; }
    void tick() override;
    void retain() override;
    void release() override;

    Plugin& owner;
    plugin::DisplayRing ring;
    int views = 0;  // open now, each holding a reference (the UI thread's)
};
#endif

struct Plugin {
    Plugin(const ClassIdentity& c) : identity(c)
    {
        const plugin::PluginSettings defaults = plugin::defaultSettings();
        defaults.copyTo(values);
        defaults.copyTo(shown);
        for (int i = 0; i < plugin::kPluginParameterCount; ++i) controls[i] = &values[i];
        exchange.publish({defaults, 0});
    }

    const ClassIdentity& identity;
    std::atomic<std::uint32_t> references{1};
    Face component{};
    Face processor{};
    Face controller{};
    Face units{};
    Face contextRequirements{};
    v3_component_handler** handler = nullptr;
    float values[plugin::kPluginParameterCount];  // what the engine runs with: the audio thread's while active
    float shown[plugin::kPluginParameterCount];   // what the controller shows, each a plugin::heldValue
    plugin::SettingsExchange<Settings> exchange;  // values and program to and from the audio thread
    bool active = false;
    const float* controls[plugin::kPluginParameterCount];
    int program = 0;       // the preset the machine took last: the audio thread's while active
    int shownProgram = 0;  // the preset the controller took last
    double sampleRate = 44100;
    std::optional<plugin::PluginProcessor> shaper;
    std::uint32_t reportedLatency = 0;         // [main] what the host was told or read last
    std::atomic<std::uint32_t> runLatency{0};  // the engine's after the audio thread's last call
    std::atomic<double> liftDb{0.0};           // written by the audio thread, read by the controller
    std::atomic<double> cutDb{0.0};
#ifdef MORVANE_VST3_EDITOR
    EditorBridge editor{*this};
    plugin::DisplayRing* display() { return &editor.ring; }
#else
    plugin::DisplayRing* display() { return nullptr; }
#endif

    // [main] The values and the program the host set on the controller, or
    // the editor edited, since the audio thread's last call: the host brings
    // them to the processor with a call to come, and a state it saves
    // meanwhile is to hold what it set (pluginval saves one with no call
    // between). A program's preset is the processor's to take: the host
    // learns of its settings from there.
    std::optional<float> edited[plugin::kPluginParameterCount];
    std::optional<std::uint8_t> editedProgram;
    std::uint32_t editedAfter = 0;        // [main] the count of calls they came after
    std::atomic<std::uint32_t> calls{0};  // the audio thread's, counted at each one's end

    bool editsHold() const { return calls.load(std::memory_order_relaxed) == editedAfter; }

    void clearEdits()
    {
        for (auto& e : edited) e.reset();
        editedProgram.reset();
    }

    // [main] Forgets the edits a call has taken since they were made.
    void forgetTakenEdits()
    {
        if (editsHold()) return;
        clearEdits();
        editedAfter = calls.load(std::memory_order_relaxed);
    }

    void noteEdit(int param, float value)
    {
        forgetTakenEdits();
        edited[param] = value;
    }

    void noteProgram(int chosen)
    {
        forgetTakenEdits();
        editedProgram = std::uint8_t(chosen);
    }

    // [main] The settings as a state saved now holds them.
    Settings settings() const
    {
        Settings now = exchange.current();
        if (!editsHold()) return now;
        for (int i = 0; i < plugin::kPluginParameterCount; ++i)
            if (edited[i]) now.values.set(i, *edited[i]);
        if (editedProgram) now.program = *editedProgram;
        return now;
    }

    // Runs with `settings` and `chosen` from now on (where a state says no
    // program, with the one there is): at the audio thread's next call while
    // active, at once otherwise. The program comes as the settings' own, so
    // that no point naming it takes its preset over them.
    void load(const plugin::PluginSettings& loadedValues, std::optional<int> chosen)
    {
        const Settings loaded{loadedValues, std::uint32_t(chosen.value_or(int(settings().program)))};
        clearEdits();  // the state is newer
        if (active) return exchange.offer(loaded);
        loadedValues.copyTo(values);
        program = int(loaded.program);
        exchange.publish(loaded);
        if (shaper) {
            shaper->applyControls(controls);
            keepLatency();
            tellLatencyChange();
        }
    }

    // [audio while active, else main] The latency the engine now runs with,
    // for the main thread to tell.
    void keepLatency()
    {
        runLatency.store(shaper ? std::uint32_t(shaper->latencyFrames()) : 0, std::memory_order_relaxed);
    }

    // [main] Tells the host where the latency is no longer what it last
    // heard. VST3 takes restartComponent on the UI thread alone (hosts
    // deactivate the plugin there to read the new latency), so the audio
    // thread only keeps it: this runs at the host's next call on the UI
    // thread that can carry it, the values it hands on from the processor
    // (every call's meters among them) or the editor's timer.
    void tellLatencyChange()
    {
        const std::uint32_t now = runLatency.load(std::memory_order_relaxed);
        if (now == reportedLatency) return;
        reportedLatency = now;
        if (handler) v3_cpp_obj(handler)->restart_component(handler, V3_RESTART_LATENCY_CHANGED);
    }
};

// ---- the unknown interface, shared by every face -------------------------

v3_result V3_API queryInterface(void* self, const v3_tuid iid, void** out);

std::uint32_t V3_API addReference(void* self) { return ++pluginOf(self).references; }

std::uint32_t V3_API release(void* self)
{
    Plugin& p = pluginOf(self);
    const std::uint32_t left = --p.references;
    if (left == 0) {
        if (p.handler) v3_cpp_obj_unref(p.handler);
        delete &p;
    }
    return left;
}

// ---- plugin base, shared by the component and the controller -------------

v3_result V3_API initialize(void*, v3_funknown**) { return V3_OK; }
v3_result V3_API terminate(void*) { return V3_OK; }

// ---- state ---------------------------------------------------------------

// VST3's streams as plugin/state_stream.h has them move bytes. The buffer
// a write takes is not const in the interface, though the stream only reads
// it. The state holds the program with the settings.
bool writeState(v3_bstream** stream, const Settings& settings)
{
    return plugin::writeState(plugin::savedState(settings.values, int(settings.program)),
                              [stream](const std::uint8_t* bytes, std::size_t size) -> std::int64_t {
                                  std::int32_t wrote = 0;
                                  const v3_result result = v3_cpp_obj(stream)->write(
                                      stream, const_cast<std::uint8_t*>(bytes), std::int32_t(size), &wrote);
                                  return result == V3_OK ? wrote : -1;
                              });
}

// What a stream holds; where it holds no state, a line on stderr says why.
// A read that fails is taken as the stream's end, and what came before it is
// judged as any blob is.
plugin::LoadedState readState(v3_bstream** stream)
{
    const plugin::LoadedState loaded =
        plugin::readState([stream](std::uint8_t* bytes, std::size_t size) -> std::int64_t {
            std::int32_t got = 0;
            const v3_result result = v3_cpp_obj(stream)->read(stream, bytes, std::int32_t(size), &got);
            return result == V3_OK ? std::max(got, 0) : 0;
        });
    if (!loaded.settings) logRefusal(loaded.refusal);
    return loaded;
}

// ---- the component -------------------------------------------------------

v3_result V3_API getControllerClassId(void*, v3_tuid) { return V3_NOT_IMPLEMENTED; }  // a single component
v3_result V3_API setIoMode(void*, std::int32_t) { return V3_OK; }

std::int32_t V3_API busCount(void*, std::int32_t mediaType, std::int32_t) { return mediaType == V3_AUDIO ? 1 : 0; }

v3_result V3_API busInfo(void* self, std::int32_t mediaType, std::int32_t direction, std::int32_t index,
                         v3_bus_info* info)
{
    if (mediaType != V3_AUDIO || index != 0) return V3_INVALID_ARG;
    *info = {};
    info->media_type = V3_AUDIO;
    info->direction = direction;
    info->channel_count = pluginOf(self).identity.variant.channels;
    copyText(info->bus_name, direction == V3_INPUT ? "In" : "Out");
    info->bus_type = V3_MAIN;
    info->flags = V3_DEFAULT_ACTIVE;
    return V3_OK;
}

v3_result V3_API routingInfo(void*, v3_routing_info*, v3_routing_info*) { return V3_NOT_IMPLEMENTED; }
v3_result V3_API activateBus(void*, std::int32_t, std::int32_t, std::int32_t, v3_bool) { return V3_OK; }

v3_result V3_API setActive(void* self, v3_bool state)
{
    Plugin& p = pluginOf(self);
    if (!state) {
        p.active = false;
        return V3_OK;
    }
    if (!p.shaper) return V3_NOT_INITIALIZED;
    p.active = true;
    p.shaper->activate();
    p.shaper->applyControls(p.controls);
    p.keepLatency();
    p.reportedLatency = p.runLatency;  // the host asks for it after activation
    return V3_OK;
}

v3_result V3_API componentSetState(void* self, v3_bstream** stream)
{
    if (!stream) return V3_FALSE;
    const plugin::LoadedState loaded = readState(stream);
    if (!loaded.settings) return V3_FALSE;
    pluginOf(self).load(*loaded.settings, loaded.program);
    return V3_OK;
}

v3_result V3_API componentGetState(void* self, v3_bstream** stream)
{
    return stream && writeState(stream, pluginOf(self).settings()) ? V3_OK : V3_FALSE;
}

const v3_component_cpp kComponentTable = {{queryInterface, addReference, release},
                                          {initialize, terminate},
                                          {getControllerClassId, setIoMode, busCount, busInfo, routingInfo, activateBus,
                                           setActive, componentSetState, componentGetState}};

// ---- the audio processor -------------------------------------------------

v3_result V3_API setBusArrangements(void* self, v3_speaker_arrangement* inputs, std::int32_t inputCount,
                                    v3_speaker_arrangement* outputs, std::int32_t outputCount)
{
    const v3_speaker_arrangement own =
        pluginOf(self).identity.variant.channels == 2 ? (V3_SPEAKER_L | V3_SPEAKER_R) : V3_SPEAKER_M;
    const bool fits = inputCount == 1 && outputCount == 1 && inputs[0] == own && outputs[0] == own;
    return fits ? V3_OK : V3_FALSE;
}

v3_result V3_API busArrangement(void* self, std::int32_t, std::int32_t index, v3_speaker_arrangement* arrangement)
{
    if (index != 0) return V3_INVALID_ARG;
    *arrangement = pluginOf(self).identity.variant.channels == 2 ? (V3_SPEAKER_L | V3_SPEAKER_R) : V3_SPEAKER_M;
    return V3_OK;
}

v3_result V3_API canProcessSampleSize(void*, std::int32_t size) { return size == V3_SAMPLE_32 ? V3_OK : V3_FALSE; }

std::uint32_t V3_API latencySamples(void* self)
{
    Plugin& p = pluginOf(self);
    p.reportedLatency = p.runLatency;
    return p.reportedLatency;
}

v3_result V3_API setupProcessing(void* self, v3_process_setup* setup)
{
    Plugin& p = pluginOf(self);
    const std::optional<std::int32_t> hz = plugin::machineRate(setup->sample_rate);
    if (!hz || setup->symbolic_sample_size != V3_SAMPLE_32) return V3_INVALID_ARG;
    p.shaper.reset();
    p.shaper.emplace(p.identity.variant.channels, *hz, p.display());
    p.shaper->activate();
    p.shaper->applyControls(p.controls);
    p.keepLatency();
    return V3_OK;
}

v3_result V3_API setProcessing(void*, v3_bool) { return V3_OK; }

// The points of the host's parameter queues, taken in the order of their
// offsets; a host may send a queue for any ID, and this many are followed.
constexpr int kQueuesFollowed = 64;

struct Point {
    v3_param_id id;
    std::int32_t offset;
    double normalised;
};

struct Queues {
    v3_param_value_queue** queue[kQueuesFollowed];
    v3_param_id id[kQueuesFollowed];
    int points[kQueuesFollowed];
    int next[kQueuesFollowed] = {};
    int count = 0;

    explicit Queues(v3_param_changes** changes)
    {
        const std::int32_t n = changes ? v3_cpp_obj(changes)->get_param_count(changes) : 0;
        for (std::int32_t i = 0; i < n && count < kQueuesFollowed; ++i) {
            v3_param_value_queue** q = v3_cpp_obj(changes)->get_param_data(changes, i);
            if (!q) continue;
            queue[count] = q;
            id[count] = v3_cpp_obj(q)->get_param_id(q);
            points[count] = v3_cpp_obj(q)->get_point_count(q);
            ++count;
        }
    }

    // The earliest point not yet taken, of any queue; false when none is left.
    bool take(Point& point)
    {
        int earliest = -1;
        for (int k = 0; k < count; ++k) {
            if (next[k] >= points[k]) continue;
            Point candidate{id[k], 0, 0};
            if (v3_cpp_obj(queue[k])->get_point(queue[k], next[k], &candidate.offset, &candidate.normalised) != V3_OK) {
                next[k] = points[k];  // a queue that cannot say is done
                continue;
            }
            if (earliest < 0 || candidate.offset < point.offset) {
                earliest = k;
                point = candidate;
            }
        }
        if (earliest < 0) return false;
        ++next[earliest];
        return true;
    }
};

// A value the processor gives back to the host, at a frame of the call.
void sendValue(v3_param_changes** out, v3_param_id id, std::int32_t offset, double normalised)
{
    if (!out) return;
    std::int32_t index = 0;
    v3_param_value_queue** q = v3_cpp_obj(out)->add_param_data(out, &id, &index);
    if (q) v3_cpp_obj(q)->add_point(q, offset, normalised, &index);
}

void sendMeters(Plugin& p, v3_param_changes** out, std::int32_t frames)
{
    for (const auto& [id, db] : {std::pair{plugin::kLiftId, p.liftDb.load()}, {plugin::kCutId, p.cutDb.load()}})
        sendValue(out, id, std::max(0, frames - 1), meterNormalised(*meterScaleOf(id), db));
}

// The main bus of one direction, as the engine's buffers see it.
plugin::HostBus mainBus(const v3_audio_bus_buffers* buses, std::int32_t count)
{
    if (count <= 0 || !buses) return {};
    return {buses[0].num_channels, buses[0].channel_buffers_32};
}

// The output's silence flags: where the host flagged every input channel
// silent, those output channels that came out silent too (once the delayed
// tail has died away), so that hosts may skip work downstream; none where
// the input sounds, which spares every other call the looking.
std::uint64_t outputSilence(const v3_process_data* data, const plugin::CallAudio& audio, int channels,
                            std::int32_t frames)
{
    const std::uint64_t all = (std::uint64_t(1) << channels) - 1;
    if ((data->inputs[0].channel_silence_bitset & all) != all) return 0;
    return plugin::silentOutputs(audio, channels, std::uint32_t(frames));
}

v3_result V3_API process(void* self, v3_process_data* data)
{
    Plugin& p = pluginOf(self);
    if (!p.shaper) return V3_NOT_INITIALIZED;
    if (data->symbolic_sample_size != V3_SAMPLE_32) return V3_INVALID_ARG;
    const std::optional<Settings> loaded = p.exchange.take();
    if (loaded) {
        loaded->values.copyTo(p.values);
        p.program = int(loaded->program);
    }
    bool changed = loaded.has_value();  // the settings, to show the main thread
    const std::int32_t frames = std::max(0, data->nframes);
    const plugin::HostBus outputs = mainBus(data->outputs, data->num_output_buses);
    const std::optional<plugin::CallAudio> audio = plugin::callAudio(
        p.identity.variant.channels, std::uint32_t(frames), mainBus(data->inputs, data->num_input_buses), outputs);
    if (!audio) plugin::silenceOutputs(std::uint32_t(frames), outputs);
    plugin::CallCuts cuts(*p.shaper, p.controls, p.values, audio, std::uint32_t(frames));
    // A preset's settings all change at its point, and those that change go
    // back to the host there. A point of the program the engine took last
    // changes nothing.
    auto choosePreset = [&](int program, std::int32_t at) {
        if (program == p.program) return;
        p.program = program;
        const auto& bytes = plugin::kPresets[program].values;
        cuts.takeAll(std::uint32_t(at), bytes, [&](int param) {
            sendValue(data->output_params, plugin::pluginParameter(param).id, at, normalisedOf(param, bytes[param]));
        });
    };
    Queues queues(data->input_params);
    for (Point point{}; queues.take(point);) {
        changed = true;
        const std::int32_t at = std::clamp(point.offset, 0, frames);
        if (point.id == plugin::kProgramId && !std::isnan(point.normalised))
            choosePreset(programOf(point.normalised), at);
        const int param = plugin::parameterOfId(point.id);
        if (param >= 0) cuts.take(std::uint32_t(at), param, float(plainOf(param, point.normalised)));
    }
    cuts.finish();
    p.liftDb = p.shaper->liftDb();
    p.cutDb = p.shaper->cutDb();
    if (changed) p.exchange.publish({plugin::settingsOf(p.values), std::uint32_t(p.program)});
    if (audio)
        data->outputs[0].channel_silence_bitset = outputSilence(data, *audio, p.identity.variant.channels, frames);
    else if (outputs.buffers && outputs.channels > 0)
        data->outputs[0].channel_silence_bitset =
            ~std::uint64_t(0) >> (64 - std::min<std::int64_t>(outputs.channels, 64));
    sendMeters(p, data->output_params, frames);
    p.keepLatency();
    p.calls.fetch_add(1, std::memory_order_relaxed);
    return V3_OK;
}

std::uint32_t V3_API tailSamples(void*) { return 0; }

const v3_audio_processor_cpp kProcessorTable = {{queryInterface, addReference, release},
                                                {setBusArrangements, busArrangement, canProcessSampleSize,
                                                 latencySamples, setupProcessing, setProcessing, process, tailSamples}};

// The processor runs on the audio alone: it needs nothing of the host's
// process context (tempo, transport, time), and says so, as hosts of SDK
// 3.7 on may ask before they fill it in.
std::uint32_t V3_API processContextRequirements(void*) { return 0; }

const v3_process_context_requirements_cpp kContextRequirementsTable = {{queryInterface, addReference, release},
                                                                       {processContextRequirements}};

// ---- the edit controller -------------------------------------------------

v3_result V3_API setComponentState(void* self, v3_bstream** stream)
{
    Plugin& p = pluginOf(self);
    if (!stream) return V3_FALSE;
    const plugin::LoadedState loaded = readState(stream);
    if (!loaded.settings) return V3_FALSE;
    loaded.settings->copyTo(p.shown);
    if (loaded.program) p.shownProgram = *loaded.program;
    p.clearEdits();
    return V3_OK;
}

v3_result V3_API controllerSetState(void*, v3_bstream**) { return V3_OK; }  // the component's state is all
v3_result V3_API controllerGetState(void*, v3_bstream**) { return V3_OK; }

// The parameter table's, the meters and the program change parameter.
constexpr std::int32_t kParameterCount = std::int32_t(plugin::kParameterIdCount) + 1;

std::int32_t V3_API parameterCount(void*) { return kParameterCount; }

void describeMeter(v3_param_info* info, v3_param_id id, const char* name)
{
    info->param_id = id;
    copyText(info->title, name);
    copyText(info->short_title, name);
    copyText(info->units, "dB");
    info->step_count = 0;
    info->default_normalised_value = meterNormalised(*meterScaleOf(id), 0.0);
    info->flags = V3_PARAM_READ_ONLY;
}

void describeProgram(v3_param_info* info)
{
    info->param_id = plugin::kProgramId;
    copyText(info->title, "Program");
    copyText(info->short_title, "Program");
    info->step_count = kProgramCount - 1;
    info->unit_id = kRootUnitId;
    info->flags = V3_PARAM_CAN_AUTOMATE | V3_PARAM_IS_LIST | V3_PARAM_PROGRAM_CHANGE;
}

v3_result V3_API parameterInfo(void*, std::int32_t index, v3_param_info* info)
{
    if (index < 0 || index >= kParameterCount) return V3_INVALID_ARG;
    *info = {};
    if (index == kParameterCount - 1) {
        describeProgram(info);
        return V3_OK;
    }
    if (index == plugin::kPluginParameterCount) {
        describeMeter(info, plugin::kLiftId, "Lift");
        return V3_OK;
    }
    if (index == plugin::kPluginParameterCount + 1) {
        describeMeter(info, plugin::kCutId, "Cut");
        return V3_OK;
    }
    const plugin::PluginParameter& p = plugin::pluginParameter(index);
    info->param_id = p.id;
    copyText(info->title, p.title);
    copyText(info->short_title, p.facts.name);
    copyText(info->units, p.unit);
    info->step_count = plugin::takesValuesBetweenBytes(index) ? 0 : p.facts.maximum - p.facts.minimum;
    info->default_normalised_value = normalisedOf(index, p.facts.defaultValue);
    info->flags = V3_PARAM_CAN_AUTOMATE | (p.isBypass ? V3_PARAM_IS_BYPASS : 0);
    return V3_OK;
}

// The rate the texts give the Delay's samples at: the one the host set up
// processing with, none before.
std::int32_t textRate(const Plugin& p) { return p.shaper ? p.shaper->sampleRate() : 0; }

v3_result V3_API stringForValue(void* self, v3_param_id id, double normalised, v3_str_128 out)
{
    char text[64];
    if (!std::isfinite(normalised)) return V3_INVALID_ARG;
    if (id == plugin::kProgramId) {
        copyChars(text, plugin::kPresets[programOf(normalised)].name);
    } else if (const engine::MeterScale* scale = meterScaleOf(id)) {
        plugin::meterText(meterDb(*scale, normalised), text, sizeof text);
    } else {
        const int param = plugin::parameterOfId(id);
        if (param < 0) return V3_INVALID_ARG;
        plugin::parameterText(param, plainOf(param, normalised), text, sizeof text, textRate(pluginOf(self)));
    }
    copyText(out, text);
    return V3_OK;
}

v3_result V3_API valueForString(void* self, v3_param_id id, std::int16_t* input, double* out)
{
    if (id == plugin::kProgramId && input) {
        const std::optional<int> program = plugin::presetNamed(narrowText(input).c_str());
        if (!program) return V3_FALSE;
        *out = programNormalised(*program);
        return V3_OK;
    }
    const int param = plugin::parameterOfId(id);
    if (param < 0 || !input) return V3_INVALID_ARG;
    const std::optional<double> v =
        plugin::parameterValueOf(param, narrowText(input).c_str(), textRate(pluginOf(self)));
    if (!v) return V3_FALSE;
    *out = normalisedOf(param, *v);
    return V3_OK;
}

double V3_API normalisedToPlain(void*, v3_param_id id, double normalised)
{
    if (id == plugin::kProgramId) return programOf(normalised);
    if (const engine::MeterScale* scale = meterScaleOf(id)) return meterDb(*scale, normalised);
    const int param = plugin::parameterOfId(id);
    return param < 0 ? 0.0 : plainOf(param, normalised);
}

double V3_API plainToNormalised(void*, v3_param_id id, double plain)
{
    if (id == plugin::kProgramId) return programNormalised(programOf(plain / (kProgramCount - 1)));
    if (const engine::MeterScale* scale = meterScaleOf(id)) return meterNormalised(*scale, plain);
    const int param = plugin::parameterOfId(id);
    return param < 0 ? 0.0 : normalisedOf(param, plain);
}

double V3_API parameterNormalised(void* self, v3_param_id id)
{
    Plugin& p = pluginOf(self);
    if (id == plugin::kProgramId) return programNormalised(p.shownProgram);
    if (const engine::MeterScale* scale = meterScaleOf(id))
        return meterNormalised(*scale, id == plugin::kLiftId ? p.liftDb.load() : p.cutDb.load());
    const int param = plugin::parameterOfId(id);
    return param < 0 ? 0.0 : normalisedOf(param, p.shown[param]);
}

// The controller takes a preset's settings. The host learns of them from
// the processor, which gives back each setting the preset changes: a
// restartComponent(kParamValuesChanged) from within this call hangs Ardour
// 7.3, which holds its plugin's process lock while it sets the program and
// takes it again to read the values.
void showPreset(Plugin& p, int program)
{
    if (program == p.shownProgram) return;
    p.shownProgram = program;
    const auto& bytes = plugin::kPresets[program].values;
    std::copy(bytes.begin(), bytes.end(), p.shown);
    p.noteProgram(program);
}

v3_result V3_API setParameterNormalised(void* self, v3_param_id id, double normalised)
{
    Plugin& p = pluginOf(self);
    // Hosts hand the processor's values on to the controller here, on their
    // UI thread: the latency can go with them. Not with a program's, which
    // Ardour 7.3 sets holding its process lock (see showPreset).
    if (id != plugin::kProgramId) p.tellLatencyChange();
    if (id == plugin::kProgramId) {
        if (std::isnan(normalised)) return V3_INVALID_ARG;
        showPreset(p, programOf(normalised));
        return V3_OK;
    }
    const int param = plugin::parameterOfId(id);
    if (param < 0) return meterScaleOf(id) ? V3_OK : V3_INVALID_ARG;
    p.shown[param] = plugin::heldValue(param, float(plainOf(param, normalised)));
    p.noteEdit(param, p.shown[param]);
    return V3_OK;
}

v3_result V3_API setComponentHandler(void* self, v3_component_handler** handler)
{
    Plugin& p = pluginOf(self);
    if (handler) v3_cpp_obj_ref(handler);
    if (p.handler) v3_cpp_obj_unref(p.handler);
    p.handler = handler;
    return V3_OK;
}

#ifdef MORVANE_VST3_EDITOR
struct v3_plugin_view** V3_API createView(void* self, const char* name)
{
    // One view at a time: the display's points go to one ring, which a view
    // drains; a second would draw nothing, and its closing would stop both.
    Plugin& p = pluginOf(self);
    if (!name || std::strcmp(name, "editor") != 0 || p.editor.views > 0) return nullptr;
    return createEditorView(p.editor);
}

float EditorBridge::value(int param) const { return owner.shown[param]; }

void EditorBridge::beginEdit(int param)
{
    if (owner.handler) v3_cpp_obj(owner.handler)->begin_edit(owner.handler, plugin::pluginParameter(param).id);
}

void EditorBridge::edit(int param, float value)
{
    value = plugin::heldValue(param, value);
    owner.shown[param] = value;
    owner.noteEdit(param, value);
    if (owner.handler)
        v3_cpp_obj(owner.handler)
            ->perform_edit(owner.handler, plugin::pluginParameter(param).id, normalisedOf(param, value));
}

void EditorBridge::endEdit(int param)
{
    if (owner.handler) v3_cpp_obj(owner.handler)->end_edit(owner.handler, plugin::pluginParameter(param).id);
}

std::int32_t EditorBridge::sampleRate() const { return textRate(owner); }

void EditorBridge::tick() { owner.tellLatencyChange(); }

void EditorBridge::retain()
{
    ++views;
    addReference(&owner.component);
}

void EditorBridge::release()
{
    --views;
    morvane::vst3::release(&owner.component);
}
#else
struct v3_plugin_view** V3_API createView(void*, const char*) { return nullptr; }
#endif

const v3_edit_controller_cpp kControllerTable = {
    {queryInterface, addReference, release},
    {initialize, terminate},
    {setComponentState, controllerSetState, controllerGetState, parameterCount, parameterInfo, stringForValue,
     valueForString, normalisedToPlain, plainToNormalised, parameterNormalised, setParameterNormalised,
     setComponentHandler, createView}};

// ---- the unit information: one unit, its program list the presets ------

std::int32_t V3_API unitCount(void*) { return 1; }

v3_result V3_API unitInfo(void*, std::int32_t index, v3_unit_info* info)
{
    if (index != 0) return V3_INVALID_ARG;
    *info = {};
    info->id = kRootUnitId;
    info->parent_unit_id = -1;
    copyText(info->name, "Root");
    info->program_list_id = kProgramListId;
    return V3_OK;
}

std::int32_t V3_API programListCount(void*) { return 1; }

v3_result V3_API programListInfo(void*, std::int32_t index, v3_program_list_info* info)
{
    if (index != 0) return V3_INVALID_ARG;
    *info = {};
    info->id = kProgramListId;
    copyText(info->name, "Factory Presets");
    info->programCount = kProgramCount;
    return V3_OK;
}

v3_result V3_API programName(void*, std::int32_t list, std::int32_t program, v3_str_128 name)
{
    if (list != kProgramListId || program < 0 || program >= kProgramCount) return V3_INVALID_ARG;
    copyText(name, plugin::kPresets[program].name);
    return V3_OK;
}

v3_result V3_API programInfo(void*, std::int32_t, std::int32_t, const char*, v3_str_128) { return V3_FALSE; }
v3_result V3_API hasPitchNames(void*, std::int32_t, std::int32_t) { return V3_FALSE; }
v3_result V3_API pitchName(void*, std::int32_t, std::int32_t, std::int16_t, v3_str_128) { return V3_FALSE; }
std::int32_t V3_API selectedUnit(void*) { return kRootUnitId; }
v3_result V3_API selectUnit(void*, std::int32_t unit) { return unit == kRootUnitId ? V3_OK : V3_INVALID_ARG; }

v3_result V3_API unitByBus(void*, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t* unit)
{
    if (!unit) return V3_INVALID_ARG;
    *unit = kRootUnitId;
    return V3_OK;
}

v3_result V3_API setUnitProgramData(void*, std::int32_t, std::int32_t, v3_bstream**) { return V3_NOT_IMPLEMENTED; }

const v3_unit_information_cpp kUnitTable = {
    {queryInterface, addReference, release},
    {unitCount, unitInfo, programListCount, programListInfo, programName, programInfo, hasPitchNames, pitchName,
     selectedUnit, selectUnit, unitByBus, setUnitProgramData}};

v3_result V3_API queryInterface(void* self, const v3_tuid iid, void** out)
{
    Plugin& p = pluginOf(self);
    Face* face = nullptr;
    if (sameId(iid, v3_funknown_iid) || sameId(iid, v3_plugin_base_iid) || sameId(iid, v3_component_iid))
        face = &p.component;
    else if (sameId(iid, v3_audio_processor_iid))
        face = &p.processor;
    else if (sameId(iid, v3_edit_controller_iid))
        face = &p.controller;
    else if (sameId(iid, v3_unit_information_iid))
        face = &p.units;
    else if (sameId(iid, v3_process_context_requirements_iid))
        face = &p.contextRequirements;
    if (!face) {
        *out = nullptr;
        return V3_NO_INTERFACE;
    }
    ++p.references;
    *out = face;
    return V3_OK;
}

Plugin* createPlugin(const ClassIdentity& identity)
{
    auto* p = new (std::nothrow) Plugin(identity);
    if (!p) return nullptr;
    p->component = {&kComponentTable, p};
    p->processor = {&kProcessorTable, p};
    p->controller = {&kControllerTable, p};
    p->units = {&kUnitTable, p};
    p->contextRequirements = {&kContextRequirementsTable, p};
    return p;
}

// ---- the factory ---------------------------------------------------------

v3_result V3_API factoryQuery(void* self, const v3_tuid iid, void** out)
{
    if (sameId(iid, v3_funknown_iid) || sameId(iid, v3_plugin_factory_iid) || sameId(iid, v3_plugin_factory_2_iid) ||
        sameId(iid, v3_plugin_factory_3_iid)) {
        *out = self;
        return V3_OK;
    }
    *out = nullptr;
    return V3_NO_INTERFACE;
}

std::uint32_t V3_API factoryReference(void*) { return 1; }  // the factory lives as long as the module

v3_result V3_API factoryInfo(void*, v3_factory_info* info)
{
    *info = {};
    copyChars(info->vendor, params::kAuthor);
    info->flags = 0x10;  // unicode texts
    return V3_OK;
}

std::int32_t V3_API classCount(void*) { return std::int32_t(std::size(kClasses)); }

constexpr char kCategory[] = "Audio Module Class";
constexpr char kSubCategories[] = "Fx|Dynamics";
constexpr char kSdkVersion[] = "VST 3.7.0";
constexpr std::int32_t kManyInstances = 0x7FFFFFFF;

v3_result V3_API classInfo(void*, std::int32_t index, v3_class_info* info)
{
    if (index < 0 || index >= classCount(nullptr)) return V3_INVALID_ARG;
    *info = {};
    std::memcpy(info->class_id, kClasses[index].classId, sizeof(v3_tuid));
    info->cardinality = kManyInstances;
    copyChars(info->category, kCategory);
    copyChars(info->name, kClasses[index].variant.name);
    return V3_OK;
}

v3_result V3_API classInfo2(void*, std::int32_t index, v3_class_info_2* info)
{
    if (index < 0 || index >= classCount(nullptr)) return V3_INVALID_ARG;
    *info = {};
    std::memcpy(info->class_id, kClasses[index].classId, sizeof(v3_tuid));
    info->cardinality = kManyInstances;
    copyChars(info->category, kCategory);
    copyChars(info->name, kClasses[index].variant.name);
    copyChars(info->sub_categories, kSubCategories);
    copyChars(info->vendor, params::kAuthor);
    copyChars(info->version, morvane::kVersion);
    copyChars(info->sdk_version, kSdkVersion);
    return V3_OK;
}

v3_result V3_API classInfoUtf16(void*, std::int32_t index, v3_class_info_3* info)
{
    if (index < 0 || index >= classCount(nullptr)) return V3_INVALID_ARG;
    *info = {};
    std::memcpy(info->class_id, kClasses[index].classId, sizeof(v3_tuid));
    info->cardinality = kManyInstances;
    copyChars(info->category, kCategory);
    copyText(info->name, kClasses[index].variant.name);
    copyChars(info->sub_categories, kSubCategories);
    copyText(info->vendor, params::kAuthor);
    copyText(info->version, morvane::kVersion);
    copyText(info->sdk_version, kSdkVersion);
    return V3_OK;
}

v3_result V3_API createInstance(void*, const v3_tuid classId, const v3_tuid iid, void** out)
{
    *out = nullptr;
    for (const ClassIdentity& c : kClasses) {
        if (!sameId(classId, c.classId)) continue;
        Plugin* p = createPlugin(c);
        if (!p) return V3_NOMEM;
        const v3_result result = queryInterface(&p->component, iid, out);
        release(&p->component);  // the reference the query took is the host's
        return result;
    }
    return V3_NO_INTERFACE;
}

v3_result V3_API setHostContext(void*, v3_funknown**) { return V3_OK; }

struct Factory {
    const v3_plugin_factory_cpp* table;
};

const v3_plugin_factory_cpp kFactoryTable = {{factoryQuery, factoryReference, factoryReference},
                                             {factoryInfo, classCount, classInfo, createInstance},
                                             {classInfo2},
                                             {classInfoUtf16, setHostContext}};

Factory gFactory = {&kFactoryTable};

}  // namespace

}  // namespace morvane::vst3

#if defined(_WIN32)
#define MORVANE_VST3_EXPORT extern "C" __declspec(dllexport)
#else
#define MORVANE_VST3_EXPORT extern "C" __attribute__((visibility("default")))
#endif

MORVANE_VST3_EXPORT const void* GetPluginFactory() { return &morvane::vst3::gFactory; }

#if defined(_WIN32)
MORVANE_VST3_EXPORT bool InitDll() { return true; }
MORVANE_VST3_EXPORT bool ExitDll() { return true; }
#else
MORVANE_VST3_EXPORT bool ModuleEntry(void*) { return true; }
MORVANE_VST3_EXPORT bool ModuleExit() { return true; }
#endif
