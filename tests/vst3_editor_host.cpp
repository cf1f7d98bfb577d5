// The VST3 plugin's editor in a host of the tests' own (tests/editor_host.h):
// the controller's "editor" view in an X11 window (an HWND on Windows), its
// timers on the host frame's run loop unless --no-host-timers, the host's
// changes through the controller.
#include <travesty/view.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace {
const char* modulePath = nullptr;
}
// A variable rather than a literal, so that main can choose the module at run time. It has to be
// defined before the plugin host header below is included.
#define MORVANE_VST3_MODULE modulePath

#include "testing/vst3_plugin_host.h"
#include "tests/editor_host.h"
#include "vst3/class_ids.h"

namespace {

using namespace morvane::editor_testing;
using morvane::testing::HostEdit;
using morvane::testing::Vst3Instance;

// The parameters decay to pointers, so the size is taken from the type to compare the whole id.
bool sameId(const v3_tuid a, const v3_tuid b) { return std::memcmp(a, b, sizeof(v3_tuid)) == 0; }

// The host's frame around the view, which is also its run loop. Neither is
// counted: the host owns them.
struct Frame {
    // A plugin calls through these tables by position: the query and the two reference functions
    // come first, then the interface's own functions.
    struct FrameTable {
        v3_funknown unknown;
        v3_plugin_frame frame;
    };
    struct LoopTable {
        v3_funknown unknown;
        v3_run_loop loop;
    };
    static const FrameTable kFrame;
    static const LoopTable kLoop;

    // Has to stay the first member: handle() passes the Frame's own address as the interface, and
    // the plugin reads the table pointer from there.
    const FrameTable* frameTable = &kFrame;
    // A second interface object with an address of its own. The plugin passes that address back as
    // self, so the loop keeps a pointer to its Frame; a copied Frame's loop would still point to
    // the original.
    struct Loop {
        const LoopTable* table = &kLoop;
        Frame* frame;
    } loop{&kLoop, this};
    // Handlers the plugin has registered and not yet removed; idle() calls them.
    std::vector<v3_timer_handler**> timers;
    // When false, frameQuery denies the run loop, so the plugin has to do without the host's
    // timers.
    bool hasRunLoop = true;

    v3_plugin_frame** handle() { return reinterpret_cast<v3_plugin_frame**>(this); }
    static Frame& ofLoop(void* self) { return *static_cast<Loop*>(self)->frame; }
};

v3_result V3_API frameQuery(void* self, const v3_tuid iid, void** out)
{
    Frame& f = *static_cast<Frame*>(self);
    if (sameId(iid, v3_funknown_iid) || sameId(iid, v3_plugin_frame_iid))
        *out = &f;
    else if (sameId(iid, v3_run_loop_iid) && f.hasRunLoop)
        *out = &f.loop;
    else
        *out = nullptr;
    return *out ? V3_OK : V3_NO_INTERFACE;
}
v3_result V3_API loopQuery(void* self, const v3_tuid iid, void** out)
{
    // Asks the frame, so both objects answer alike and a query for the base interface gives the
    // same address from either.
    return frameQuery(&Frame::ofLoop(self), iid, out);
}
std::uint32_t V3_API notCounted(void*) { return 1; }
// Accepts the request without resizing anything; sizes change through resizeEditor.
v3_result V3_API resizeView(void*, v3_plugin_view**, v3_view_rect*) { return V3_OK; }
v3_result V3_API noEvents(void*, v3_event_handler**, int) { return V3_NOT_IMPLEMENTED; }
v3_result V3_API noEventsRemoved(void*, v3_event_handler**) { return V3_NOT_IMPLEMENTED; }
// The interval is dropped: a handler runs once at each idle(), however often that comes.
v3_result V3_API registerTimer(void* self, v3_timer_handler** handler, std::uint64_t)
{
    Frame::ofLoop(self).timers.push_back(handler);
    return V3_OK;
}
v3_result V3_API unregisterTimer(void* self, v3_timer_handler** handler)
{
    std::erase(Frame::ofLoop(self).timers, handler);
    return V3_OK;
}

const Frame::FrameTable Frame::kFrame = {{frameQuery, notCounted, notCounted}, {resizeView}};
const Frame::LoopTable Frame::kLoop = {{loopQuery, notCounted, notCounted},
                                       {noEvents, noEventsRemoved, registerTimer, unregisterTimer}};

// Drives the plugin through its VST3 interfaces for EditorHost. The view lives from createEditor
// to closeEditor, and attachEditor and resizeEditor need it in between.
class Vst3Side final : public PluginSide {
public:
    explicit Vst3Side(bool hostTimers) : instance_(morvane::vst3::kClasses[0].classId, 2)
    {
        // Set before attachEditor hands over the frame, which is when the plugin can first ask it
        // for a run loop.
        frame_.hasRunLoop = hostTimers;
    }

    void change(const std::vector<Setting>& settings) override
    {
        // A host sets the controller; the processor gets the same at its next
        // call (here the one at activation: later ones come while nothing plays).
        for (const auto& [param, value] : settings) {
            const v3_param_id id = morvane::plugin::pluginParameter(param).id;
            // The controller takes the normalised value, while pending_ keeps the plain one for
            // the call at activation.
            v3_cpp_obj(instance_.controller)
                ->set_parameter_normalised(instance_.controller, id, instance_.normalised(id, value));
            pending_.push_back({0, id, value});
        }
    }

