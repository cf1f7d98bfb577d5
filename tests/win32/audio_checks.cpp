// Audio through the library, as the host drives it, against the same core
// compiled into this program with each kernel set this CPU runs (bit for
// bit: the library's own choice of set must not matter) and against the
// native build (within the bound that the C runtimes' pow and exp allow).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "check_groups.h"
#include "checks.h"
#include "dsp/block_kernels.h"
#include "dsp/shaper_core.h"
#include "library_machine.h"
#include "params/parameter_values.h"
#include "params/shaper_controls.h"

namespace morvane::winhost {

namespace {

using testing::AudioScenario;
using testing::ParameterBytes;

// A machine of the library as the scenarios drive it: every call balances
// the stack and every processing call gives true.
class ScenarioMachine {
public:
    explicit ScenarioMachine(const LoadedLibrary& library) : machine_(library) { CHECK(machine_.created()); }

    void prepare(std::int32_t rate)
    {
        machine_.setRate(rate);
        machine_.prepareRate();
        checkStack();
    }
    void apply(const ParameterBytes& bytes)
    {
        machine_.applyParameters(bytes);
        checkStack();
    }
    void process(bool stereo, float* samples, int frames)
    {
        CHECK(machine_.process(stereo, samples, frames, 3)) << "processing gives true";
        checkStack();
    }

private:
    void checkStack()
    {
        const std::string fault = machine_.innerFault();
        CHECK(fault.empty()) << fault;
    }

    LibraryMachine machine_;
};

// The same core and parameter code, compiled into this program, running
// the given kernels.
class CompiledCore {
public:
    explicit CompiledCore(const dsp::BlockKernels* kernels) : kernels_(*kernels) {}

    void prepare(std::int32_t rate)
    {
        rate_ = rate;
        params::prepareRate(state_->core, state_->controls, rate_);
    }
    void apply(const ParameterBytes& bytes)
    {
        params::ParameterBlock block;
        std::copy(bytes.begin(), bytes.end(), block.bytes);
        params::applyParameters(state_->core, state_->controls, block, rate_);
    }
    void process(bool stereo, float* samples, int frames)
    {
        stereo ? dsp::processStereoWith(state_->core, kernels_, samples, frames)
               : dsp::processMonoWith(state_->core, kernels_, samples, frames);
    }

private:
    const dsp::BlockKernels& kernels_;
    struct State {
        dsp::ShaperCore core;
        params::ShaperControls controls;
    };
    std::unique_ptr<State> state_ = std::make_unique<State>();
    std::int32_t rate_ = 44100;
};

template <typename Machine, typename... Args>
std::vector<float> run(const AudioScenario& s, const std::vector<float>& input, Args&&... args)
{
    std::vector<float> buffer = input;
    Machine machine(args...);
    testing::runScenario(s, machine, buffer);
    return buffer;
}

std::size_t firstDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    std::size_t i = 0;
    while (i < a.size() && std::memcmp(&a[i], &b[i], sizeof(float)) == 0) ++i;
    return i;
}

// The bound on |library - native| at one sample. Both C runtimes' pow and
// exp are faithfully rounded, so each result differs by at most one double
// ulp (2^-52 relative). The gain law is the library's own arithmetic, the
// same on both. At the output that is:
//  - the master gain (pow, when it is applied): a relative change of a few
//    2^-52 in a double, which can move the output's rounding to float by one
//    float ulp at most: 2^-23 |y|;
//  - the coefficients (exp and pow when parameters and the rate are
//    applied): they move the detectors by far less than a float ulp, but a
//    detector value that is rounded to float can land one ulp (2^-24
//    relative) apart and stay apart. A ratio of two detectors then differs
//    by at most about four such roundings, 2^-22 relative, and the gain
//    raises the ratios to the powers a and b: |a| 2^-22 + |b| 2^-22.
// Together 2^-23 (1 + 2 (|a| + |b|)) |y|. The bound doubles the detector
// term for roundings this count misses: 2^-23 (1 + 4 (|a| + |b|)) |y|. The
// floor keeps it meaningful for subnormal samples.
double nativeBound(double exponents, float native)
{
    const double scale = std::fmax(std::fabs(double(native)), std::ldexp(1.0, -126));
    return std::ldexp(1.0, -23) * (1.0 + 4.0 * exponents) * scale;
}

// The largest |a| + |b| (attack and release exponents) a scenario reaches.
double exponentSum(const AudioScenario& s)
{
    const auto sum = [](const ParameterBytes& bytes) {
        return std::fabs(params::attackAmountFromValue(bytes[params::kAttack])) +
               std::fabs(params::releaseAmountFromValue(bytes[params::kRelease]));
    };
    double largest = sum(*s.bytes);
    if (s.halfway) {
        ParameterBytes later;
        for (int i = 0; i < params::kParameterCount; ++i)
            later[i] = (*s.halfway)[i] == params::kNoValue ? (*s.bytes)[i] : (*s.halfway)[i];
        largest = std::fmax(largest, sum(later));
    }
    return largest;
}

struct Difference {
    std::size_t differing = 0;
    std::size_t beyondBound = 0;
    double largest = 0.0;         // |library - native|, full scale 1.0
    double largestOfBound = 0.0;  // the largest difference as a fraction of its bound
};

Difference compareWithNative(const std::vector<float>& library, const std::vector<float>& native, double exponents)
{
    Difference d;
    for (std::size_t i = 0; i < native.size(); ++i) {
        const double diff = std::fabs(double(library[i]) - double(native[i]));
        if (diff == 0.0) continue;
        const double ofBound = diff / nativeBound(exponents, native[i]);
        ++d.differing;
        d.beyondBound += ofBound > 1.0 || std::isnan(diff);
        d.largest = std::fmax(d.largest, diff);
        d.largestOfBound = std::fmax(d.largestOfBound, ofBound);
    }
    return d;
}

// Two machines of the library, their calls interleaved, each give what
// the compiled core gives alone: they share no processing state.
void checkTwoMachinesApart(const LoadedLibrary& library, const AudioScenario& first, const AudioScenario& second,
                           const std::vector<float>& firstInput, const std::vector<float>& secondInput)
{
    AudioScenario a = first, b = second;
    a.callFrames = b.callFrames = {64};
    const std::vector<float> aloneA = run<CompiledCore>(a, firstInput, &dsp::kSse2Kernels);
    const std::vector<float> aloneB = run<CompiledCore>(b, secondInput, &dsp::kSse2Kernels);

    ScenarioMachine ma(library), mb(library);
    std::vector<float> xa = firstInput, xb = secondInput;
    ma.prepare(a.rate);
    mb.prepare(b.rate);
    ma.apply(*a.bytes);
    mb.apply(*b.bytes);
    const int widthA = a.stereo ? 2 : 1, widthB = b.stereo ? 2 : 1;
    for (int done = 0; done < testing::kScenarioFrames; done += 64) {
        const int n = std::min(64, testing::kScenarioFrames - done);
        ma.process(a.stereo, xa.data() + done * widthA, n);
        mb.process(b.stereo, xb.data() + done * widthB, n);
    }
    CHECK(firstDifference(xa, aloneA) == xa.size()) << first.name << " beside " << second.name;
    CHECK(firstDifference(xb, aloneB) == xb.size()) << second.name << " beside " << first.name;
}

// The library's outputs for the shared scenarios and text cases, in the
// native build's file format.
testing::ReferenceOutputs libraryOutputs(const LoadedLibrary& library)
{
    testing::ReferenceOutputs r;
    for (const AudioScenario& s : testing::audioScenarios()) {
        r.inputs.push_back(testing::scenarioInput(s));
        r.outputs.push_back(run<ScenarioMachine>(s, r.inputs.back(), library));
    }
    LibraryMachine machine(library);
    for (const auto& [param, value] : testing::valueTextCases()) {
        const char* text = machine.valueText(param, value);
        r.texts.push_back(text ? std::optional<std::string>(text) : std::nullopt);
    }
    return r;
}

}  // namespace

