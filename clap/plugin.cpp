// The shaper as a CLAP plugin: stereo (kv.morvane2) and mono
// (kv.morvane2.mono), from one file.
//
// Each instance is the engine's host through the layer every format shares
// (plugin/plugin_processor.h): activation creates the engine at the host's
// rate; each process call hands its parameter events to the cuts every
// format shares (plugin/call_cuts.h), which run the audio in stretches cut
// where one changes a parameter's byte, so the output is that of the engine
// called at the same frames. The latency is reported at activation; when
// Delay or Bypass changes it while running, the plugin asks the host to
// restart it. lift and cut are read-only parameters.
// Nothing in process() allocates, locks or logs.
#include <clap/entry.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/latency.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/plugin-factory.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <new>
#include <optional>

#ifdef MORVANE_CLAP_EDITOR
#include "clap/editor.h"
#endif
#include "morvane_version.h"
#include "params/parameter_description.h"
#include "plugin/call_audio.h"
#include "plugin/call_cuts.h"
#include "plugin/control_bytes.h"
#include "plugin/parameter_table.h"
#include "plugin/parameter_texts.h"
#include "plugin/plugin_processor.h"
#include "plugin/settings.h"
#include "plugin/settings_exchange.h"
#include "plugin/state_stream.h"
#include "plugin/variants.h"

namespace morvane::clap {

namespace {

// The host's log (CLAP's "clap.log" extension; the headers at hand do not
// carry it).
constexpr char kHostLogId[] = "clap.log";
constexpr std::int32_t kLogWarning = 3;
// Laid out by hand to match the extension's C struct, with the calling convention CLAP_ABI names.
// A change of the function's type here would still compile, because the host's pointer is cast to
// it unchecked.
struct HostLog {
    void(CLAP_ABI* log)(const clap_host_t* host, std::int32_t severity, const char* message);
};

const char* const kStereoFeatures[] = {CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, CLAP_PLUGIN_FEATURE_TRANSIENT_SHAPER,
                                       CLAP_PLUGIN_FEATURE_STEREO, nullptr};
const char* const kMonoFeatures[] = {CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, CLAP_PLUGIN_FEATURE_TRANSIENT_SHAPER,
                                     CLAP_PLUGIN_FEATURE_MONO, nullptr};

clap_plugin_descriptor_t describe(const plugin::Variant& v)
{
    return {CLAP_VERSION_INIT,
            v.clapId,
            v.name,
            params::kAuthor,
            "",
            "",
            "",
            morvane::kVersion,
            "Transient shaper",
            const_cast<const char**>(v.channels == 2 ? kStereoFeatures : kMonoFeatures)};
}

// In the order of the variants' table.
const clap_plugin_descriptor_t kDescriptors[] = {describe(*plugin::kVariants[0]), describe(*plugin::kVariants[1])};
static_assert(std::size(kDescriptors) == std::size(plugin::kVariants));

struct Instance {
    Instance(const plugin::Variant& v, const clap_host_t* h)
        : variant(v),
          host(h)
#ifdef MORVANE_CLAP_EDITOR
          ,
          editor(h, shaper)
#endif
    {
        const plugin::PluginSettings defaults = plugin::defaultSettings();
        defaults.copyTo(values);
        for (int i = 0; i < plugin::kPluginParameterCount; ++i) controls[i] = &values[i];
        exchange.publish(defaults);
    }

