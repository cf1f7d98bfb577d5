// What the tests' editor hosts share (one per format: clap_editor_host,
// vst3_editor_host): each opens its stereo plugin's editor in an X11 window
// of its own at the screen's top left, plays the built-in drum loop through
// the plugin in real time on an audio thread (calls of 256 frames) while its
// main thread drives the editor's timers, and counts what the audio thread
// allocates and locks. With --instance, several instances of the plugin in
// the one process, each with its own editor (two a row, from the top left)
// and its own settings, all fed the loop by the one audio thread.
//
//   HOST PLUGIN [--steps] [--scale S] [--set NAME=V]... [--instance [--set NAME=V]...]...
//               [--play SECONDS] [--reopen N] [--close-first SECONDS]
//               [--gestures NAME=V] [--change NAME=V]... [--hold SECONDS]
//
// Steps, each reported on standard output as one line and, with --steps,
// waited for on standard input (a line each) so that a script can take its
// screenshots in between:
//   "opened W H": the editors' windows are up, W x H pixels each, after
//     lines that say where each instance I has its window ("window I X Y W
//     H", on the screen), draws its gain panel ("gain I X Y W H") and the controls --change and --gestures
//     name ("text I NAME ...", "control I NAME ...", "param NAME ID DEFAULT");
//   "stopped POINTS LATENCY": the loop played for --play seconds (the editor
//     closed and reopened --reopen times on the way, the first instance's
//     closed for good after --close-first seconds), POINTS display points
//     so far, the audio delayed by LATENCY frames;
//   "acted playing", "acted stopped": a user worked the last instance's
//     control --gestures names, halfway through the playing and after it:
//     dragged it up, double-clicked it, typed V's value text into it (after
//     a wrong digit taken back) and Enter; before each, the edits the
//     instances told their hosts of, a line each ("edit I begin|value|end ID
//     [VALUE] ROUTE", VALUE in the parameter's units, ROUTE the way the edit
//     came: "process", "flush" or "handler");
//   "changed NAME V": the host set NAME to V, outside processing;
//   "audio ALLOCATIONS LOCKS": what the audio thread did in all its calls.
#pragma once

#include <X11/Xlib.h>
#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "editor/face_layout.h"
#include "host/machine_info.h"
#include "plugin/display_points.h"
#include "plugin/parameter_ids.h"
#include "plugin/parameter_texts.h"
#include "testing/counting_allocator.h"
#include "testing/plugin_reference.h"
#include "tests/x_user.h"
#include "tools/drum_loop.h"

namespace morvane::editor_testing {

inline thread_local bool onAudioThread = false;
inline std::atomic<long> audioLocks{0};

}  // namespace morvane::editor_testing

// Every mutex the plugin takes comes here first (the host exports it): the
// audio thread's are counted.
extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex)
{
    using Lock = int (*)(pthread_mutex_t*);
    static const Lock real = reinterpret_cast<Lock>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
    if (morvane::editor_testing::onAudioThread) ++morvane::editor_testing::audioLocks;
    return real(mutex);
}

namespace morvane::editor_testing {

using Clock = std::chrono::steady_clock;
inline constexpr std::uint32_t kCallFrames = 256;
using Setting = std::pair<int, double>;

[[noreturn]] inline void fail(const std::string& why)
{
    std::fprintf(stderr, "editor host: %s\n", why.c_str());
    std::exit(1);
}

// An edit the plugin told its host of, and the way it came.
struct RoutedEdit {
    testing::HostEdit edit;
    const char* route;
};

// The plugin as one format's host drives it.
class PluginSide {
public:
    virtual ~PluginSide() = default;
    // Outside processing: the host sets parameters, as for a preset.
    virtual void change(const std::vector<Setting>& settings) = 0;
    virtual void activate(double rate, std::uint32_t maxFrames) = 0;
    // The editor at `scale`: its size, then in `parent`.
    virtual std::pair<std::uint32_t, std::uint32_t> createEditor(double scale) = 0;
    virtual void attachEditor(Window parent) = 0;
    virtual void closeEditor() = 0;
    // The main thread's turn: the plugin's timers, and whatever it asked for.
    virtual void idle(bool processing) = 0;
    // The audio thread's calls.
    virtual void startProcessing() = 0;
    virtual void process(float* left, float* right, std::uint32_t frames) = 0;
    virtual void stopProcessing() = 0;
    virtual std::uint32_t latency() = 0;
    // A user types `text` and Enter into the editor, where the pointer is:
    // as the X server hands keys to the editor's window, unless the format's
    // host hands them to the plugin itself.
    virtual void type(XUser& user, const std::string& text) { user.type(text); }