    void activate(double rate, std::uint32_t maxFrames) override
    {
        if (!instance_.activate(rate, std::int32_t(maxFrames))) fail("cannot activate");
        // The settings made before reach the processor in a call of no frames.
        morvane::testing::Channels silence(2, std::vector<float>(1));
        // One sample is allocated for each channel though no frames are processed, so the channel
        // pointers are valid.
        instance_.process(silence, silence, 0, 0, pending_);
        // Emptied so that another activation does not send the same changes again.
        pending_.clear();
    }

    Size createEditor(double scale) override
    {
        view_ = v3_cpp_obj(instance_.controller)->create_view(instance_.controller, "editor");
        if (!view_) fail("no editor view");
        v3_plugin_view_content_scale** scaling = nullptr;
        // Content scaling is an optional interface, so a view without it is left as it is. The
        // factor is set before size() is read, so that the size returned can reflect it, and the
        // reference the query gave is released at once.
        if (v3_cpp_obj_query_interface(view_, v3_plugin_view_content_scale_iid, &scaling) == V3_OK && scaling) {
            v3_cpp_obj(scaling)->set_content_scale_factor(scaling, float(scale));
            v3_cpp_obj_unref(scaling);
        }
        return size();
    }

    void attachEditor(std::uintptr_t parent) override
    {
        // The frame comes before attached() so that the view can find the run loop while it
        // attaches.
        v3_cpp_obj(view_)->set_frame(view_, frame_.handle());
        if (v3_cpp_obj(view_)->attached(view_, reinterpret_cast<void*>(parent), V3_VIEW_PLATFORM_TYPE_NATIVE) != V3_OK)
            fail("the view did not attach");
    }

    Size resizeEditor(Size wanted) override
    {
        v3_view_rect rect{0, 0, std::int32_t(wanted.first), std::int32_t(wanted.second)};
        // The constraint check may alter rect, and on_size then gets the altered one. The size
        // returned is therefore read back from the view and can differ from the one wanted.
        if (v3_cpp_obj(view_)->can_resize(view_) != V3_TRUE ||
            v3_cpp_obj(view_)->check_size_constraint(view_, &rect) != V3_OK ||
            v3_cpp_obj(view_)->on_size(view_, &rect) != V3_OK)
            fail("the view did not resize");
        return size();
    }

    void closeEditor() override
    {
        // Undoes attachEditor in reverse, detaching from the window and then from the frame,
        // before the reference from create_view is given up.
        v3_cpp_obj(view_)->removed(view_);
        v3_cpp_obj(view_)->set_frame(view_, nullptr);
        v3_cpp_obj_unref(view_);
        view_ = nullptr;
    }

    void idle(bool) override
    {
        // Goes through a copy, because a handler may register or unregister timers while it runs
        // and so change the vector.
        for (v3_timer_handler** t : std::vector(frame_.timers)) v3_cpp_obj(t)->on_timer(t);
        // Takes the edits out of the handler as it reads them, so each is reported once. Only
        // value edits carry a normalised value to turn back into a plain one.
        for (HostEdit e : std::exchange(instance_.handler.edits, {})) {
            if (e.kind == HostEdit::kValue) e.value = instance_.plain(e.id, e.value);
            editFromMain(e, "handler");
        }
    }

#ifndef _WIN32
    // Keys come to the view, as many a Linux host hands them over: VST3's
    // virtual key codes for Backspace and Enter, characters as themselves.
    void type(XUser&, const std::string& text) override
    {
        constexpr std::int16_t kBack = 1, kEnter = 19;
        const auto key = [&](std::int16_t character, std::int16_t code) {
            v3_cpp_obj(view_)->on_key_down(view_, character, code, 0);
            v3_cpp_obj(view_)->on_key_up(view_, character, code, 0);
        };
        // For "5\b" the view gets the character '5' with code 0, then character 0 with code 1, and
        // Enter's code 19 after the loop.
        for (char c : text) c == '\b' ? key(0, kBack) : key(c, 0);
        key(0, kEnter);
    }
#endif

    void startProcessing() override {}
    void process(float* left, float* right, std::uint32_t frames) override
    {
        // Input and output share these channels, so the plugin processes in place and overwrites
        // the caller's samples.
        float* channels[2] = {left, right};
        v3_audio_bus_buffers in{2, 0, {channels}};
        v3_audio_bus_buffers out{2, 0, {channels}};
        v3_process_data data{};
        data.process_mode = V3_REALTIME;
        data.symbolic_sample_size = V3_SAMPLE_32;
        data.nframes = std::int32_t(frames);
        data.num_input_buses = data.num_output_buses = 1;
        data.inputs = &in;
        data.outputs = &out;
        // No parameter changes go with a block; those in pending_ wait for activate().
        data.input_params = nullptr;
        data.output_params = nullptr;
        v3_cpp_obj(instance_.processor)->process(instance_.processor, &data);
    }
    void stopProcessing() override {}
    std::uint32_t latency() override { return instance_.latency(); }

private:
    Size size()
    {
        // The rectangle holds edges, not a size, so width and height are differences: left 10 and
        // right 110 give 100.
        v3_view_rect rect{};
        v3_cpp_obj(view_)->get_size(view_, &rect);
        return {std::uint32_t(rect.right - rect.left), std::uint32_t(rect.bottom - rect.top)};
    }

    Vst3Instance instance_;
    Frame frame_;
    v3_plugin_view** view_ = nullptr;
    std::vector<morvane::testing::ParamEvent> pending_;
};

}  // namespace

int main(int argc, char** argv)
{
    const Options options = parse(argc, argv);
    // Set before the EditorHost exists, since the function given to it builds the Vst3Side, and
    // with it the plugin instance.
    modulePath = options.plugin;
    EditorHost(options, [&options]() -> std::unique_ptr<PluginSide> {
        return std::make_unique<Vst3Side>(options.hostTimers);
    }).run();
    return 0;
}
