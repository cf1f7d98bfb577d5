// A small CLAP host for the tests: loads the built plugin file, creates
// either variant, and runs planar audio through it with parameter events at
// chosen frames.
#pragma once

#include <clap/entry.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/latency.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/plugin-factory.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "testing/plugin_module.h"
#include "testing/plugin_reference.h"

namespace morvane::testing {

// The module is loaded and its init run once, on the first call; later calls return the same
// entry. If the first call throws, the static stays unset and the next call tries again.
inline const clap_plugin_entry_t& clapEntry()
{
    static const clap_plugin_entry_t* entry = [] {
        void* module = loadModule(MORVANE_CLAP_PLUGIN);
        auto* e = static_cast<const clap_plugin_entry_t*>(moduleSymbol(module, "clap_entry"));
        if (!e || !e->init(MORVANE_CLAP_PLUGIN)) throw std::runtime_error("no clap_entry, or its init failed");
        return e;
    }();
    return *entry;
}

// Goes through clapEntry, since CLAP allows get_factory only after a successful init.
inline const clap_plugin_factory_t& clapFactory()
{
    return *static_cast<const clap_plugin_factory_t*>(clapEntry().get_factory(CLAP_PLUGIN_FACTORY_ID));
}

// What the host saw the plugin ask for.
struct HostRecord {
    // Counted by the request_restart callback in ClapInstance's host_.
    int restartRequests = 0;
    int latencyChanges = 0;
    // Message texts in the order they came; their severity is dropped.
    std::vector<std::string> log;
};

// A value or gesture event the plugin sent, as an edit; false for other
// events.
inline bool hostEditOf(const clap_event_header_t* e, HostEdit* edit)
{
    // A type number has its meaning only within its event space, so the space is checked before
    // the type.
    if (e->space_id != CLAP_CORE_EVENT_SPACE_ID) return false;
    if (e->type == CLAP_EVENT_PARAM_VALUE) {
        // The header is the first member of every CLAP event struct, so once the type is known its
        // pointer can be taken as one to the whole event.
        const auto* v = reinterpret_cast<const clap_event_param_value_t*>(e);
        *edit = {HostEdit::kValue, v->param_id, v->value};
        return true;
    }
    if (e->type != CLAP_EVENT_PARAM_GESTURE_BEGIN && e->type != CLAP_EVENT_PARAM_GESTURE_END) return false;
    const auto* g = reinterpret_cast<const clap_event_param_gesture_t*>(e);
    *edit = {e->type == CLAP_EVENT_PARAM_GESTURE_BEGIN ? HostEdit::kBegin : HostEdit::kEnd, g->param_id, 0.0};
    return true;
}

// Parameter events as a host hands them over, in the order given.
class EventList {
public:
    // Copies the events without sorting them. CLAP wants a list in order of time, so the caller
    // has to give them that way.
    explicit EventList(const std::vector<ParamEvent>& events)
    {
        for (const ParamEvent& e : events) {
            clap_event_param_value_t v{};
            v.header = {sizeof v, e.frame, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
            v.param_id = e.id;
            v.note_id = -1;
            // With note_id, -1 is CLAP's wildcard: the value is for the whole parameter, not for
            // one note, port, channel or key.
            v.port_index = v.channel = v.key = -1;
            v.value = e.value;
            events_.push_back(v);
        }
    }
    // list_ carries this object's address as its context, so a copied list would still read the
    // events of the object it came from.
    EventList(const EventList&) = delete;
    EventList& operator=(const EventList&) = delete;

    const clap_input_events_t* list() const { return &list_; }

private:
    static const EventList& of(const clap_input_events_t* l) { return *static_cast<const EventList*>(l->ctx); }

    std::vector<clap_event_param_value_t> events_;
    // Lambdas without captures convert to the C function pointers CLAP wants; they find the events
    // through ctx. The list is therefore good only while this object lives.
    clap_input_events_t list_ = {this, [](const clap_input_events_t* l) { return std::uint32_t(of(l).events_.size()); },
                                 [](const clap_input_events_t* l, std::uint32_t i) -> const clap_event_header_t* {
                                     return &of(l).events_[i].header;
                                 }};
};

// Owns one plugin from creation to destruction and is also the host that plugin talks to. What the
// plugin reports comes back through host_data into `record`, and the parameter values it sends go
// into `sent`. Activate before calling process.
class ClapInstance {
public:
    explicit ClapInstance(const char* id)
    {
        // Set before the plugin exists, because it may call the host from within create_plugin or
        // init, and those callbacks find this instance through host_data.
        host_.host_data = this;
        plugin_ = clapFactory().create_plugin(&clapFactory(), &host_, id);
        if (!plugin_ || !plugin_->init(plugin_)) throw std::runtime_error(std::string("cannot create ") + id);
        // Extensions may be asked for only after init. All four are required, so the methods below
        // use them without a null check.
        params = static_cast<const clap_plugin_params_t*>(plugin_->get_extension(plugin_, CLAP_EXT_PARAMS));
        ports = static_cast<const clap_plugin_audio_ports_t*>(plugin_->get_extension(plugin_, CLAP_EXT_AUDIO_PORTS));
        latency = static_cast<const clap_plugin_latency_t*>(plugin_->get_extension(plugin_, CLAP_EXT_LATENCY));
        state = static_cast<const clap_plugin_state_t*>(plugin_->get_extension(plugin_, CLAP_EXT_STATE));
        if (!params || !ports || !latency || !state) throw std::runtime_error("an extension is missing");
    }
    ~ClapInstance()
    {
        if (active_) plugin_->deactivate(plugin_);
        plugin_->destroy(plugin_);
    }
    ClapInstance(const ClapInstance&) = delete;
    ClapInstance& operator=(const ClapInstance&) = delete;