void writeLibraryOutputs(const GroupContext& c)
{
    CHECK(testing::writeReferenceOutputs(c.referencePath.c_str(), libraryOutputs(c.library)))
        << "writing \"" << c.referencePath << "\"";
}

void checkSameAsLibraryOutputs(const GroupContext& c)
{
    const std::optional<testing::ReferenceOutputs> other = readOutputsFile(c);
    if (!other) return;
    const testing::ReferenceOutputs here = libraryOutputs(c.library);
    const std::vector<AudioScenario> scenarios = testing::audioScenarios();
    for (std::size_t i = 0; i < scenarios.size(); ++i) {
        CHECK(here.inputs[i] == other->inputs[i]) << scenarios[i].name << ": the same input";
        const std::size_t at = firstDifference(here.outputs[i], other->outputs[i]);
        CHECK(at == here.outputs[i].size()) << scenarios[i].name << ": the outputs part at sample " << at;
    }
    CHECK(here.texts == other->texts) << "the value texts";
    std::printf("%zu scenarios and %zu value texts compared\n", scenarios.size(), here.texts.size());
}

void checkAudio(const GroupContext& c)
{
    const std::optional<testing::ReferenceOutputs> native = readOutputsFile(c);
    if (!native) return;
    const std::vector<AudioScenario> scenarios = testing::audioScenarios();
    std::printf("kernel sets this CPU runs:");
    for (const auto& set : testing::kernelSets()) std::printf(" %s", set.first.c_str());
    std::printf("\n");
    for (std::size_t i = 0; i < scenarios.size(); ++i) {
        const AudioScenario& s = scenarios[i];
        const std::vector<float>& input = native->inputs[i];
        const std::vector<float> library = run<ScenarioMachine>(s, input, c.library);
        for (const auto& [set, kernels] : testing::kernelSets()) {
            const std::vector<float> compiled = run<CompiledCore>(s, input, kernels);
            const std::size_t at = firstDifference(library, compiled);
            CHECK(at == library.size()) << s.name << ": the library and this program's core with the " << set
                                        << " kernels part at sample " << at;
        }
        const double exponents = exponentSum(s);
        const Difference d = compareWithNative(library, native->outputs[i], exponents);
        CHECK(d.beyondBound == 0) << s.name << ": " << d.beyondBound
                                  << " samples beyond the bound 2^-23 (1 + 4 (|a| + |b|)) |y|, |a| + |b| = "
                                  << exponents;
        std::printf("%-40s |a|+|b| %.3f: %6zu of %6zu samples differ from native; largest by %.3g, %.3g of its bound\n",
                    s.name, exponents, d.differing, library.size(), d.largest, d.largestOfBound);
    }
    checkTwoMachinesApart(c.library, scenarios[1], scenarios[4], native->inputs[1], native->inputs[4]);
}

}  // namespace morvane::winhost
