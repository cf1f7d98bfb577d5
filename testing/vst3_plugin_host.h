// A small VST3 host for the tests: loads the built bundle's module, creates
// either class, and runs planar audio through it with parameter changes at
// chosen sample offsets.
#pragma once

#include <travesty/audio_processor.h>
#include <travesty/base.h>
#include <travesty/bstream.h>
#include <travesty/component.h>
#include <travesty/edit_controller.h>
#include <travesty/factory.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "testing/plugin_module.h"
#include "testing/plugin_reference.h"

namespace morvane::testing {

// Loads the plugin module once and plays the host's side of its interface in both directions.
// Calls into the plugin go through Vst3Instance, which creates a component from the factory,
// queries its processor and controller, and is then activated before it processes. Calls back
// arrive at the free functions, which recover their C++ object from `self` and read or fill it:
// streams for state, queues of points for parameter changes, a handler that records edits and
// restarts. A process call lends the plugin tables of pointers and changes that live on the stack,
// so they hold only until it returns.
inline v3_plugin_factory** vst3Factory()
{
    // The lambda runs at the first call only, so the module is entered once however many instances
    // are made. If it throws, the static stays uninitialised and the next call tries again.
    static v3_plugin_factory** factory = [] {
        void* module = loadModule(MORVANE_VST3_MODULE);
#ifdef _WIN32
        // A null entry counts as a refusal and is not called; the other branch does the same, but
        // its entry takes the module handle.
        auto entry = reinterpret_cast<bool (*)()>(moduleSymbol(module, "InitDll"));
        const bool entered = entry && entry();
#else
        auto entry = reinterpret_cast<bool (*)(void*)>(moduleSymbol(module, "ModuleEntry"));
        const bool entered = entry && entry(module);
#endif
        auto get = reinterpret_cast<void* (*)()>(moduleSymbol(module, "GetPluginFactory"));
        // Both conditions are settled before the factory is asked for, since a module has to be
        // entered first.
        if (!entered || !get) throw std::runtime_error("no module entry or GetPluginFactory");
        return static_cast<v3_plugin_factory**>(get());
    }();
    return factory;
}

// Host objects are plain structures whose first field points at their table;
// none of them is counted (the tests own them).
inline v3_result V3_API noInterface(void*, const v3_tuid, void** out)
{
    *out = nullptr;
    // Every query is refused, even one for the interface the table does implement, so the plugin
    // has to work with the handle it was given.
    return V3_NO_INTERFACE;
}
// Fills both the ref and the unref slot of the tables, so a release by the plugin never destroys
// anything.
inline std::uint32_t V3_API oneReference(void*) { return 1; }

// What every host object shares: its table (the unknown's functions, then
// the interface's own), the handle the plugin is given, and the way back
// from the `self` the plugin passes to the object. `Self` holds the table's
// address as its first field, and no base of it holds data.
template <class Self, class Interface>
struct HostObject {
    // Laid out as the plugin expects a C++ object's table: the three unknown functions first, the
    // interface's functions straight after them.
    struct Table {
        v3_funknown unknown;
        Interface methods;
    };

    // The object's own address, which is also that of its table pointer. It is good only while the
    // object neither moves nor dies.
    Interface** handle() { return reinterpret_cast<Interface**>(static_cast<Self*>(this)); }
    static Self& of(void* self)
    {
        // Checked inside a member function because Self is still incomplete when this base is
        // instantiated; the body is compiled later, when it is used.
        static_assert(std::is_standard_layout_v<Self>, "the table's address must be the object's first bytes");
        return *static_cast<Self*>(self);
    }
};

// A stream over bytes in memory, handing over at most `piece` bytes a read.
struct MemoryStream : HostObject<MemoryStream, v3_bstream> {
    static const Table kTable;