    const plugin::Variant& variant;
    const clap_host_t* host;
    clap_plugin_t plugin{};                       // filled in by the factory
    float values[plugin::kPluginParameterCount];  // the audio thread's while active
    const float* controls[plugin::kPluginParameterCount];
    plugin::SettingsExchange<> exchange;            // values to and from the audio thread
    std::optional<plugin::PluginProcessor> shaper;  // while active
#ifdef MORVANE_CLAP_EDITOR
    EditorLink editor;
    plugin::DisplayRing* display() { return &editor.displayRing(); }
    void show(const plugin::PluginSettings& settings) { editor.show(settings); }
    bool takeEdits(const clap_output_events_t* out) { return editor.takeEdits(values, out); }
#else
    plugin::DisplayRing* display() { return nullptr; }
    void show(const plugin::PluginSettings&) {}
    bool takeEdits(const clap_output_events_t*) { return false; }
#endif
    std::uint32_t reportedLatency = 0;
    bool restartAsked = false;
    // The meters after the audio thread's last call, for the main thread's
    // reading; each a value of its own, so relaxed.
    std::atomic<double> liftDb{0.0};
    std::atomic<double> cutDb{0.0};

    // [audio while active] The meters after the engine's last call.
    void keepMeters()
    {
        liftDb.store(shaper->liftDb(), std::memory_order_relaxed);
        cutDb.store(shaper->cutDb(), std::memory_order_relaxed);
    }

    // Where the latency reported at activation is no longer the engine's,
    // asks the host (once until it restarts the plugin) to take the new one.
    void askRestartIfLatencyChanged()
    {
        if (!shaper || restartAsked || std::uint32_t(shaper->latencyFrames()) == reportedLatency) return;
        restartAsked = true;
        host->request_restart(host);
    }

    // The settings as the main thread sees them.
    plugin::PluginSettings settings() const { return exchange.current(); }

    // [audio while active] A state the main thread loaded meanwhile; true
    // where there was one.
    bool takeLoadedState()
    {
        const std::optional<plugin::PluginSettings> loaded = exchange.take();
        if (loaded) loaded->copyTo(values);
        return loaded.has_value();
    }

    // [audio while active] The settings the audio thread now runs with, to
    // the main thread and the editor.
    void publishValues()
    {
        const plugin::PluginSettings now = plugin::settingsOf(values);
        exchange.publish(now);
        show(now);
    }

