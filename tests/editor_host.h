// What the tests' editor hosts share (one per format: clap_editor_host,
// vst3_editor_host): each opens its stereo plugin's editor in a window of its
// own at the screen's top left (X11 on Linux, Win32 on Windows, where the
// hosts run under Wine), plays the built-in drum loop through the plugin in
// real time on an audio thread (calls of 256 frames) while its main thread
// drives the editor's timers and handles the windows' events, and on Linux
// counts what the audio thread allocates and locks (on Windows the plugin's
// file has an allocator of its own). With --instance, several instances of
// the plugin in the one process, each with its own editor (two a row, from
// the top left) and its own settings, all fed the loop by the one audio
// thread.
//
//   HOST PLUGIN [--steps] [--scale S] [--set NAME=V]... [--instance [--set NAME=V]...]...
//               [--play SECONDS] [--reopen N] [--close-first SECONDS]
//               [--gestures NAME=V] [--change NAME=V]... [--resize W H]
//               [--hold SECONDS] [--no-host-timers] [--floating]
//
// Each time an editor opens, its window must be the one child of its host
// window, of the size the plugin gave. --no-host-timers: the host offers the
// plugin no timers (no CLAP timer support, no VST3 run loop), as Windows
// hosts of VST3 do. --floating (CLAP): the editor in a window of its own, at
// the screen's middle. --gestures works the editor through the X server
// (XTest), on Linux only.
//
// Steps, each reported on standard output as one line and, with --steps,
// waited for on standard input (a line each) so that a script can take its
// screenshots in between:
//   "opened W H": the editors' windows are up, W x H pixels each, after
//     lines that say where each instance I has its window ("window I X Y W
//     H", on the screen), draws its gain panel ("gain I X Y W H"), the
//     output's lights ("light I ceiling|over X Y W H", the dot at the box's
//     left, its words after it) and the controls --change and --gestures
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
//   "resized W H": the host asked the first instance's editor for --resize's
//     size, and its window took W x H;
//   "audio ALLOCATIONS LOCKS": what the audio thread did in all its calls
//     ("audio uncounted" on Windows).
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <pthread.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "editor/face_layout.h"
#include "params/parameter_description.h"
#include "plugin/display_points.h"
#include "plugin/parameter_table.h"
#include "plugin/parameter_texts.h"
#include "testing/plugin_reference.h"
#include "tools/drum_loop.h"

#ifndef _WIN32
#include "testing/counting_allocator.h"
#include "tests/x_user.h"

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
#endif

namespace morvane::editor_testing {

using Clock = std::chrono::steady_clock;
inline constexpr std::uint32_t kCallFrames = 256;
using Setting = std::pair<int, double>;  // a parameter's index and plain value

[[noreturn]] inline void fail(const std::string& why)
{
    std::fprintf(stderr, "editor host: %s\n", why.c_str());
    std::exit(1);
}

using Size = std::pair<std::uint32_t, std::uint32_t>;

// The host's window that holds an editor's, and the events of both.
class HostWindow {
public:
    HostWindow();
    ~HostWindow();
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    // Made at the first call, at (x, y) on the screen; resized at later ones.
    std::uintptr_t open(int x, int y, Size size);
    // The size of the editor's window, the one child, or nothing.
    std::optional<Size> childSize();
    void handleEvents();
#ifndef _WIN32
    Display* display() const { return display_; }
#endif

private:
#ifdef _WIN32
    HWND window_ = nullptr;
#else
    Display* display_ = nullptr;
    ::Window window_ = 0;
#endif
};

#ifdef _WIN32
inline HostWindow::HostWindow()
{
    WNDCLASSA c{};
    c.lpfnWndProc = DefWindowProcA;
    c.hInstance = GetModuleHandleA(nullptr);
    c.lpszClassName = "morvane editor test host";
    RegisterClassA(&c);
}
inline HostWindow::~HostWindow()
{
    if (window_) DestroyWindow(window_);
}
inline std::uintptr_t HostWindow::open(int x, int y, Size size)
{
    // A pop-up window: no frame, so its client area is where it is put.
    if (!window_)
        window_ =
            CreateWindowExA(0, "morvane editor test host", "kv morvane2", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, x, y,
                            int(size.first), int(size.second), nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    else
        SetWindowPos(window_, nullptr, 0, 0, int(size.first), int(size.second), SWP_NOZORDER | SWP_NOMOVE);
    if (!window_) fail("cannot make the host's window");
    return reinterpret_cast<std::uintptr_t>(window_);
}
inline std::optional<Size> HostWindow::childSize()
{
    const HWND child = GetWindow(window_, GW_CHILD);
    RECT r;
    if (!child || GetWindow(child, GW_HWNDNEXT) || !GetClientRect(child, &r)) return std::nullopt;
    return Size(r.right - r.left, r.bottom - r.top);
}

inline void HostWindow::handleEvents()
{
    // A window whose drawing takes longer than its timer's period always has
    // a timer message waiting: the host takes some at a time, as a host's
    // message loop does between its own work.
    MSG m;
    for (int i = 0; i < 32 && PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE); ++i) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
}
#else
inline HostWindow::HostWindow()
{
    display_ = XOpenDisplay(nullptr);
    if (!display_) fail("no X display");
}
inline HostWindow::~HostWindow()
{
    if (window_) XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
}
inline std::uintptr_t HostWindow::open(int x, int y, Size size)
{
    if (!window_) {
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), x, y, size.first, size.second, 0, 0, 0);
        XMapWindow(display_, window_);
    } else {
        XResizeWindow(display_, window_, size.first, size.second);
    }
    XSync(display_, False);
    return window_;
}
inline std::optional<Size> HostWindow::childSize()
{
    XSync(display_, False);
    ::Window root, parent, *children = nullptr;
    unsigned count = 0;
    XWindowAttributes a{};
    const bool one = XQueryTree(display_, window_, &root, &parent, &children, &count) && count == 1 &&
                     XGetWindowAttributes(display_, children[0], &a);
    if (children) XFree(children);
    if (!one) return std::nullopt;
    return Size(a.width, a.height);
}
inline void HostWindow::handleEvents()
{
    while (XPending(display_)) {
        XEvent ev;
        XNextEvent(display_, &ev);
    }
}
#endif