    // Must stay the first field, since the plugin reads the table's address from the object's
    // first bytes.
    const Table* table = &kTable;
    std::vector<std::uint8_t> bytes;
    std::size_t at = 0;
    // Small on purpose of the read loop: a state of 11 bytes arrives as 3, 3, 3 and 2, so a reader
    // that asks once and stops gets only the first 3.
    std::size_t piece = 3;
};

inline v3_result V3_API streamRead(void* self, void* buffer, std::int32_t n, std::int32_t* read)
{
    MemoryStream& s = MemoryStream::of(self);
    // `at` never passes the end, so the subtraction cannot wrap. At the end k is 0, and the call
    // still answers V3_OK with nothing read.
    const std::size_t k = std::min({std::size_t(n), s.piece, s.bytes.size() - s.at});
    // An empty vector may have a null data pointer, which memcpy must not be given even for no
    // bytes.
    if (k) std::memcpy(buffer, s.bytes.data() + s.at, k);
    s.at += k;
    if (read) *read = std::int32_t(k);
    return V3_OK;
}

inline v3_result V3_API streamWrite(void* self, void* buffer, std::int32_t n, std::int32_t* wrote)
{
    MemoryStream& s = MemoryStream::of(self);
    // Writes go to the end whatever the read position is, and leave `at` alone.
    s.bytes.insert(s.bytes.end(), static_cast<std::uint8_t*>(buffer), static_cast<std::uint8_t*>(buffer) + n);
    if (wrote) *wrote = n;
    return V3_OK;
}

// Refused outright, so a plugin can only go through its state from front to back.
inline v3_result V3_API streamSeek(void*, std::int64_t, std::int32_t, std::int64_t*) { return V3_NOT_IMPLEMENTED; }

// Tells the read position. After writes alone it is still 0.
inline v3_result V3_API streamTell(void* self, std::int64_t* pos)
{
    *pos = std::int64_t(MemoryStream::of(self).at);
    return V3_OK;
}

// The initialisers are positional: query, ref, unref, then the interface's functions in the order
// the interface declares them. The other tables below follow the same rule.
inline const MemoryStream::Table MemoryStream::kTable = {{noInterface, oneReference, oneReference},
                                                         {streamRead, streamWrite, streamSeek, streamTell}};

// One parameter's points within a call.
struct ValueQueue : HostObject<ValueQueue, v3_param_value_queue> {
    static const Table kTable;

    const Table* table = &kTable;
    v3_param_id id = 0;
    // Each point is a sample offset and a normalised value, kept in the order of adding; nothing
    // here sorts them by offset.
    std::vector<std::pair<std::int32_t, double>> points;
};

inline v3_param_id V3_API queueId(void* self) { return ValueQueue::of(self).id; }
inline std::int32_t V3_API queuePointCount(void* self) { return std::int32_t(ValueQueue::of(self).points.size()); }

inline v3_result V3_API queuePoint(void* self, std::int32_t i, std::int32_t* offset, double* value)
{
    const ValueQueue& q = ValueQueue::of(self);
    // An index out of range leaves both outputs untouched.
    if (i < 0 || i >= std::int32_t(q.points.size())) return V3_INVALID_ARG;
    *offset = q.points[std::size_t(i)].first;
    *value = q.points[std::size_t(i)].second;
    return V3_OK;
}

inline v3_result V3_API queueAddPoint(void* self, std::int32_t offset, double value, std::int32_t* index)
{
    ValueQueue& q = ValueQueue::of(self);
    q.points.emplace_back(offset, value);
    // The point was appended, so its index is the last one, whatever its offset.
    if (index) *index = std::int32_t(q.points.size()) - 1;
    return V3_OK;
}

inline const ValueQueue::Table ValueQueue::kTable = {{noInterface, oneReference, oneReference},
                                                     {queueId, queuePointCount, queuePoint, queueAddPoint}};

// The changes of a call: the host's to the plugin, or the plugin's back.
struct ParamChanges : HostObject<ParamChanges, v3_param_changes> {
    static const Table kTable;

    const Table* table = &kTable;
    // Held by pointer so that each queue keeps its address when the vector grows; the handles
    // already given out would dangle otherwise.
    std::vector<std::unique_ptr<ValueQueue>> queues;

    // Finds the parameter's queue or adds an empty one, so each id has a single queue. Events for
    // ids 4, 7 and 4 make two queues, the first with two points.
    ValueQueue& queueFor(v3_param_id id)
    {
        for (auto& q : queues)
            if (q->id == id) return *q;
        queues.push_back(std::make_unique<ValueQueue>());
        queues.back()->id = id;
        return *queues.back();
    }
};

inline std::int32_t V3_API changesCount(void* self) { return std::int32_t(ParamChanges::of(self).queues.size()); }

inline v3_param_value_queue** V3_API changesQueue(void* self, std::int32_t i)
{
    ParamChanges& c = ParamChanges::of(self);
    if (i < 0 || i >= std::int32_t(c.queues.size())) return nullptr;
    return c.queues[std::size_t(i)]->handle();
}

inline v3_param_value_queue** V3_API changesAddQueue(void* self, v3_param_id* id, std::int32_t* index)
{
    ParamChanges& c = ParamChanges::of(self);
    ValueQueue& q = c.queueFor(*id);
    if (index) *index = std::int32_t(c.queues.size()) - 1;
    return q.handle();
}

inline const ParamChanges::Table ParamChanges::kTable = {{noInterface, oneReference, oneReference},
                                                         {changesCount, changesQueue, changesAddQueue}};

// Records what the plugin asks of its host and acts on none of it: a restart is counted, and the
// test itself has to read the latency or the values again.
struct ComponentHandler : HostObject<ComponentHandler, v3_component_handler> {
    static const Table kTable;