    const clap_plugin_t* plugin() const { return plugin_; }

    // CLAP takes a rate only at activation, so an active plugin is deactivated first and a second
    // call can change the rate. Where the plugin refuses, this returns false and processing is not
    // started.
    bool activate(double rate, std::uint32_t maxFrames = 4096)
    {
        if (active_) plugin_->deactivate(plugin_);
        active_ = plugin_->activate(plugin_, rate, 1, maxFrames);
        if (active_) plugin_->start_processing(plugin_);
        return active_;
    }
    // Has no check of its own: call it only after activate has returned true. Clearing active_
    // keeps the destructor from deactivating a second time.
    void deactivate()
    {
        plugin_->stop_processing(plugin_);
        plugin_->deactivate(plugin_);
        active_ = false;
    }

    // One process call over frames [at, at + frames) of `in` into `out`
    // (planar, one vector per channel), with `events` at frames relative to
    // the call. Returns the meters' values the plugin sent.
    clap_process_status process(const std::vector<std::vector<float>>& in, std::vector<std::vector<float>>& out,
                                std::size_t at, std::uint32_t frames, const std::vector<ParamEvent>& events = {})
    {
        // Lives on the stack for the length of the call, which is as long as the plugin may read
        // it.
        const EventList list(events);
        return process(in, out, at, frames, list.list());
    }

    // The same with any list of events.
    clap_process_status process(const std::vector<std::vector<float>>& in, std::vector<std::vector<float>>& out,
                                std::size_t at, std::uint32_t frames, const clap_input_events_t* events)
    {
        std::vector<float*> inputs, outputs;
        // CLAP's buffers take non-const pointers even for input, hence the cast. Each pointer
        // moves on by `at`: with at 512 and 256 frames, the plugin sees samples 512 to 767 as its
        // frames 0 to 255. The vectors must reach that far.
        for (auto& ch : const_cast<std::vector<std::vector<float>>&>(in)) inputs.push_back(ch.data() + at);
        for (auto& ch : out) outputs.push_back(ch.data() + at);
        clap_audio_buffer_t inBuffer{inputs.data(), nullptr, std::uint32_t(inputs.size()), 0, 0};
        clap_audio_buffer_t outBuffer{outputs.data(), nullptr, std::uint32_t(outputs.size()), 0, 0};
        // Only process clears this; what a flush sends is added to what is already there.
        sent.clear();
        clap_process_t call{};
        // -1 tells the plugin that the host has no steady clock. The transport stays null from the
        // zeroed struct, which means free running.
        call.steady_time = -1;
        call.frames_count = frames;
        call.audio_inputs = &inBuffer;
        call.audio_outputs = &outBuffer;
        call.audio_inputs_count = 1;
        call.audio_outputs_count = 1;
        call.in_events = events;
        call.out_events = &outEvents_;
        return plugin_->process(plugin_, &call);
    }

    // Parameter changes outside processing, as a host flushes them.
    void flush(const std::vector<ParamEvent>& events) const
    {
        const EventList list(events);
        params->flush(plugin_, list.list(), &outEvents_);
    }

    double value(clap_id id) const
    {
        double v = -1;
        if (!params->get_value(plugin_, id, &v)) throw std::runtime_error("no value");
        return v;
    }