    // The main thread, at each of its turns: takes the audio thread's edits
    // before its ring fills (the meters' values come in every call).
    void collectEdits()
    {
        RoutedEdit e;
        while (fromAudio_.pop(&e, 1) == 1) editFromMain(e.edit, e.route);
    }
    // The edits of the machine's parameters since the last call, in order.
    std::vector<RoutedEdit> takeEdits()
    {
        collectEdits();
        return std::exchange(edits_, {});
    }

protected:
    void editFromMain(const testing::HostEdit& e, const char* route)
    {
        if (plugin::machineParameterOf(e.id) >= 0) edits_.push_back({e, route});
    }
    // The audio thread's, without allocating: a full ring drops the edit.
    void editFromAudio(const testing::HostEdit& e, const char* route) { fromAudio_.push({e, route}); }

private:
    plugin::SpscRing<RoutedEdit, 1024> fromAudio_;
    std::vector<RoutedEdit> edits_;
};

struct Options {
    const char* plugin = nullptr;
    double scale = 1.0;
    double play = 0.0;
    double hold = 0.0;
    double closeFirst = -1.0;
    int reopen = 0;
    bool steps = false;
    std::vector<std::vector<Setting>> instances{{}};  // each one's settings
    std::vector<Setting> changes;
    std::vector<Setting> gestures;
};

inline int parameterNamed(const std::string& name)
{
    for (int i = 0; i < params::kParameterCount; ++i)
        if (name == GetInfo()->parameters[i]->name) return i;
    fail("no parameter " + name);
}

inline Setting setting(const std::string& text)
{
    const std::size_t eq = text.find('=');
    return {parameterNamed(text.substr(0, eq)), std::atof(text.c_str() + eq + 1)};
}

inline Options parse(int argc, char** argv)
{
    Options o;
    if (argc < 2) fail("usage: HOST PLUGIN [options]");
    o.plugin = argv[1];
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : "";
        if (a == "--steps")
            o.steps = true;
        else if (a == "--scale")
            o.scale = std::atof(value), ++i;
        else if (a == "--play")
            o.play = std::atof(value), ++i;
        else if (a == "--hold")
            o.hold = std::atof(value), ++i;
        else if (a == "--reopen")
            o.reopen = std::atoi(value), ++i;
        else if (a == "--close-first")
            o.closeFirst = std::atof(value), ++i;
        else if (a == "--set")
            o.instances.back().push_back(setting(value)), ++i;
        else if (a == "--instance")
            o.instances.emplace_back();
        else if (a == "--gestures")
            o.gestures.push_back(setting(value)), ++i;
        else if (a == "--change")
            o.changes.push_back(setting(value)), ++i;
        else
            fail("unknown option " + a);
    }
    return o;
}

// Each instance of the plugin, made by the format's host.
using MakeSide = std::unique_ptr<PluginSide> (*)();

class EditorHost {
public:
    EditorHost(const Options& o, MakeSide make) : options_(o)
    {
        display_ = XOpenDisplay(nullptr);
        if (!display_) fail("no X display");
        for (std::size_t i = 0; i < o.instances.size(); ++i) instances_.push_back({make()});
    }
    ~EditorHost()
    {
        for (Instance& in : instances_) {
            closeEditor(in);
            if (in.parent) XDestroyWindow(display_, in.parent);
        }
        XCloseDisplay(display_);
    }

