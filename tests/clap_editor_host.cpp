// The CLAP plugin's editor in a host of the tests' own (tests/editor_host.h):
// the gui extension in an X11 window (a Win32 one on Windows), the plugin's
// timers on the host's timer support unless --no-host-timers, parameter
// changes through the params flush; with --floating the editor's own window.
#include <clap/entry.h>
#include <clap/ext/gui.h>
#include <clap/ext/latency.h>
#include <clap/ext/params.h>
#include <clap/ext/timer-support.h>
#include <clap/plugin-factory.h>

#include <algorithm>
#include <cstring>

namespace {
// Null until main() sets it from the command line, which has to come before the first call of
// clapFactory(), made in ClapSide's constructor.
const char* modulePath = nullptr;
}
// Defined ahead of the include below, so that the shared host header takes the plugin's path from
// the variable and not from a path fixed at build time.
#define MORVANE_CLAP_PLUGIN modulePath

#include "testing/clap_plugin_host.h"
#include "tests/editor_host.h"

namespace {

using namespace morvane::editor_testing;
using morvane::testing::HostEdit;

// Plays the host's half of CLAP for one plugin instance. EditorHost drives it through the
// PluginSide overrides, which call into the plugin; the plugin calls back through the static
// tables below, which find this object again by the host_data or ctx pointer. Edits the plugin
// sends leave by editFromAudio or editFromMain, according to the call that carried them.
class ClapSide final : public PluginSide {
public:
    ClapSide(bool hostTimers, bool floating) : hostTimers_(hostTimers), floating_(floating)
    {
        // Set before the plugin is created, since the plugin may ask for host extensions as early
        // as init(), and hostExtension reads this pointer to answer.
        host_.host_data = this;
        const clap_plugin_factory_t& factory = morvane::testing::clapFactory();
        plugin_ = factory.create_plugin(&factory, &host_, "kv.morvane2");
        if (!plugin_ || !plugin_->init(plugin_)) fail("cannot create the plugin");
        // CLAP lets a plugin's extensions be asked for once init() has succeeded, not before.
        params_ = extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
        gui_ = extension<clap_plugin_gui_t>(CLAP_EXT_GUI);
        timers_ = extension<clap_plugin_timer_support_t>(CLAP_EXT_TIMER_SUPPORT);
        latency_ = extension<clap_plugin_latency_t>(CLAP_EXT_LATENCY);
        if (!params_ || !gui_ || !timers_ || !latency_) fail("the plugin offers no editor");
    }
    ~ClapSide() override
    {
        // CLAP wants a plugin deactivated before it is destroyed, so this order has to stay.
        plugin_->deactivate(plugin_);
        plugin_->destroy(plugin_);
    }

