// A CLAP host of the tests' own with a window: loads the plugin file, opens
// the stereo plugin's editor in an X11 window of its own at the screen's top
// left, and plays the built-in drum loop through the plugin in real time on
// an audio thread (calls of 256 frames), while its main thread drives the
// editor's timer. It counts what the audio thread allocates and locks.
//
//   clap_editor_host PLUGIN [--scale S] [--set NAME=V]... [--play SECONDS]
//                    [--reopen N] [--hold SECONDS]
//
// Steps, each reported on standard output as one line and, with --steps,
// waited for on standard input (a line each) so that a script can take its
// screenshots in between:
//   "opened W H": the editor's window is up, W x H pixels, after lines that
//     say where it draws its gain panel and the controls --change names;
//   "stopped POINTS LATENCY": the loop played for --play seconds (the editor
//     closed and reopened --reopen times on the way), POINTS display points
//     so far, the audio delayed by LATENCY frames;
//   "changed NAME V": the host set NAME to V (after --change NAME=V);
//   "audio ALLOCATIONS LOCKS": what the audio thread did in all its calls.
#include <X11/Xlib.h>
#include <clap/entry.h>
#include <clap/ext/gui.h>
#include <clap/ext/latency.h>
#include <clap/ext/params.h>
#include <clap/ext/timer-support.h>
#include <clap/plugin-factory.h>
#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "editor/face_layout.h"
#include "host/machine_info.h"
#include "plugin/display_points.h"
#include "testing/counting_allocator.h"
#include "tools/drum_loop.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::uint32_t kCallFrames = 256;

thread_local bool onAudioThread = false;
std::atomic<long> audioLocks{0};

}  // namespace

// Every mutex the plugin takes comes here first: the audio thread's are counted.
extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex)
{
    using Lock = int (*)(pthread_mutex_t*);
    static const Lock real = reinterpret_cast<Lock>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
    if (onAudioThread) ++audioLocks;
    return real(mutex);
}

namespace {

struct Options {
    const char* plugin = nullptr;
    double scale = 1.0;
    double play = 0.0;
    double hold = 0.0;
    int reopen = 0;
    bool steps = false;
    std::vector<std::pair<int, double>> settings;
    std::vector<std::pair<int, double>> changes;
};

int parameterNamed(const std::string& name)
{
    for (int i = 0; i < morvane::params::kParameterCount; ++i)
        if (name == GetInfo()->parameters[i]->name) return i;
    std::fprintf(stderr, "no parameter %s\n", name.c_str());
    std::exit(2);
}

std::pair<int, double> setting(const std::string& text)
{
    const std::size_t eq = text.find('=');
    return {parameterNamed(text.substr(0, eq)), std::atof(text.c_str() + eq + 1)};
}

Options parse(int argc, char** argv)
{
    Options o;
    if (argc < 2) {
        std::fprintf(stderr, "usage: clap_editor_host PLUGIN [options]\n");
        std::exit(2);
    }
    o.plugin = argv[1];
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : "";
        if (a == "--steps") o.steps = true;
        else if (a == "--scale") o.scale = std::atof(value), ++i;
        else if (a == "--play") o.play = std::atof(value), ++i;
        else if (a == "--hold") o.hold = std::atof(value), ++i;
        else if (a == "--reopen") o.reopen = std::atoi(value), ++i;
        else if (a == "--set") o.settings.push_back(setting(value)), ++i;
        else if (a == "--change") o.changes.push_back(setting(value)), ++i;
        else {
            std::fprintf(stderr, "unknown option %s\n", a.c_str());
            std::exit(2);
        }
    }
    return o;
}

class Host {
public:
    explicit Host(const Options& o) : options_(o)
    {
        host_.host_data = this;
        void* library = dlopen(o.plugin, RTLD_NOW | RTLD_LOCAL);
        if (!library) fail(dlerror());
        const auto* entry = static_cast<const clap_plugin_entry_t*>(dlsym(library, "clap_entry"));
        if (!entry || !entry->init(o.plugin)) fail("no clap_entry");
        const auto* factory = static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
        plugin_ = factory->create_plugin(factory, &host_, "kv.morvane2");
        if (!plugin_ || !plugin_->init(plugin_)) fail("cannot create the plugin");
        params_ = static_cast<const clap_plugin_params_t*>(plugin_->get_extension(plugin_, CLAP_EXT_PARAMS));
        gui_ = static_cast<const clap_plugin_gui_t*>(plugin_->get_extension(plugin_, CLAP_EXT_GUI));
        timers_ = static_cast<const clap_plugin_timer_support_t*>(plugin_->get_extension(plugin_, CLAP_EXT_TIMER_SUPPORT));
        latency_ = static_cast<const clap_plugin_latency_t*>(plugin_->get_extension(plugin_, CLAP_EXT_LATENCY));
        if (!params_ || !gui_ || !timers_ || !latency_) fail("the plugin offers no editor");
        display_ = XOpenDisplay(nullptr);
        if (!display_) fail("no X display");
    }