    void run()
    {
        for (std::size_t i = 0; i < instances_.size(); ++i) {
            instances_[i].side->change(options_.instances[i]);
            instances_[i].side->activate(tools::DrumLoop::kSampleRate, kCallFrames);
            openEditor(instances_[i], i);
        }
        reportPlaces();
        step("opened " + std::to_string(width_) + " " + std::to_string(height_));

        const tools::DrumLoop loop = tools::makeDrumLoop();
        playing_ = true;
        std::thread audio([&] { play(loop); });
        const Clock::time_point start = Clock::now();
        const auto since = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
        for (int i = 0; i < options_.reopen; ++i) {
            // Closed for a while, then open again, all while the loop plays.
            idleFor(0.15);
            closeEditor(instances_[0]);
            idleFor(0.1);
            openEditor(instances_[0], 0);
        }
        bool acted = options_.gestures.empty();
        while (since() < options_.play) {
            if (options_.closeFirst >= 0 && since() >= options_.closeFirst) closeEditor(instances_[0]);
            if (!acted && since() >= options_.play / 2) act("playing"), acted = true;
            idleFor(0.016);
        }
        playing_ = false;
        audio.join();
        idleFor(0.3);  // the last points drawn
        const std::uint32_t latency = instances_[0].side->latency();
        const std::int64_t points = (framesPlayed_ - latency) / plugin::pointFramesAt(tools::DrumLoop::kSampleRate);
        step("stopped " + std::to_string(points) + " " + std::to_string(latency));
        if (!options_.gestures.empty()) act("stopped");

        for (const auto& [param, value] : options_.changes) {
            instances_[0].side->change({{param, value}});
            idleFor(0.3);
            step(std::string("changed ") + GetInfo()->parameters[param]->name + " " + std::to_string(int(value)));
        }
        idleFor(options_.hold);
        step("audio " + std::to_string(audioAllocations_.load()) + " " + std::to_string(audioLocks.load()));
    }

private:
    struct Instance {
        std::unique_ptr<PluginSide> side;
        Window parent = 0;
        int x = 0, y = 0;  // its window's place on the screen
        bool open = false;
        editor::Box onScreen(const editor::Box& b) const
        {
            const editor::Box p = placement.onPixels(b);
            return {p.x + x, p.y + y, p.w, p.h};
        }
        editor::Placement placement{};
    };

    // Where each editor draws its parts, on the screen.
    void reportPlaces()
    {
        for (std::size_t i = 0; i < instances_.size(); ++i) {
            const Instance& in = instances_[i];
            const std::string at = " " + std::to_string(i);
            report("window" + at, {double(in.x), double(in.y), double(width_), double(height_)});
            report("gain" + at, in.onScreen(editor::kGainPanel));
            for (const auto& [param, value] : options_.changes) {
                const std::string name = GetInfo()->parameters[param]->name;
                report("text" + at + " " + name, in.onScreen(editor::valueTextArea(param)));
                report("control" + at + " " + name, in.onScreen(editor::controlArea(param)));
            }
        }
        for (const auto& [param, value] : options_.gestures)
            std::printf("param %s %u %d\n", GetInfo()->parameters[param]->name, plugin::kMachineParameterIds[param],
                        GetInfo()->parameters[param]->defaultValue);
    }

    static void report(const std::string& what, const editor::Box& b)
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

    void openEditor(Instance& in, std::size_t index)
    {
        std::tie(width_, height_) = in.side->createEditor(options_.scale);
        in.placement = editor::placementOn(width_, height_);
        if (!in.parent) {
            in.x = int(index % 2) * int(width_ + 10);
            in.y = int(index / 2) * int(height_ + 10);
            in.parent =
                XCreateSimpleWindow(display_, DefaultRootWindow(display_), in.x, in.y, width_, height_, 0, 0, 0);
            XMapWindow(display_, in.parent);
            XSync(display_, False);
        }
        in.side->attachEditor(in.parent);
        in.open = true;
    }

