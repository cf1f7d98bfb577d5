// What the editor costs. The audio thread: the plugin layer's machine in
// 256-frame stereo calls with its display, while nobody drains it ("editor
// closed") and while a thread drains it 60 times a second as an open editor
// does ("editor open"), and without a display (the LV2 plugin's case), each
// against "editor closed". The editor's thread: idle steps of the editor at
// its default size, each with the points of 1/60 s of audio, as the host's
// timer makes them; the process time (every thread, Mesa's included) per
// picture drawn, times 60, is the share of one core the editor takes at 60
// frames a second.
// The drawing runs on an X display (scripts/bench gives it one).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "editor/editor_window.h"
#include "plugin/plugin_processor.h"
#include "testing/test_signals.h"

namespace morvane::bench {

namespace {

constexpr std::int32_t kRate = 44100;
constexpr params::ParameterBytes kShaping = {64, 0, 110, 30, 86, 120, 83, 64, 56, 99, 27};

struct Played {
    Played(plugin::DisplayRing* ring) : machine(2, kRate, ring), host(kShaping)
    {
        machine.activate();
        machine.applyControls(host.controls);
    }
    void call(float* left, float* right)
    {
        float* buffers[2] = {left, right};
        machine.run(buffers, buffers, kCallFrames);
        machine.publishMeters();
    }
    plugin::PluginProcessor machine;
    testing::HostControls host;
};

void PluginCall(benchmark::State& state)
{
    constexpr int kFrames = 44100;
    const std::vector<float> left = testing::drumLike(kFrames), right = testing::drumLike(kFrames, 8820, 3);
    auto closedRing = std::make_unique<plugin::DisplayRing>();
    auto openRing = std::make_unique<plugin::DisplayRing>();
    openRing->watched = true;
    auto closed = std::make_unique<Played>(closedRing.get());
    auto open = std::make_unique<Played>(openRing.get());
    auto none = std::make_unique<Played>(nullptr);
    std::atomic<bool> running{true};
    std::thread editor([&] {
        plugin::DisplayPoint points[64];
        while (running) {
            while (openRing->pop(points, 64) > 0) {}
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
    });
    std::vector<float> l(kCallFrames), r(kCallFrames);
    int at = 0;
    const auto prepare = [&] {
        std::copy_n(left.begin() + at, kCallFrames, l.begin());
        std::copy_n(right.begin() + at, kCallFrames, r.begin());
    };
    std::vector<Form> forms = {{"editor closed", prepare, [&] { closed->call(l.data(), r.data()); }},
                               {"editor open", prepare, [&] { open->call(l.data(), r.data()); }},
                               {"no display",
                                [&] {
                                    prepare();
                                    at = (at + kCallFrames) % (kFrames - kCallFrames);
                                },
                                [&] { none->call(l.data(), r.data()); }}};
    timeForms(state, forms, kCallFrames, Against::cost);
    running = false;
    editor.join();
}
BENCHMARK(PluginCall)->MinTime(2.0);

class Shown final : public editor::EditorModel {
public:
    float value(int param) const override { return kShaping[param]; }
    void beginEdit(int) override {}
    void edit(int, float) override {}
    void endEdit(int) override {}
    std::int32_t sampleRate() const override { return kRate; }
    plugin::DisplayRing& displayRing() override { return ring; }
    plugin::DisplayRing ring;
};

double processSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

void EditorPicture(benchmark::State& state)
{
    // The points of the shaped drum-like signal, handed over as they come.
    plugin::DisplayRing source;
    source.watched = true;
    std::vector<plugin::DisplayPoint> points;
    {
        auto played = std::make_unique<Played>(&source);
        std::vector<float> l = testing::drumLike(4 * kRate), r = testing::drumLike(4 * kRate, 8820, 3);
        plugin::DisplayPoint taken[64];
        for (std::size_t at = 0; at + kCallFrames <= l.size(); at += kCallFrames) {
            played->call(l.data() + at, r.data() + at);
            while (const std::size_t n = source.pop(taken, 64)) points.insert(points.end(), taken, taken + n);
        }
    }
    auto model = std::make_unique<Shown>();
    editor::EditorWindow window(*model, 0, 1.0);
    window.show();
    // 1/60 s of points an idle step: 10 points every 3 steps. A step draws
    // a picture only where the X server has asked for one, so the time is
    // shared among the pictures drawn, not the steps.
    std::size_t next = 0;
    long steps = 0;
    const std::uint64_t drawnBefore = window.picturesDrawn();
    const double start = processSeconds();
    for (auto _ : state) {
        for (int i = 0; i < (steps % 3 == 0 ? 4 : 3); ++i) model->ring.push(points[next++ % points.size()]);
        window.idle();
        ++steps;
    }
    const double perPicture =
        (processSeconds() - start) / double(std::max<std::uint64_t>(1, window.picturesDrawn() - drawnBefore));
    state.counters["ms per picture"] = 1e3 * perPicture;
    state.counters["% of a core at 60 fps"] = 100.0 * 60.0 * perPicture;
}
BENCHMARK(EditorPicture)->MinTime(3.0)->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace morvane::bench

BENCHMARK_MAIN();