    ~Host()
    {
        closeEditor();
        plugin_->deactivate(plugin_);
        plugin_->destroy(plugin_);
        if (parent_) XDestroyWindow(display_, parent_);
        XCloseDisplay(display_);
    }

    void run()
    {
        flush(options_.settings);
        if (!plugin_->activate(plugin_, morvane::tools::DrumLoop::kSampleRate, 1, kCallFrames)) fail("cannot activate");
        openEditor();
        const morvane::editor::Placement placed = morvane::editor::placementOn(width_, height_);
        report("gain", placed.onPixels(morvane::editor::kGainPanel));
        for (const auto& [param, value] : options_.changes) {
            const std::string name = GetInfo()->parameters[param]->name;
            report("text " + name, placed.onPixels(morvane::editor::valueTextArea(param)));
            report("control " + name, placed.onPixels(morvane::editor::controlArea(param)));
        }
        step("opened " + std::to_string(width_) + " " + std::to_string(height_));

        const morvane::tools::DrumLoop loop = morvane::tools::makeDrumLoop();
        playing_ = true;
        std::thread audio([&] { play(loop); });
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < options_.reopen; ++i) {
            // Closed for a while, then open again, all while the loop plays.
            idleFor(0.15);
            closeEditor();
            idleFor(0.1);
            openEditor();
        }
        while (Clock::now() - start < std::chrono::duration<double>(options_.play)) idleFor(0.016);
        playing_ = false;
        audio.join();
        idleFor(0.3);  // the last points drawn
        const std::int64_t points = (framesPlayed_ - latency_->get(plugin_)) / morvane::plugin::pointFramesAt(morvane::tools::DrumLoop::kSampleRate);
        step("stopped " + std::to_string(points) + " " + std::to_string(latency_->get(plugin_)));

        for (const auto& [param, value] : options_.changes) {
            flush({{param, value}});
            idleFor(0.3);
            step(std::string("changed ") + GetInfo()->parameters[param]->name + " " + std::to_string(int(value)));
        }
        idleFor(options_.hold);
        step("audio " + std::to_string(audioAllocations_.load()) + " " + std::to_string(audioLocks.load()));
    }