// The audio thread. The win32 thread model of Debian's mingw compilers has no
// std::thread.
class AudioThread {
public:
    explicit AudioThread(std::function<void()> body) : body_(std::move(body))
    {
#ifdef _WIN32
        thread_ = CreateThread(nullptr, 0, run, &body_, 0, nullptr);
        if (!thread_) fail("cannot start the audio thread");
#else
        thread_ = std::thread(body_);
#endif
    }
    void join()
    {
#ifdef _WIN32
        WaitForSingleObject(thread_, INFINITE);
        CloseHandle(thread_);
#else
        thread_.join();
#endif
    }

private:
#ifdef _WIN32
    static DWORD WINAPI run(void* body)
    {
        (*static_cast<std::function<void()>*>(body))();
        return 0;
    }
#endif

    std::function<void()> body_;
#ifdef _WIN32
    HANDLE thread_;
#else
    std::thread thread_;
#endif
};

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
    virtual Size createEditor(double scale) = 0;
    virtual void attachEditor(std::uintptr_t parent) = 0;
    // The size the editor takes when the host asks for `wanted`.
    virtual Size resizeEditor(Size wanted) = 0;
    virtual void closeEditor() = 0;
    // The main thread's turn: the plugin's timers, and whatever it asked for.
    virtual void idle(bool processing) = 0;
    // The audio thread's calls.
    virtual void startProcessing() = 0;
    virtual void process(float* left, float* right, std::uint32_t frames) = 0;
    virtual void stopProcessing() = 0;
    virtual std::uint32_t latency() = 0;
#ifndef _WIN32
    // A user types `text` and Enter into the editor, where the pointer is:
    // as the X server hands keys to the editor's window, unless the format's
    // host hands them to the plugin itself.
    virtual void type(XUser& user, const std::string& text) { user.type(text); }
#endif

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
        if (plugin::parameterOfId(e.id) >= 0) edits_.push_back({e, route});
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
    bool hostTimers = true;
    bool floating = false;
    std::optional<Size> resize;
    std::vector<std::vector<Setting>> instances{{}};  // each one's settings
    std::vector<Setting> changes;
    std::vector<Setting> gestures;
};

inline int parameterNamed(const std::string& name)
{
    for (const plugin::PluginParameter& p : plugin::kPluginParameters)
        if (name == p.facts.name) return p.index;
    fail("no parameter " + name);
}

