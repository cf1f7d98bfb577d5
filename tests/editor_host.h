// What the tests' editor hosts share (one per format: clap_editor_host,
// vst3_editor_host): each opens its stereo plugin's editor in a window of its
// own at the screen's top left (X11 on Linux, Win32 on Windows, where the
// hosts run under Wine), plays the built-in drum loop through the plugin in
// real time on an audio thread (calls of 256 frames) while its main thread
// drives the editor's timers and handles the windows' events, and on Linux
// counts what the audio thread allocates and locks (on Windows the plugin's
// file has an allocator of its own).
//
//   HOST PLUGIN [--steps] [--scale S] [--set NAME=V]... [--play SECONDS]
//               [--reopen N] [--change NAME=V]... [--resize W H]
//               [--hold SECONDS] [--no-host-timers]
//
// Each time the editor opens, its window must be the one child of the host's
// window, of the size the plugin gave. --no-host-timers: the host offers the
// plugin no timers (no CLAP timer support, no VST3 run loop), as Windows
// hosts of VST3 do. --floating (CLAP): the editor in a window of its own, at
// the screen's middle.
//
// Steps, each reported on standard output as one line and, with --steps,
// waited for on standard input (a line each) so that a script can take its
// screenshots in between:
//   "opened W H": the editor's window is up, W x H pixels, after lines that
//     say where it draws its gain panel and the controls --change names;
//   "stopped POINTS LATENCY": the loop played for --play seconds (the editor
//     closed and reopened --reopen times on the way), POINTS display points
//     so far, the audio delayed by LATENCY frames;
//   "changed NAME V": the host set NAME to V, outside processing;
//   "resized W H": the host asked for --resize's size, and the editor's
//     window took W x H;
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
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "editor/face_layout.h"
#include "host/machine_info.h"
#include "plugin/display_points.h"
#include "testing/plugin_module.h"
#include "tools/drum_loop.h"

#ifndef _WIN32
#include "testing/counting_allocator.h"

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
using Setting = std::pair<int, double>;

[[noreturn]] inline void fail(const std::string& why)
{
    std::fprintf(stderr, "editor host: %s\n", why.c_str());
    std::exit(1);
}

using Size = std::pair<std::uint32_t, std::uint32_t>;