    // Sends the settings as value events in one params flush, all at time 0. Whatever the plugin
    // sends back in the same flush arrives through flushed_. An empty list is of use too: idle()
    // passes one just to collect the plugin's own edits.
    void change(const std::vector<Setting>& settings) override
    {
        std::vector<clap_event_param_value_t> events;
        for (const auto& [param, value] : settings) {
            clap_event_param_value_t e{};
            e.header = {sizeof e, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
            // Settings name a parameter by its index, CLAP events by its id, so the table
            // translates.
            e.param_id = morvane::plugin::pluginParameter(param).id;
            // In CLAP -1 matches any note, port, channel and key, which makes this a value for the
            // whole plugin.
            e.note_id = -1;
            e.port_index = e.channel = e.key = -1;
            e.value = value;
            events.push_back(e);
        }
        using Events = std::vector<clap_event_param_value_t>;
        // The list points at the local vector and is good for this flush alone. The header is the
        // event's first member, so its address is also that of the whole event.
        const clap_input_events_t in{
            &events, [](const clap_input_events_t* l) { return std::uint32_t(static_cast<Events*>(l->ctx)->size()); },
            [](const clap_input_events_t* l, std::uint32_t i) -> const clap_event_header_t* {
                return &(*static_cast<Events*>(l->ctx))[i].header;
            }};
        params_->flush(plugin_, &in, &flushed_);
    }

    void activate(double rate, std::uint32_t maxFrames) override
    {
        if (!plugin_->activate(plugin_, rate, 1, maxFrames)) fail("cannot activate");
    }

    Size createEditor(double scale) override
    {
        // The scale is set after the gui exists and before its size is read, so the size returned
        // is the one at that scale.
        if (!gui_->create(plugin_, kWindowApi, floating_)) fail("gui create failed");
        gui_->set_scale(plugin_, scale);
        return size();
    }

    void attachEditor(std::uintptr_t parent) override
    {
        clap_window_t window{kWindowApi, {}};
#ifdef _WIN32
        window.win32 = reinterpret_cast<clap_hwnd>(parent);
#else
        window.x11 = parent;
#endif
        // A floating editor has its own window, so set_parent is skipped and `parent` goes unused;
        // an embedded one must have its parent before it is shown.
        if (!(floating_ || gui_->set_parent(plugin_, &window)) || !gui_->show(plugin_))
            fail("gui set_parent or show failed");
    }

    Size resizeEditor(Size wanted) override
    {
        // adjust_size writes the nearest size the editor accepts back into `wanted`, and that is
        // what set_size gets. The caller therefore has to use the size returned, which may differ
        // from the one asked for.
        if (!gui_->can_resize(plugin_) || !gui_->adjust_size(plugin_, &wanted.first, &wanted.second) ||
            !gui_->set_size(plugin_, wanted.first, wanted.second))
            fail("the editor did not resize");
        return size();
    }

    void closeEditor() override
    {
        gui_->hide(plugin_);
        gui_->destroy(plugin_);
    }

    void idle(bool processing) override
    {
        // Fires every registered timer on each idle, whatever period the plugin asked for; the
        // pace is the caller's.
        for (clap_id t : timerIds_) timers_->on_timer(plugin_, t);
        // The request is cleared even while audio runs: process() then carries the plugin's events
        // out itself, and CLAP forbids a flush at the same time as process().
        if (flushAsked_.exchange(false) && !processing) change({});
    }

    void startProcessing() override { plugin_->start_processing(plugin_); }

    void process(float* left, float* right, std::uint32_t frames) override
    {
        float* channels[2] = {left, right};
        // Input and output share the two channel pointers, so the plugin works in place and the
        // caller's buffers hold the result.
        clap_audio_buffer_t in{channels, nullptr, 2, 0, 0};
        clap_audio_buffer_t out{channels, nullptr, 2, 0, 0};
        clap_process_t call{};
        // In CLAP -1 says that the host has no steady sample clock.
        call.steady_time = -1;
        call.frames_count = frames;
        call.audio_inputs = &in;
        call.audio_outputs = &out;
        call.audio_inputs_count = call.audio_outputs_count = 1;
        // No changes go in with the audio; the host's own go through change().
        call.in_events = &kNoEvents;
        call.out_events = &processed_;
        plugin_->process(plugin_, &call);
    }

    void stopProcessing() override { plugin_->stop_processing(plugin_); }
    std::uint32_t latency() override { return latency_->get(plugin_); }

private:
#ifdef _WIN32
    static constexpr const char* kWindowApi = CLAP_WINDOW_API_WIN32;
#else
    static constexpr const char* kWindowApi = CLAP_WINDOW_API_X11;
#endif

    Size size() const
    {
        Size s;
        gui_->get_size(plugin_, &s.first, &s.second);
        return s;
    }

    template <class Extension>
    const Extension* extension(const char* id) const
    {
        return static_cast<const Extension*>(plugin_->get_extension(plugin_, id));
    }

    static ClapSide& of(const clap_host_t* h) { return *static_cast<ClapSide*>(h->host_data); }
    static const void* hostExtension(const clap_host_t* h, const char* id)
    {
        // Without host timers the plugin is told that the extension does not exist, which leaves
        // it to keep its editor running by its own means.
        if (std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0) return of(h).hostTimers_ ? &kTimerSupport : nullptr;
        if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &kHostParams;
        return nullptr;
    }

    static const clap_host_timer_support_t kTimerSupport;
    static const clap_host_params_t kHostParams;
    static const clap_input_events_t kNoEvents;

    // The plugin's events in process() (the audio thread's) and in a flush.
    clap_output_events_t processed_ = {this, [](const clap_output_events_t* l, const clap_event_header_t* e) {
                                           HostEdit edit;
                                           // Events that are no edit are accepted and dropped:
                                           // true tells the plugin that the event was taken, not
                                           // that it was used.
                                           if (morvane::testing::hostEditOf(e, &edit))
                                               static_cast<ClapSide*>(l->ctx)->editFromAudio(edit, "process");
                                           return true;
                                       }};
    // The same as processed_ but for the main thread, where flushes run here; the two must stay
    // apart, as the base class receives the edits of each thread by its own function.
    clap_output_events_t flushed_ = {this, [](const clap_output_events_t* l, const clap_event_header_t* e) {
                                         HostEdit edit;
                                         if (morvane::testing::hostEditOf(e, &edit))
                                             static_cast<ClapSide*>(l->ctx)->editFromMain(edit, "flush");
                                         return true;
                                     }};

    // The three empty functions at the end are the requests for a restart, for processing and for
    // a main-thread callback, which this host ignores.
    clap_host_t host_ = {CLAP_VERSION_INIT,
                         nullptr,
                         "morvane editor test host",
                         "kv",
                         "",
                         "1",
                         hostExtension,
                         [](const clap_host_t*) {},
                         [](const clap_host_t*) {},
                         [](const clap_host_t*) {}};
    const clap_plugin_t* plugin_ = nullptr;
    const clap_plugin_params_t* params_ = nullptr;
    const clap_plugin_gui_t* gui_ = nullptr;
    const clap_plugin_timer_support_t* timers_ = nullptr;
    const clap_plugin_latency_t* latency_ = nullptr;
    std::vector<clap_id> timerIds_;
    clap_id nextTimer_ = 1;
    // Atomic because CLAP lets a plugin ask for a flush from threads other than the main one,
    // while idle() reads and clears the flag.
    std::atomic<bool> flushAsked_{false};
    bool hostTimers_, floating_;
};

// Ids count up from 1 and are not used again after a timer is unregistered. The period is dropped,
// as idle() fires them all.
const clap_host_timer_support_t ClapSide::kTimerSupport = {[](const clap_host_t* h, std::uint32_t, clap_id* id) {
                                                               *id = of(h).nextTimer_++;
                                                               of(h).timerIds_.push_back(*id);
                                                               return true;
                                                           },
                                                           [](const clap_host_t* h, clap_id id) {
                                                               std::erase(of(h).timerIds_, id);
                                                               return true;
                                                           }};
// A flush is noted and not run on the spot: the request may come from another thread or from
// inside a plugin call, so idle() does it later.
const clap_host_params_t ClapSide::kHostParams = {[](const clap_host_t*, clap_param_rescan_flags) {},
                                                  [](const clap_host_t*, clap_id, clap_param_clear_flags) {},
                                                  [](const clap_host_t* h) { of(h).flushAsked_ = true; }};
const clap_input_events_t ClapSide::kNoEvents = {
    nullptr, [](const clap_input_events_t*) { return 0u; },
    [](const clap_input_events_t*, std::uint32_t) -> const clap_event_header_t* { return nullptr; }};

}  // namespace

int main(int argc, char** argv)
{
    const Options options = parse(argc, argv);
    // Has to come before run(), as the path is needed when a ClapSide is created.
    modulePath = options.plugin;
    // Passed as a function, so that EditorHost decides when the plugin is made. It refers to
    // `options`, which lives until main() returns.
    EditorHost(options, [&options]() -> std::unique_ptr<PluginSide> {
        return std::make_unique<ClapSide>(options.hostTimers, options.floating);
    }).run();
    return 0;
}
