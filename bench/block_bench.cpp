// The processing calls as the host makes them: at the default bytes and with
// shaping on (Attack 110, Release 30), on a drum-like signal and on digital
// silence that follows a loud passage, by the plain form, by the machine's
// processing positions, called through its layer as a host calls them
// ("fast", with the widest kernels this CPU runs) and, where that is not
// SSE2, with the SSE2 kernels that the 32-bit library runs ("sse2").
//
// Three series: 256-frame calls of one machine, each form against the plain
// one; calls of 256, 64, 32, 8 and 1 frames, each against 256 ("calls"); and
// 1, 16, 64 and 256 machines called in turn, 256 frames each, against one
// ("machines"). In a series every form processes the same frames per run.
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench_support.h"
#include "dsp/block_kernels.h"
#include "host/in_process_host.h"
#include "oracle/plain_shaper.h"
#include "testing/test_signals.h"

namespace morvane::bench {

namespace {

constexpr int kRate = 44100;
// Frames per run of each form in the series of call lengths.
constexpr int kCallSeriesFrames = 2048;
// Calls per run of each form in the series of machine counts.
constexpr int kMachineSeriesCalls = 256;

struct Setting {
    const char* name;
    const params::ParameterBytes& bytes;
};

std::vector<float> drums(bool stereo, int frames)
{
    const std::vector<float> left = testing::drumLike(frames);
    return stereo ? testing::interleave(left, testing::drumLike(frames, 8820, 3)) : left;
}

enum class Way { plain, machine, baseline };

// The kernel set every CPU of the build runs (sse2 on x86).
const dsp::KernelSet& baselineKernels()
{
    static const dsp::KernelSet set = *dsp::kernelSets().begin();
    return set;
}

// The ways this CPU runs, by form name: the baseline set where the machine
// chooses a wider one.
std::vector<std::pair<Way, const char*>> ways()
{
    std::vector<std::pair<Way, const char*>> all = {{Way::plain, "plain"}, {Way::machine, "fast"}};
    if (&dsp::blockKernels() != baselineKernels().kernels) all.push_back({Way::baseline, baselineKernels().name});
    return all;
}

// What a run of one form does: `calls` calls of `callFrames` frames, call c
// to machine c % machines, fed one after another from the same input.
struct Shape {
    int callFrames;
    int calls;
    int machines;

    int frames() const { return callFrames * calls; }
};

// One of a form's machines: a core for the plain and the SSE2 forms, the
// machine itself, called through its layer as a host calls it, for "fast".
struct Machine {
    std::unique_ptr<testing::PreparedCore> prepared;
    std::unique_ptr<host::InProcessHost> hosted;
};

// One form's machines and the input of its next run.
struct Player {
    std::vector<std::unique_ptr<Machine>> machines;
    bool stereo;
    Way way;
    Shape shape;
    const std::vector<float>& input;
    std::vector<float> buffer;
    std::size_t at = 0;

    Player(const Setting& setting, bool stereo, Way way, Shape shape, const std::vector<float>& input)
        : stereo(stereo), way(way), shape(shape), input(input), buffer(std::size_t(shape.frames()) * width())
    {
        for (int m = 0; m < shape.machines; ++m) {
            auto machine = std::make_unique<Machine>();
            if (way == Way::machine) {
                machine->hosted = std::make_unique<host::InProcessHost>(kRate);
                machine->hosted->start(setting.bytes);
            } else {
                machine->prepared = std::make_unique<testing::PreparedCore>(setting.bytes);
            }
            machines.push_back(std::move(machine));
        }
    }

    int width() const { return stereo ? 2 : 1; }

    void process(Machine& machine, float* x, int frames) const
    {
        switch (way) {
        case Way::plain:
            stereo ? oracle::processStereo(machine.prepared->core, x, frames)
                   : oracle::processMono(machine.prepared->core, x, frames);
            break;
        case Way::machine: machine.hosted->process(width(), x, frames); break;
        case Way::baseline:
            stereo ? dsp::processStereoWith(machine.prepared->core, *baselineKernels().kernels, x, frames)
                   : dsp::processMonoWith(machine.prepared->core, *baselineKernels().kernels, x, frames);
            break;
        }
    }