    void log(const char* message) const
    {
        const auto* hostLog = static_cast<const HostLog*>(host->get_extension(host, kHostLogId));
        if (hostLog && hostLog->log) hostLog->log(host, kLogWarning, message);
    }
};

Instance& instanceOf(const clap_plugin_t* p) { return *static_cast<Instance*>(p->plugin_data); }

// Parameters: the parameter table's in its order, then the two meters.
std::uint32_t paramsCount(const clap_plugin_t*) { return plugin::kParameterIdCount; }

void describeMeter(clap_param_info_t* info, clap_id id, const char* name, const engine::MeterScale& scale)
{
    info->id = id;
    info->flags = CLAP_PARAM_IS_READONLY;
    std::snprintf(info->name, sizeof info->name, "%s", name);
    info->min_value = scale.minimumDb;
    info->max_value = scale.maximumDb;
    info->default_value = 0.0;
}

bool paramsInfo(const clap_plugin_t*, std::uint32_t index, clap_param_info_t* info)
{
    if (index >= plugin::kParameterIdCount) return false;
    *info = {};
    if (index == plugin::kPluginParameterCount) {
        describeMeter(info, plugin::kLiftId, "Lift", engine::kLiftScale);
        return true;
    }
    if (index == plugin::kPluginParameterCount + 1) {
        describeMeter(info, plugin::kCutId, "Cut", engine::kCutScale);
        return true;
    }
    const plugin::PluginParameter& p = plugin::pluginParameter(int(index));
    info->id = p.id;
    info->flags = (plugin::takesValuesBetweenBytes(p.index) ? 0 : CLAP_PARAM_IS_STEPPED) | CLAP_PARAM_IS_AUTOMATABLE |
                  (p.isBypass ? CLAP_PARAM_IS_BYPASS : 0);
    std::snprintf(info->name, sizeof info->name, "%s", p.title);
    info->min_value = p.facts.minimum;
    info->max_value = p.facts.maximum;
    info->default_value = p.facts.defaultValue;
    return true;
}

bool paramsValue(const clap_plugin_t* p, clap_id id, double* value)
{
    Instance& in = instanceOf(p);
    if (id == plugin::kLiftId || id == plugin::kCutId) {
        *value = !in.shaper ? 0.0 : (id == plugin::kLiftId ? in.liftDb : in.cutDb).load(std::memory_order_relaxed);
        return true;
    }
    const int param = plugin::parameterOfId(id);
    if (param < 0) return false;
    *value = in.settings()[param];
    return true;
}

// The rate the texts give the Delay's samples at: the running one, none
// while inactive.
std::int32_t textRate(const clap_plugin_t* p)
{
    const Instance& in = instanceOf(p);
    return in.shaper ? in.shaper->sampleRate() : 0;
}

bool paramsValueToText(const clap_plugin_t* p, clap_id id, double value, char* out, std::uint32_t size)
{
    if (size == 0 || !std::isfinite(value)) return false;
    if (id == plugin::kLiftId || id == plugin::kCutId) {
        plugin::meterText(value, out, size);
        return true;
    }
    const int param = plugin::parameterOfId(id);
    if (param < 0) return false;
    plugin::parameterText(param, value, out, size, textRate(p));
    return true;
}

bool paramsTextToValue(const clap_plugin_t* p, clap_id id, const char* text, double* value)
{
    const int param = plugin::parameterOfId(id);
    if (param < 0) return false;
    const std::optional<double> v = plugin::parameterValueOf(param, text, textRate(p));
    if (v) *value = *v;
    return v.has_value();
}

// The parameter and value a parameter event sets, or -1 where the
// event is of another kind, space or parameter.
struct Change {
    int param;
    float value;
};

Change changeOf(const clap_event_header_t* event)
{
    if (event->space_id != CLAP_CORE_EVENT_SPACE_ID || event->type != CLAP_EVENT_PARAM_VALUE ||
        event->size < sizeof(clap_event_param_value_t))
        return {-1, 0};
    const auto* change = reinterpret_cast<const clap_event_param_value_t*>(event);
    return {plugin::parameterOfId(change->param_id), float(change->value)};
}

void takeEvent(Instance& in, const clap_event_header_t* event)
{
    const Change change = changeOf(event);
    if (change.param >= 0) in.values[change.param] = change.value;
}

void paramsFlush(const clap_plugin_t* p, const clap_input_events_t* events, const clap_output_events_t* out)
{
    Instance& in = instanceOf(p);
    in.takeLoadedState();
    in.takeEdits(out);
    for (std::uint32_t i = 0, n = events ? events->size(events) : 0; i < n; ++i) takeEvent(in, events->get(events, i));
    in.publishValues();
    if (in.shaper) in.shaper->applyControls(in.controls);
    in.askRestartIfLatencyChanged();
}

constexpr clap_plugin_params_t kParams = {paramsCount,       paramsInfo,        paramsValue,
                                          paramsValueToText, paramsTextToValue, paramsFlush};

// Audio ports: one main input and one main output of the variant's channels,
// processed in place if the host likes.
std::uint32_t portsCount(const clap_plugin_t*, bool) { return 1; }

bool portsInfo(const clap_plugin_t* p, std::uint32_t index, bool isInput, clap_audio_port_info_t* info)
{
    if (index != 0) return false;
    const plugin::Variant& v = instanceOf(p).variant;
    info->id = 0;
    std::snprintf(info->name, sizeof info->name, "%s", isInput ? "In" : "Out");
    info->flags = CLAP_AUDIO_PORT_IS_MAIN;
    info->channel_count = std::uint32_t(v.channels);
    info->port_type = v.channels == 2 ? CLAP_PORT_STEREO : CLAP_PORT_MONO;
    info->in_place_pair = 0;
    return true;
}

constexpr clap_plugin_audio_ports_t kAudioPorts = {portsCount, portsInfo};

// Gives the stored figure, not the machine's present one, so the answer stays what activate()
// settled even after Delay or Bypass has changed the latency.
std::uint32_t latencyGet(const clap_plugin_t* p) { return instanceOf(p).reportedLatency; }

constexpr clap_plugin_latency_t kLatency = {latencyGet};

// CLAP's streams move bytes as plugin/state_stream.h has them move.
bool stateSave(const clap_plugin_t* p, const clap_ostream_t* stream)
{
    return plugin::writeState(
        plugin::savedState(instanceOf(p).settings()),
        [stream](const std::uint8_t* bytes, std::size_t size) { return stream->write(stream, bytes, size); });
}

bool stateLoad(const clap_plugin_t* p, const clap_istream_t* stream)
{
    Instance& in = instanceOf(p);
    const plugin::LoadedState loaded = plugin::readState(
        [stream](std::uint8_t* bytes, std::size_t size) { return stream->read(stream, bytes, size); });
    if (!loaded.settings) {
        in.log(loaded.refusal);
        return false;
    }
    // While active the audio thread takes the state at its next call.
    in.show(*loaded.settings);
    if (in.shaper) return in.exchange.offer(*loaded.settings), true;
    loaded.settings->copyTo(in.values);
    in.exchange.publish(*loaded.settings);
    return true;
}

constexpr clap_plugin_state_t kState = {stateSave, stateLoad};

bool init(const clap_plugin_t*) { return true; }

void destroy(const clap_plugin_t* p) { delete &instanceOf(p); }

bool activate(const clap_plugin_t* p, double rate, std::uint32_t, std::uint32_t)
{
    Instance& in = instanceOf(p);
    const std::optional<std::int32_t> hz = plugin::machineRate(rate);
    if (!hz) return false;
    in.shaper.reset();
    in.shaper.emplace(in.variant.channels, *hz, in.display());
    in.shaper->activate();
    in.shaper->applyControls(in.controls);
    in.keepMeters();
    const std::uint32_t latency = std::uint32_t(in.shaper->latencyFrames());
    const bool changed = latency != in.reportedLatency;
    in.reportedLatency = latency;
    in.restartAsked = false;
    if (changed)
        if (const auto* hostLatency =
                static_cast<const clap_host_latency_t*>(in.host->get_extension(in.host, CLAP_EXT_LATENCY)))
            hostLatency->changed(in.host);
    return true;
}

void deactivate(const clap_plugin_t* p) { instanceOf(p).shaper.reset(); }

bool startProcessing(const clap_plugin_t*) { return true; }
void stopProcessing(const clap_plugin_t*) {}

void reset(const clap_plugin_t* p)
{
    Instance& in = instanceOf(p);
    if (!in.shaper) return;
    in.shaper->activate();
    in.shaper->applyControls(in.controls);
}

// The meters' values go to the host as events from the plugin.
void sendMeters(Instance& in, const clap_output_events_t* out)
{
    if (!out) return;
    for (const auto& [id, value] :
         {std::pair{plugin::kLiftId, in.shaper->liftDb()}, {plugin::kCutId, in.shaper->cutDb()}}) {
        clap_event_param_value_t event{};
        event.header = {sizeof event, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
        event.param_id = id;
        event.note_id = -1;
        event.port_index = event.channel = event.key = -1;
        event.value = value;
        out->try_push(out, &event.header);
    }
}

// The main bus of one direction, as the engine's buffers see it.
plugin::HostBus mainBus(const clap_audio_buffer_t* buses, std::uint32_t count)
{
    if (count == 0 || !buses) return {};
    return {buses[0].channel_count, buses[0].data32};
}

clap_process_status process(const clap_plugin_t* p, const clap_process_t* call)
{
    Instance& in = instanceOf(p);
    if (!in.shaper) return CLAP_PROCESS_ERROR;
    const std::uint32_t frames = call->frames_count;
    const plugin::HostBus outputs = mainBus(call->audio_outputs, call->audio_outputs_count);
    const std::optional<plugin::CallAudio> audio =
        plugin::callAudio(in.variant.channels, frames, mainBus(call->audio_inputs, call->audio_inputs_count), outputs);
    if (!audio) plugin::silenceOutputs(frames, outputs);
    const bool loaded = in.takeLoadedState();
    const bool edited = in.takeEdits(call->out_events);
    const clap_input_events_t* events = call->in_events;
    const std::uint32_t eventCount = events ? events->size(events) : 0;
    plugin::CallCuts cuts(*in.shaper, in.controls, in.values, audio, frames);
    for (std::uint32_t i = 0; i < eventCount; ++i) {
        const clap_event_header_t* event = events->get(events, i);
        const Change change = changeOf(event);
        if (change.param >= 0) cuts.take(event->time, change.param, change.value);
    }
    cuts.finish();
    in.keepMeters();
    if (eventCount > 0 || loaded || edited) in.publishValues();
    sendMeters(in, call->out_events);
    in.askRestartIfLatencyChanged();
    return CLAP_PROCESS_CONTINUE;
}

const void* extension(const clap_plugin_t*, const char* id)
{
    if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &kParams;
    if (std::strcmp(id, CLAP_EXT_AUDIO_PORTS) == 0) return &kAudioPorts;
    if (std::strcmp(id, CLAP_EXT_LATENCY) == 0) return &kLatency;
    if (std::strcmp(id, CLAP_EXT_STATE) == 0) return &kState;
#ifdef MORVANE_CLAP_EDITOR
    if (std::strcmp(id, CLAP_EXT_GUI) == 0) return guiExtension();
    if (std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0) return timerExtension();
#endif
    return nullptr;
}

void onMainThread(const clap_plugin_t*) {}

std::uint32_t factoryCount(const clap_plugin_factory_t*) { return std::uint32_t(std::size(kDescriptors)); }

const clap_plugin_descriptor_t* factoryDescriptor(const clap_plugin_factory_t*, std::uint32_t index)
{
    return index < std::size(kDescriptors) ? &kDescriptors[index] : nullptr;
}

const clap_plugin_t* factoryCreate(const clap_plugin_factory_t*, const clap_host_t* host, const char* id)
{
    if (!host || !id || !clap_version_is_compatible(host->clap_version)) return nullptr;
    for (std::size_t k = 0; k < std::size(plugin::kVariants); ++k) {
        if (std::strcmp(plugin::kVariants[k]->clapId, id) != 0) continue;
        auto* in = new (std::nothrow) Instance(*plugin::kVariants[k], host);
        if (!in) return nullptr;
        in->plugin = {&kDescriptors[k], in,    init,    destroy,   activate,    deactivate, startProcessing,
                      stopProcessing,   reset, process, extension, onMainThread};
        return &in->plugin;
    }
    return nullptr;
}

constexpr clap_plugin_factory_t kFactory = {factoryCount, factoryDescriptor, factoryCreate};

bool entryInit(const char*) { return true; }
void entryDeinit() {}

const void* entryFactory(const char* id) { return std::strcmp(id, CLAP_PLUGIN_FACTORY_ID) == 0 ? &kFactory : nullptr; }

}  // namespace

#ifdef MORVANE_CLAP_EDITOR
// Outside the unnamed namespace, unlike the functions above, because the editor's gui functions
// call it from another source file.
EditorLink& linkOf(const clap_plugin_t* p) { return instanceOf(p).editor; }
#endif

}  // namespace morvane::clap

// The host looks this symbol up by name in the loaded library, so the name must stay and it must
// remain outside the namespaces. From here the host gets the factory, and from the factory its
// instances.
const clap_plugin_entry_t clap_entry = {CLAP_VERSION_INIT, morvane::clap::entryInit, morvane::clap::entryDeinit,
                                        morvane::clap::entryFactory};