    void closeEditor(Instance& in)
    {
        if (in.open) in.side->closeEditor();
        in.open = false;
    }

    // A user works the last instance's control: drags it up, double-clicks
    // it, and types a value into its text, with the time between that makes
    // each a gesture of its own.
    void act(const char* when)
    {
        Instance& in = instances_.back();
        XUser user(display_, [this](double seconds) { idleFor(seconds); });
        for (const auto& [param, value] : options_.gestures) {
            const editor::Control& c = editor::controlOf(param);
            const editor::Box knob = in.onScreen(c.knobBox()), text = in.onScreen(c.textBox());
            const int kx = int(knob.x + knob.w / 2), ky = int(knob.y + knob.h / 2);
            user.pointer(kx, ky);
            user.button(true);
            for (int dy = 10; dy <= 40; dy += 10) user.pointer(kx, ky - dy);
            user.button(false);
            idleFor(0.5);
            user.doubleClick(kx, ky);
            idleFor(0.5);
            user.click(int(text.x + text.w / 2), int(text.y + text.h / 2));
            char shown[32];
            plugin::parameterText(param, std::int32_t(value), shown, sizeof shown);
            in.side->type(user, std::string("9\b") + shown);
            idleFor(0.3);
        }
        reportEdits();
        step(std::string("acted ") + when);
    }

    void reportEdits()
    {
        static const char* const kKinds[] = {"begin", "value", "end"};
        for (std::size_t i = 0; i < instances_.size(); ++i)
            for (const RoutedEdit& e : instances_[i].side->takeEdits()) {
                std::printf("edit %zu %s %u", i, kKinds[e.edit.kind], e.edit.id);
                if (e.edit.kind == testing::HostEdit::kValue) std::printf(" %g", e.edit.value);
                std::printf(" %s\n", e.route);
            }
        std::fflush(stdout);
    }

    void idleFor(double seconds)
    {
        const Clock::time_point until =
            Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
        do {
            for (Instance& in : instances_) {
                in.side->idle(playing_);
                in.side->collectEdits();
            }
            while (XPending(display_)) {
                XEvent ev;
                XNextEvent(display_, &ev);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        } while (Clock::now() < until);
    }

    // The loop from its start, again and again, through every instance, one
    // call each 256 frames of real time.
    void play(const tools::DrumLoop& loop)
    {
        onAudioThread = true;
        const std::size_t frames = loop.samples.size() / 2;
        std::vector<float> left(kCallFrames), right(kCallFrames);
        for (Instance& in : instances_) in.side->startProcessing();
        const Clock::time_point start = Clock::now();
        const long allocationsBefore = testing::threadAllocationCount();
        for (std::int64_t at = 0; playing_; at += kCallFrames) {
            for (Instance& in : instances_) {
                for (std::uint32_t i = 0; i < kCallFrames; ++i) {
                    const std::size_t f = std::size_t(at + i) % frames;
                    left[i] = loop.samples[2 * f];
                    right[i] = loop.samples[2 * f + 1];
                }
                in.side->process(left.data(), right.data(), kCallFrames);
            }
            framesPlayed_ = at + kCallFrames;
            audioAllocations_ = testing::threadAllocationCount() - allocationsBefore;
            std::this_thread::sleep_until(
                start + std::chrono::duration_cast<Clock::duration>(
                            std::chrono::duration<double>(double(at + kCallFrames) / tools::DrumLoop::kSampleRate)));
        }
        for (Instance& in : instances_) in.side->stopProcessing();
        onAudioThread = false;
    }

    Options options_;
    Display* display_ = nullptr;
    std::vector<Instance> instances_;
    std::uint32_t width_ = 0, height_ = 0;
    std::atomic<bool> playing_{false};
    std::atomic<std::int64_t> framesPlayed_{0};
    std::atomic<long> audioAllocations_{0};
};

}  // namespace morvane::editor_testing