// NAME=VALUE in the words the plugins show, as the render tool takes them.
inline Setting setting(const std::string& text)
{
    const std::size_t eq = text.find('=');
    const int param = parameterNamed(text.substr(0, eq));
    const std::optional<double> value = plugin::parameterValueOf(param, text.c_str() + eq + 1);
    if (!value) fail("no value of " + text.substr(0, eq) + " reads " + text.substr(eq + 1));
    return {param, *value};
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
        else if (a == "--resize" && i + 2 < argc)
            o.resize = Size(std::atoi(argv[i + 1]), std::atoi(argv[i + 2])), i += 2;
        else if (a == "--no-host-timers")
            o.hostTimers = false;
        else if (a == "--floating")
            o.floating = true;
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
using MakeSide = std::function<std::unique_ptr<PluginSide>()>;

class EditorHost {
public:
    EditorHost(const Options& o, const MakeSide& make) : options_(o)
    {
        for (std::size_t i = 0; i < o.instances.size(); ++i) instances_.push_back({make()});
    }
    ~EditorHost()
    {
        for (Instance& in : instances_) closeEditor(in);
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
        AudioThread audio([&] { play(loop); });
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
            step(std::string("changed ") + plugin::pluginParameter(param).facts.name + " " +
                 std::to_string(int(value)));
        }
        if (options_.resize) resizeEditor(instances_[0], *options_.resize);
        idleFor(options_.hold);
#ifdef _WIN32
        step("audio uncounted");
#else
        step("audio " + std::to_string(audioAllocations_.load()) + " " + std::to_string(audioLocks.load()));
#endif
    }

private:
    struct Instance {
        std::unique_ptr<PluginSide> side;
        std::unique_ptr<HostWindow> window = std::make_unique<HostWindow>();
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
            report("light" + at + " ceiling", in.onScreen(editor::kCeilingLight.box));
            report("light" + at + " over", in.onScreen(editor::kOverLight.box));
            for (const auto& [param, value] : options_.changes) {
                const std::string name = plugin::pluginParameter(param).facts.name;
                report("text" + at + " " + name, in.onScreen(editor::valueTextArea(param)));
                report("control" + at + " " + name, in.onScreen(editor::controlArea(param)));
            }
        }
        for (const auto& [param, value] : options_.gestures)
            std::printf("param %s %u %d\n", plugin::pluginParameter(param).facts.name,
                        plugin::pluginParameter(param).id, plugin::pluginParameter(param).facts.defaultValue);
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
        in.x = int(index % 2) * int(width_ + 10);
        in.y = int(index / 2) * int(height_ + 10);
        in.side->attachEditor(in.window->open(in.x, in.y, {width_, height_}));
        in.open = true;
        expectChildOfSize(in, {width_, height_});
    }

    void resizeEditor(Instance& in, Size wanted)
    {
        std::tie(width_, height_) = in.side->resizeEditor(wanted);
        in.window->open(in.x, in.y, {width_, height_});
        idleFor(0.3);
        expectChildOfSize(in, {width_, height_});
        step("resized " + std::to_string(width_) + " " + std::to_string(height_));
    }

    void expectChildOfSize(Instance& in, Size size)
    {
        in.window->handleEvents();
        if (options_.floating) return;
        const std::optional<Size> child = in.window->childSize();
        if (!child) fail("the editor's window is not the one child of the host's");
        if (*child != size)
            fail("the editor's window is " + std::to_string(child->first) + " x " + std::to_string(child->second) +
                 ", not " + std::to_string(size.first) + " x " + std::to_string(size.second));
    }

    void closeEditor(Instance& in)
    {
        if (in.open) in.side->closeEditor();
        in.open = false;
    }

#ifndef _WIN32
    // A user works the last instance's control: drags it up, double-clicks
    // it, and types a value into its text, with the time between that makes
    // each a gesture of its own.
    void act(const char* when)
    {
        Instance& in = instances_.back();
        XUser user(in.window->display(), [this](double seconds) { idleFor(seconds); });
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
            plugin::parameterText(param, value, shown, sizeof shown);
            in.side->type(user, std::string("9\b") + shown);
            idleFor(0.3);
        }
        reportEdits();
        step(std::string("acted ") + when);
    }
#else
    void act(const char*) { fail("--gestures works through the X server"); }
#endif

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
                in.window->handleEvents();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        } while (Clock::now() < until);
    }

    // The loop from its start, again and again, through every instance, one
    // call each 256 frames of real time.
    void play(const tools::DrumLoop& loop)
    {
#ifndef _WIN32
        onAudioThread = true;
#endif
        const std::size_t frames = loop.samples.size() / 2;
        std::vector<float> left(kCallFrames), right(kCallFrames);
        for (Instance& in : instances_) in.side->startProcessing();
        const Clock::time_point start = Clock::now();
#ifndef _WIN32
        const long allocationsBefore = testing::threadAllocationCount();
#endif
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
#ifndef _WIN32
            audioAllocations_ = testing::threadAllocationCount() - allocationsBefore;
#endif
            std::this_thread::sleep_until(
                start + std::chrono::duration_cast<Clock::duration>(
                            std::chrono::duration<double>(double(at + kCallFrames) / tools::DrumLoop::kSampleRate)));
        }
        for (Instance& in : instances_) in.side->stopProcessing();
#ifndef _WIN32
        onAudioThread = false;
#endif
    }

    Options options_;
    std::vector<Instance> instances_;
    std::uint32_t width_ = 0, height_ = 0;
    std::atomic<bool> playing_{false};
    std::atomic<std::int64_t> framesPlayed_{0};
    std::atomic<long> audioAllocations_{0};
};

}  // namespace morvane::editor_testing