    const Table* table = &kTable;
    int latencyRestarts = 0;
    int valueRestarts = 0;        // the host is to read every value again
    std::vector<HostEdit> edits;  // begin, perform and end edit, in order
};

inline v3_result V3_API handlerBegin(void* self, v3_param_id id)
{
    // The 0.0 only fills the value field; a begin or an end carries no value.
    ComponentHandler::of(self).edits.push_back({HostEdit::kBegin, id, 0.0});
    return V3_OK;
}
inline v3_result V3_API handlerPerform(void* self, v3_param_id id, double normalised)
{
    // Kept normalised, as the plugin sent it, not in the parameter's own units.
    ComponentHandler::of(self).edits.push_back({HostEdit::kValue, id, normalised});
    return V3_OK;
}
inline v3_result V3_API handlerEnd(void* self, v3_param_id id)
{
    ComponentHandler::of(self).edits.push_back({HostEdit::kEnd, id, 0.0});
    return V3_OK;
}

inline v3_result V3_API handlerRestart(void* self, std::int32_t flags)
{
    // The flags are a bit mask, so one call can raise both counts. Other flags are accepted and
    // ignored.
    if (flags & V3_RESTART_LATENCY_CHANGED) ++ComponentHandler::of(self).latencyRestarts;
    if (flags & V3_RESTART_PARAM_VALUES_CHANGED) ++ComponentHandler::of(self).valueRestarts;
    return V3_OK;
}

inline const ComponentHandler::Table ComponentHandler::kTable = {
    {noInterface, oneReference, oneReference}, {handlerBegin, handlerPerform, handlerEnd, handlerRestart}};

// One instance of a class: its component, processor and controller.

// A real-time process call's record over 32-bit float audio, one bus each
// way, as a host fills it; the frames are the caller's to set.
inline v3_process_data processData(v3_audio_bus_buffers* inputs, v3_audio_bus_buffers* outputs,
                                   v3_param_changes** inputParams, v3_param_changes** outputParams)
{
    // The braces zero every field not set below, the frame count and the event and context
    // pointers among them.
    v3_process_data data{};
    data.process_mode = V3_REALTIME;
    data.symbolic_sample_size = V3_SAMPLE_32;
    data.num_input_buses = 1;
    data.num_output_buses = 1;
    data.inputs = inputs;
    data.outputs = outputs;
    data.input_params = inputParams;
    data.output_params = outputParams;
    return data;
}

class Vst3Instance {
public:
    explicit Vst3Instance(const v3_tuid classId, int channels) : channels_(channels)
    {
        v3_plugin_factory** f = vst3Factory();
        void* object = nullptr;
        // Both the result and the pointer are checked, as the pointer is used at once.
        if (v3_cpp_obj(f)->create_instance(f, classId, v3_component_iid, &object) != V3_OK || !object)
            throw std::runtime_error("create_instance failed");
        component = static_cast<v3_component**>(object);
        // A successful query adds a reference, which the destructor gives back.
        if (v3_cpp_obj_query_interface(component, v3_audio_processor_iid, &processor) != V3_OK ||
            v3_cpp_obj_query_interface(component, v3_edit_controller_iid, &controller) != V3_OK)
            throw std::runtime_error("no processor or controller");
        // Initialised with no host context, and before the handler is set or any other call is
        // made.
        base()->initialize(component, nullptr);
        v3_cpp_obj(controller)->set_component_handler(controller, handler.handle());
    }
    ~Vst3Instance()
    {
        // A component has to be inactive before it is terminated, and terminated before its last
        // reference goes.
        if (active_) v3_cpp_obj(component)->set_active(component, false);
        base()->terminate(component);
        v3_cpp_obj_unref(controller);
        v3_cpp_obj_unref(processor);
        v3_cpp_obj_unref(component);
    }
    // A copy would release the same three references a second time.
    Vst3Instance(const Vst3Instance&) = delete;
    Vst3Instance& operator=(const Vst3Instance&) = delete;