// The host's window at the screen's top left that holds the editor's, and
// the events of both.
class HostWindow {
public:
    HostWindow();
    ~HostWindow();
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    // Made at the first call, resized at later ones.
    std::uintptr_t open(Size size);
    // The size of the editor's window, the one child, or nothing.
    std::optional<Size> childSize();
    void handleEvents();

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
inline std::uintptr_t HostWindow::open(Size size)
{
    // A pop-up window: no frame, so its client area is at the screen's top left.
    if (!window_)
        window_ =
            CreateWindowExA(0, "morvane editor test host", "kv morvane2", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0,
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
inline std::uintptr_t HostWindow::open(Size size)
{
    if (!window_) {
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, size.first, size.second, 0, 0, 0);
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
};

struct Options {
    const char* plugin = nullptr;
    double scale = 1.0;
    double play = 0.0;
    double hold = 0.0;
    int reopen = 0;
    bool steps = false;
    bool hostTimers = true;
    bool floating = false;
    std::optional<Size> resize;
    std::vector<Setting> settings;
    std::vector<Setting> changes;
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
        else if (a == "--resize" && i + 2 < argc)
            o.resize = Size(std::atoi(argv[i + 1]), std::atoi(argv[i + 2])), i += 2;
        else if (a == "--no-host-timers")
            o.hostTimers = false;
        else if (a == "--floating")
            o.floating = true;
        else if (a == "--set")
            o.settings.push_back(setting(value)), ++i;
        else if (a == "--change")
            o.changes.push_back(setting(value)), ++i;
        else
            fail("unknown option " + a);
    }
    return o;
}

class EditorHost {
public:
    EditorHost(const Options& o, PluginSide& plugin) : options_(o), plugin_(plugin) {}
    ~EditorHost() { closeEditor(); }

    void run()
    {
        plugin_.change(options_.settings);
        plugin_.activate(tools::DrumLoop::kSampleRate, kCallFrames);
        openEditor();
        const editor::Placement placed = editor::placementOn(width_, height_);
        report("gain", placed.onPixels(editor::kGainPanel));
        for (const auto& [param, value] : options_.changes) {
            const std::string name = GetInfo()->parameters[param]->name;
            report("text " + name, placed.onPixels(editor::valueTextArea(param)));
            report("control " + name, placed.onPixels(editor::controlArea(param)));
        }
        step("opened " + std::to_string(width_) + " " + std::to_string(height_));

        const tools::DrumLoop loop = tools::makeDrumLoop();
        playing_ = true;
        AudioThread audio([&] { play(loop); });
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
        const std::uint32_t latency = plugin_.latency();
        const std::int64_t points = (framesPlayed_ - latency) / plugin::pointFramesAt(tools::DrumLoop::kSampleRate);
        step("stopped " + std::to_string(points) + " " + std::to_string(latency));

        for (const auto& [param, value] : options_.changes) {
            plugin_.change({{param, value}});
            idleFor(0.3);
            step(std::string("changed ") + GetInfo()->parameters[param]->name + " " + std::to_string(int(value)));
        }
        if (options_.resize) resizeEditor(*options_.resize);
        idleFor(options_.hold);
#ifdef _WIN32
        step("audio uncounted");
#else
        step("audio " + std::to_string(audioAllocations_.load()) + " " + std::to_string(audioLocks.load()));
#endif
    }

private:
    // Where the editor draws a part, in pixels of its window.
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

    void openEditor()
    {
        std::tie(width_, height_) = plugin_.createEditor(options_.scale);
        plugin_.attachEditor(window_.open({width_, height_}));
        open_ = true;
        expectChildOfSize({width_, height_});
    }

    void resizeEditor(Size wanted)
    {
        std::tie(width_, height_) = plugin_.resizeEditor(wanted);
        window_.open({width_, height_});
        idleFor(0.3);
        expectChildOfSize({width_, height_});
        step("resized " + std::to_string(width_) + " " + std::to_string(height_));
    }

    void expectChildOfSize(Size size)
    {
        window_.handleEvents();
        if (options_.floating) return;
        const std::optional<Size> child = window_.childSize();
        if (!child) fail("the editor's window is not the one child of the host's");
        if (*child != size)
            fail("the editor's window is " + std::to_string(child->first) + " x " + std::to_string(child->second) +
                 ", not " + std::to_string(size.first) + " x " + std::to_string(size.second));
    }

    void closeEditor()
    {
        if (open_) plugin_.closeEditor();
        open_ = false;
    }

    void idleFor(double seconds)
    {
        const Clock::time_point until =
            Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
        do {
            plugin_.idle(playing_);
            window_.handleEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        } while (Clock::now() < until);
    }

    // The loop from its start, again and again, one call each 256 frames of
    // real time.
    void play(const tools::DrumLoop& loop)
    {
#ifndef _WIN32
        onAudioThread = true;
#endif
        const std::size_t frames = loop.samples.size() / 2;
        std::vector<float> left(kCallFrames), right(kCallFrames);
        plugin_.startProcessing();
        const Clock::time_point start = Clock::now();
#ifndef _WIN32
        const long allocationsBefore = testing::threadAllocationCount();
#endif
        for (std::int64_t at = 0; playing_; at += kCallFrames) {
            for (std::uint32_t i = 0; i < kCallFrames; ++i) {
                const std::size_t f = std::size_t(at + i) % frames;
                left[i] = loop.samples[2 * f];
                right[i] = loop.samples[2 * f + 1];
            }
            plugin_.process(left.data(), right.data(), kCallFrames);
            framesPlayed_ = at + kCallFrames;
#ifndef _WIN32
            audioAllocations_ = testing::threadAllocationCount() - allocationsBefore;
#endif
            std::this_thread::sleep_until(
                start + std::chrono::duration_cast<Clock::duration>(
                            std::chrono::duration<double>(double(at + kCallFrames) / tools::DrumLoop::kSampleRate)));
        }
        plugin_.stopProcessing();
#ifndef _WIN32
        onAudioThread = false;
#endif
    }

    Options options_;
    PluginSide& plugin_;
    HostWindow window_;
    std::uint32_t width_ = 0, height_ = 0;
    bool open_ = false;
    std::atomic<bool> playing_{false};
    std::atomic<std::int64_t> framesPlayed_{0};
    std::atomic<long> audioAllocations_{0};
};

}  // namespace morvane::editor_testing