    // Ten seconds after a loud passage: its tail has died away.
    void afterLoudPassage(const std::vector<float>& loud)
    {
        for (const auto& machine : machines) {
            std::vector<float> x = loud;
            process(*machine, x.data(), int(x.size()) / width());
            std::vector<float> quiet(std::size_t(kRate) * width(), 0.0f);
            for (int second = 0; second < 10; ++second) process(*machine, quiet.data(), kRate);
        }
    }

    void prepare()
    {
        std::memcpy(buffer.data(), input.data() + at, buffer.size() * sizeof(float));
        at = at + 2 * buffer.size() > input.size() ? 0 : at + buffer.size();
    }

    void run()
    {
        const std::size_t step = std::size_t(shape.callFrames) * width();
        for (int c = 0; c < shape.calls; ++c)
            process(*machines[c % shape.machines], buffer.data() + c * step, shape.callFrames);
    }
};

// A form of a benchmark: the way of processing and what a run does.
struct Timed {
    std::string name;
    Way way;
    Shape shape;
};

// Forms of one way, each against the first.
struct Series {
    const char* name;
    std::vector<std::pair<std::string, Shape>> forms;
};

Series callLengths()
{
    Series series{"calls", {}};
    for (int frames : {256, 64, 32, 8, 1})
        series.forms.push_back(
            {std::to_string(frames) + (frames == 1 ? " frame" : " frames"), {frames, kCallSeriesFrames / frames, 1}});
    return series;
}

Series machineCounts()
{
    Series series{"machines", {}};
    for (int machines : {1, 16, 64, 256})
        series.forms.push_back({std::to_string(machines) + (machines == 1 ? " machine" : " machines"),
                                {kCallFrames, kMachineSeriesCalls, machines}});
    return series;
}

// Runs the forms in turn, each over the same kind of input: drums, or
// silence after a loud passage.
void timePlayers(benchmark::State& state, bool stereo, const Setting& setting, bool silence,
                 const std::vector<Timed>& forms, Against against)
{
    const std::vector<float> loud = drums(stereo, 4 * kRate);
    const std::vector<float> input = silence ? std::vector<float>(loud.size(), 0.0f) : loud;
    std::vector<std::unique_ptr<Player>> players;
    std::vector<Form> timed;
    for (const Timed& form : forms) {
        players.push_back(std::make_unique<Player>(setting, stereo, form.way, form.shape, input));
        Player* player = players.back().get();
        if (silence) player->afterLoudPassage(loud);
        timed.push_back({form.name, [player] { player->prepare(); }, [player] { player->run(); }});
    }
    timeForms(state, timed, forms.front().shape.frames(), against);
}

std::string layoutName(bool stereo) { return stereo ? "Stereo/" : "Mono/"; }

}  // namespace

void registerBlockBenchmarks()
{
    static const Setting kDefaults{"defaults", testing::kDefaultBytes};
    static const Setting kShaping{"shaping", testing::kShapingBytes};
    for (bool stereo : {true, false})
        for (const Setting* setting : {&kDefaults, &kShaping})
            for (bool silence : {false, true}) {
                std::vector<Timed> forms;
                for (const auto& [way, name] : ways()) forms.push_back({name, way, {kCallFrames, 1, 1}});
                const std::string name = layoutName(stereo) + setting->name + (silence ? "/silence" : "/drums");
                benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) {
                    timePlayers(state, stereo, *setting, silence, forms, Against::speedUp);
                });
            }
    for (const Series& series : {callLengths(), machineCounts()})
        for (bool stereo : {true, false})
            for (const auto& [way, wayName] : ways()) {
                std::vector<Timed> forms;
                for (const auto& [name, shape] : series.forms) forms.push_back({name, way, shape});
                const std::string name = layoutName(stereo) + "shaping/" + series.name + "/" + wayName;
                benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) {
                    timePlayers(state, stereo, kShaping, false, forms, Against::cost);
                });
            }
}

}  // namespace morvane::bench