    // Can be called again to change the rate or the block limit. Later process calls must not
    // exceed maxFrames.
    bool activate(double rate, std::int32_t maxFrames = 4096)
    {
        // The processing setup may only change while the component is inactive.
        if (active_) v3_cpp_obj(component)->set_active(component, false);
        v3_process_setup setup{V3_REALTIME, V3_SAMPLE_32, maxFrames, rate};
        // The second call is made only if the setup was accepted, so a refusal leaves the instance
        // inactive and the result false.
        active_ = v3_cpp_obj(processor)->setup_processing(processor, &setup) == V3_OK &&
                  v3_cpp_obj(component)->set_active(component, true) == V3_OK;
        if (active_) v3_cpp_obj(processor)->set_processing(processor, true);
        return active_;
    }

    std::uint32_t latency() { return v3_cpp_obj(processor)->get_latency_samples(processor); }

    // One process call over frames [at, at + frames) of `in` into `out`,
    // with the changes given in the parameter's own units (bytes).
    // One call; `inputSilence` the flags of the input's silent channels, the
    // output's left in outputSilence.
    v3_result process(const Channels& in, Channels& out, std::size_t at, std::int32_t frames,
                      const std::vector<ParamEvent>& events = {}, std::uint64_t inputSilence = 0)
    {
        std::vector<float*> inputs, outputs;
        for (auto& ch : const_cast<Channels&>(in)) inputs.push_back(ch.data() + at);
        for (auto& ch : out) outputs.push_back(ch.data() + at);
        v3_audio_bus_buffers inBus{std::int32_t(inputs.size()), inputSilence, {inputs.data()}};
        v3_audio_bus_buffers outBus{std::int32_t(outputs.size()), ~std::uint64_t(0), {outputs.data()}};
        ParamChanges changes;
        for (const ParamEvent& e : events)
            changes.queueFor(e.id).points.emplace_back(std::int32_t(e.frame), normalised(e.id, e.value));
        sent = ParamChanges{};
        v3_process_data data = processData(&inBus, &outBus, changes.handle(), sent.handle());
        data.nframes = frames;
        const v3_result result = v3_cpp_obj(processor)->process(processor, &data);
        outputSilence = outBus.channel_silence_bitset;
        return result;
    }

    // What hosts do on their UI thread after a call: the values the
    // processor gave back, handed on to the controller.
    void handOn()
    {
        for (const auto& queue : sent.queues)
            if (!queue->points.empty())
                v3_cpp_obj(controller)->set_parameter_normalised(controller, queue->id, queue->points.back().second);
    }

    // Asks the plugin's own controller, so the tests hold no second copy of the mapping.
    double normalised(v3_param_id id, double plain)
    {
        return v3_cpp_obj(controller)->plain_parameter_to_normalised(controller, id, plain);
    }
    double plain(v3_param_id id, double normalised)
    {
        return v3_cpp_obj(controller)->normalised_parameter_to_plain(controller, id, normalised);
    }

    std::vector<std::uint8_t> state()
    {
        MemoryStream s;
        if (v3_cpp_obj(component)->get_state(component, s.handle()) != V3_OK)
            throw std::runtime_error("get_state failed");
        return s.bytes;
    }
    bool setState(const std::vector<std::uint8_t>& bytes)
    {
        // The stream starts at position 0 and hands the state over in pieces, so this also
        // exercises the plugin's read loop.
        MemoryStream s;
        s.bytes = bytes;
        return v3_cpp_obj(component)->set_state(component, s.handle()) == V3_OK;
    }

    v3_component** component = nullptr;
    v3_audio_processor** processor = nullptr;
    v3_edit_controller** controller = nullptr;
    ComponentHandler handler;
    ParamChanges sent;  // what the plugin wrote back in the last call
    std::uint64_t outputSilence = 0;

private:
    // The component's table has the plugin base's functions between the unknown's and its own, so
    // initialize and terminate are reached by viewing the table as v3_component_cpp.
    const v3_plugin_base* base() const
    {
        return &static_cast<const v3_component_cpp*>(static_cast<const void*>(*component))->base;
    }

    int channels_;
    // True only once both the setup and the activation succeeded; the destructor and activate()
    // rely on it to deactivate just what is active.
    bool active_ = false;
};

}  // namespace morvane::testing