private:
    [[noreturn]] static void fail(const char* why)
    {
        std::fprintf(stderr, "clap_editor_host: %s\n", why);
        std::exit(1);
    }

    // Where the editor draws a part, in pixels of its window.
    static void report(const std::string& what, const morvane::editor::Box& b)
    {
        std::printf("%s %.1f %.1f %.1f %.1f\n", what.c_str(), b.x, b.y, b.w, b.h);
    }

    void step(const std::string& line)
    {
        std::cout << line << std::endl;
        if (options_.steps) {
            std::string answer;
            std::getline(std::cin, answer);
        }
    }

    void openEditor()
    {
        if (!gui_->create(plugin_, CLAP_WINDOW_API_X11, false)) fail("gui create failed");
        gui_->set_scale(plugin_, options_.scale);
        gui_->get_size(plugin_, &width_, &height_);
        if (!parent_) {
            parent_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, width_, height_, 0, 0, 0);
            XMapWindow(display_, parent_);
            XSync(display_, False);
        }
        clap_window_t window{CLAP_WINDOW_API_X11, {}};
        window.x11 = parent_;
        if (!gui_->set_parent(plugin_, &window) || !gui_->show(plugin_)) fail("gui set_parent or show failed");
        open_ = true;
    }

    void closeEditor()
    {
        if (!open_) return;
        gui_->hide(plugin_);
        gui_->destroy(plugin_);
        open_ = false;
    }

    // The main thread's loop: the plugin's timers, a flush it asked for, X's events.
    void idleFor(double seconds)
    {
        const Clock::time_point until = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
        do {
            for (clap_id t : timerIds_) timers_->on_timer(plugin_, t);
            if (flushAsked_.exchange(false) && !playing_) flush({});
            while (XPending(display_)) {
                XEvent ev;
                XNextEvent(display_, &ev);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        } while (Clock::now() < until);
    }

    void flush(const std::vector<std::pair<int, double>>& changes)
    {
        std::vector<clap_event_param_value_t> events;
        for (const auto& [param, value] : changes) {
            clap_event_param_value_t e{};
            e.header = {sizeof e, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
            e.param_id = clap_id(param);
            e.note_id = -1;
            e.port_index = e.channel = e.key = -1;
            e.value = value;
            events.push_back(e);
        }
        const clap_input_events_t in{&events,
                                     [](const clap_input_events_t* l) {
                                         return std::uint32_t(static_cast<std::vector<clap_event_param_value_t>*>(l->ctx)->size());
                                     },
                                     [](const clap_input_events_t* l, std::uint32_t i) -> const clap_event_header_t* {
                                         return &(*static_cast<std::vector<clap_event_param_value_t>*>(l->ctx))[i].header;
                                     }};
        params_->flush(plugin_, &in, &kNoOutput);
    }

    // The loop from its start, again and again, one call each 256 frames of
    // real time.
    void play(const morvane::tools::DrumLoop& loop)
    {
        onAudioThread = true;
        const std::size_t frames = loop.samples.size() / 2;
        std::vector<float> left(kCallFrames), right(kCallFrames);
        float* channels[2] = {left.data(), right.data()};
        clap_audio_buffer_t in{channels, nullptr, 2, 0, 0};
        clap_audio_buffer_t out{channels, nullptr, 2, 0, 0};
        const clap_input_events_t noEvents{nullptr, [](const clap_input_events_t*) { return 0u; },
                                           [](const clap_input_events_t*, std::uint32_t) -> const clap_event_header_t* {
                                               return nullptr;
                                           }};
        clap_process_t call{};
        call.steady_time = -1;
        call.frames_count = kCallFrames;
        call.audio_inputs = &in;
        call.audio_outputs = &out;
        call.audio_inputs_count = call.audio_outputs_count = 1;
        call.in_events = &noEvents;
        call.out_events = &kNoOutput;
        plugin_->start_processing(plugin_);
        const Clock::time_point start = Clock::now();
        const long allocationsBefore = morvane::testing::threadAllocationCount();
        for (std::int64_t at = 0; playing_; at += kCallFrames) {
            for (std::uint32_t i = 0; i < kCallFrames; ++i) {
                const std::size_t f = std::size_t(at + i) % frames;
                left[i] = loop.samples[2 * f];
                right[i] = loop.samples[2 * f + 1];
            }
            plugin_->process(plugin_, &call);
            framesPlayed_ = at + kCallFrames;
            audioAllocations_ = morvane::testing::threadAllocationCount() - allocationsBefore;
            std::this_thread::sleep_until(start + std::chrono::duration<double>(double(at + kCallFrames) /
                                                                                 morvane::tools::DrumLoop::kSampleRate));
        }
        plugin_->stop_processing(plugin_);
        onAudioThread = false;
    }

    static const void* extension(const clap_host_t* h, const char* id)
    {
        if (std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0) return &kTimerSupport;
        if (std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &kHostParams;
        (void)h;
        return nullptr;
    }
    static Host& of(const clap_host_t* h) { return *static_cast<Host*>(h->host_data); }

    static const clap_host_timer_support_t kTimerSupport;
    static const clap_host_params_t kHostParams;
    static const clap_output_events_t kNoOutput;

    Options options_;
    clap_host_t host_ = {CLAP_VERSION_INIT, nullptr, "morvane editor test host", "kv", "", "1",
                         extension, [](const clap_host_t*) {}, [](const clap_host_t*) {}, [](const clap_host_t*) {}};
    const clap_plugin_t* plugin_ = nullptr;
    const clap_plugin_params_t* params_ = nullptr;
    const clap_plugin_gui_t* gui_ = nullptr;
    const clap_plugin_timer_support_t* timers_ = nullptr;
    const clap_plugin_latency_t* latency_ = nullptr;
    Display* display_ = nullptr;
    Window parent_ = 0;
    std::uint32_t width_ = 0, height_ = 0;
    bool open_ = false;
    std::vector<clap_id> timerIds_;
    int nextTimer_ = 1;
    std::atomic<bool> playing_{false};
    std::atomic<bool> flushAsked_{false};
    std::atomic<std::int64_t> framesPlayed_{0};
    std::atomic<long> audioAllocations_{0};
};

const clap_host_timer_support_t Host::kTimerSupport = {
    [](const clap_host_t* h, std::uint32_t, clap_id* id) {
        *id = clap_id(of(h).nextTimer_++);
        of(h).timerIds_.push_back(*id);
        return true;
    },
    [](const clap_host_t* h, clap_id id) {
        auto& ids = of(h).timerIds_;
        std::erase(ids, id);
        return true;
    }};
const clap_host_params_t Host::kHostParams = {
    [](const clap_host_t*, clap_param_rescan_flags) {}, [](const clap_host_t*, clap_id, clap_param_clear_flags) {},
    [](const clap_host_t* h) { of(h).flushAsked_ = true; }};
const clap_output_events_t Host::kNoOutput = {nullptr,
                                                  [](const clap_output_events_t*, const clap_event_header_t*) { return true; }};

}  // namespace

int main(int argc, char** argv)
{
    Host host(parse(argc, argv));
    host.run();
    return 0;
}