    std::vector<std::uint8_t> save() const
    {
        std::vector<std::uint8_t> blob;
        // Takes everything offered and reports it all as written, so the plugin meets no short
        // writes here.
        clap_ostream_t out{&blob, [](const clap_ostream_t* s, const void* data, std::uint64_t size) -> std::int64_t {
                               auto* b = static_cast<std::vector<std::uint8_t>*>(s->ctx);
                               b->insert(b->end(), static_cast<const std::uint8_t*>(data),
                                         static_cast<const std::uint8_t*>(data) + size);
                               return std::int64_t(size);
                           }};
        if (!state->save(plugin_, &out)) throw std::runtime_error("save failed");
        return blob;
    }

    // Hands the blob over in pieces of at most `piece` bytes, as a host's
    // stream may.
    bool load(const std::vector<std::uint8_t>& blob, std::size_t piece = 3) const
    {
        // Carries the read position between the callback's calls; it outlives them, as load
        // returns only when the plugin is done.
        struct Reader {
            const std::vector<std::uint8_t>& blob;
            std::size_t at;
            std::size_t piece;
        } reader{blob, 0, piece};
        clap_istream_t in{
            &reader, [](const clap_istream_t* s, void* data, std::uint64_t size) -> std::int64_t {
                auto* r = static_cast<Reader*>(s->ctx);
                // The least of what is asked for, the piece size and what is left. A 16-byte blob
                // at piece 3 goes over as five reads of 3 and one of 1 if the plugin asks for
                // enough; after that n is 0, which CLAP reads as the end of the stream.
                const std::size_t n = std::min<std::size_t>({std::size_t(size), r->piece, r->blob.size() - r->at});
                // An empty vector's data may be null, which memcpy must not be given even for no
                // bytes.
                if (n) std::memcpy(data, r->blob.data() + r->at, n);
                r->at += n;
                return std::int64_t(n);
            }};
        return state->load(plugin_, &in);
    }

    // The extension tables belong to the plugin and are of no use once it is destroyed.
    const clap_plugin_params_t* params;
    const clap_plugin_audio_ports_t* ports;
    const clap_plugin_latency_t* latency;
    const clap_plugin_state_t* state;
    HostRecord record;
    std::vector<ParamEvent> sent;  // the events the plugin sent in the last call

private:
    static ClapInstance& of(const clap_host_t* h) { return *static_cast<ClapInstance*>(h->host_data); }

    // Offers latency and log only; null tells the plugin that the host lacks the extension.
    static const void* hostExtension(const clap_host_t*, const char* id)
    {
        // Static, so the pointer stays good for as long as a plugin keeps it. One table serves
        // every instance, since the callback finds its own through the host pointer.
        static const clap_host_latency_t latencyExt = {[](const clap_host_t* h) { ++of(h).record.latencyChanges; }};
        // Stands in for CLAP's own log struct, whose header is not included: the single function
        // pointer must keep that layout and calling convention.
        struct Log {
            void(CLAP_ABI* log)(const clap_host_t*, std::int32_t, const char*);
        };
        static const Log logExt = {
            [](const clap_host_t* h, std::int32_t, const char* m) { of(h).record.log.push_back(m); }};
        if (std::strcmp(id, CLAP_EXT_LATENCY) == 0) return &latencyExt;
        if (std::strcmp(id, "clap.log") == 0) return &logExt;
        return nullptr;
    }

    // host_data is null until the constructor sets it. Restart requests are counted but not acted
    // on, so a test has to reactivate by itself; requests for processing or a main-thread callback
    // are ignored.
    clap_host_t host_ = {CLAP_VERSION_INIT,
                         nullptr,
                         "morvane tests",
                         "kv",
                         "",
                         "1",
                         hostExtension,
                         [](const clap_host_t* h) { ++of(h).record.restartRequests; },
                         [](const clap_host_t*) {},
                         [](const clap_host_t*) {}};
    const clap_plugin_t* plugin_ = nullptr;
    // Follows the last activate or deactivate, and decides whether a deactivate is still due.
    bool active_ = false;
    // Serves both process and flush. Only value events are kept; gestures and other events are
    // dropped, yet the answer is true for them as well, so the plugin does not take its queue for
    // full.
    clap_output_events_t outEvents_ = {
        &sent, [](const clap_output_events_t* l, const clap_event_header_t* e) {
            HostEdit edit;
            if (hostEditOf(e, &edit) && edit.kind == HostEdit::kValue)
                static_cast<std::vector<ParamEvent>*>(l->ctx)->push_back({e->time, edit.id, edit.value});
            return true;
        }};
};

}  // namespace morvane::testing
