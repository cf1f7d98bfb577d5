// The processing calls as the host makes them, timed in the Windows
// library's own build (the host's process, 32- or 64-bit, with the library's
// flags): the plain form against the machine's processing with each kernel
// set the library carries, SSE2 and (where the CPU runs it) AVX2, the set
// named explicitly rather than chosen.
//   - 256-frame calls at the default bytes and with shaping on (Attack 110,
//     Release 30), on a drum-like signal and on digital silence after a loud
//     passage;
//   - the cost per frame of calls of 1, 8, 32, 64 and 256 frames, stereo
//     with shaping on, against that of 256-frame calls;
//   - 1, 16, 64 and 256 machines called round-robin, 256 frames each, against
//     one machine.
// Google Benchmark has no Windows build here, so this program times passes
// of calls itself, the forms in turn, each figure the median of its passes,
// and prints ns per frame and the ratios.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dsp/block_kernels.h"
#include "oracle/plain_shaper.h"
#include "testing/test_signals.h"

namespace {

using namespace morvane;
using Bytes = params::ParameterBytes;

constexpr int kPasses = 15;
constexpr int kPassFrames = 1 << 15;
constexpr int kCallFrames = 256;

// The plain form (no kernels) or the fast one with the given kernels.
struct Way {
    const char* name;
    const dsp::BlockKernels* kernels;
};

std::vector<Way> fastWays()
{
    std::vector<Way> ways;
    for (const dsp::KernelSet& set : dsp::kernelSets()) ways.push_back({set.name, set.kernels});
    return ways;
}

void process(dsp::ShaperCore& core, const dsp::BlockKernels* kernels, bool stereo, float* x, int frames)
{
    if (!kernels)
        stereo ? oracle::processStereo(core, x, frames) : oracle::processMono(core, x, frames);
    else
        stereo ? dsp::processStereoWith(core, *kernels, x, frames) : dsp::processMonoWith(core, *kernels, x, frames);
}

std::vector<float> drums(bool stereo, int frames)
{
    const std::vector<float> left = testing::drumLike(frames);
    return stereo ? testing::interleave(left, testing::drumLike(frames, 8820, 3)) : left;
}

double nanoseconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Machines of one way, each with its own stretch of the signal, called
// round-robin, one call each a round. The stretches are copied in before a
// pass and processed in place, so that the pass is timed as a whole.
class RoundRobin {
public:
    RoundRobin(const Bytes& bytes, Way way, int machines, bool stereo, int callFrames)
        : way_(way), stereo_(stereo), callFrames_(callFrames)
    {
        for (int i = 0; i < machines; ++i) cores_.push_back(std::make_unique<testing::PreparedCore>(bytes));
        // About kPassFrames frames a pass over all machines, whole calls.
        passFrames_ = std::max(1, kPassFrames / machines / callFrames) * callFrames;
        buffers_.assign(cores_.size(), std::vector<float>(std::size_t(passFrames_) * width()));
    }

    // Runs `frames` of `signal` through each machine, untimed.
    void warm(const std::vector<float>& signal, int frames)
    {
        for (auto& core : cores_) {
            std::vector<float> x(signal.begin(), signal.begin() + std::ptrdiff_t(frames * width()));
            process(core->core, way_.kernels, stereo_, x.data(), frames);
        }
    }

    // One pass, each machine taking the signal on from where it left off;
    // the ns per frame.
    double pass(const std::vector<float>& signal)
    {
        const std::size_t length = buffers_[0].size();
        for (auto& buffer : buffers_) {
            if (at_ + length > signal.size()) at_ = 0;
            std::memcpy(buffer.data(), signal.data() + at_, length * sizeof(float));
            at_ += length;
        }
        const auto start = std::chrono::steady_clock::now();
        for (int done = 0; done < passFrames_; done += callFrames_)
            for (std::size_t i = 0; i < cores_.size(); ++i)
                process(cores_[i]->core, way_.kernels, stereo_, buffers_[i].data() + done * width(), callFrames_);
        return nanoseconds(start) / (double(passFrames_) * double(cores_.size()));
    }

private:
    std::size_t width() const { return stereo_ ? 2 : 1; }

    Way way_;
    bool stereo_;
    int callFrames_;
    int passFrames_;
    std::size_t at_ = 0;
    std::vector<std::unique_ptr<testing::PreparedCore>> cores_;
    std::vector<std::vector<float>> buffers_;
};

// Median ns per frame of each way, their passes interleaved, after one
// pass each that warms the caches.
std::vector<double> measure(std::vector<RoundRobin>& ways, const std::vector<float>& signal)
{
    for (RoundRobin& way : ways) way.pass(signal);
    std::vector<std::vector<double>> passes(ways.size());
    for (int pass = 0; pass < kPasses; ++pass)
        for (std::size_t w = 0; w < ways.size(); ++w) passes[w].push_back(ways[w].pass(signal));
    std::vector<double> medians;
    for (const auto& p : passes) medians.push_back(median(p));
    return medians;
}

void callsOf256(const char* name, const Bytes& bytes, bool stereo, bool silence)
{
    std::vector<Way> ways = {{"plain", nullptr}};
    for (const Way& w : fastWays()) ways.push_back(w);
    const std::vector<float> loud = drums(stereo, 44100 * 4);
    std::vector<RoundRobin> machines;
    for (const Way& w : ways) machines.emplace_back(bytes, w, 1, stereo, kCallFrames);
    if (silence) {
        // Ten seconds after a loud passage: its tail has died away.
        std::vector<float> quiet = loud;
        std::fill(quiet.begin(), quiet.end(), 0.0f);
        for (RoundRobin& m : machines) {
            m.warm(loud, 44100 * 4);
            for (int pass = 0; pass < 3; ++pass) m.warm(quiet, 44100 * 4);
        }
    }
    std::vector<float> input = loud;
    if (silence) std::fill(input.begin(), input.end(), 0.0f);
    const std::vector<double> ns = measure(machines, input);
    std::printf("%-24s %-7s %9.2f", name, stereo ? "stereo" : "mono", ns[0]);
    for (std::size_t w = 1; w < ns.size(); ++w) std::printf(" %9.2f", ns[w]);
    for (std::size_t w = 1; w < ns.size(); ++w) std::printf(" %8.2fx", ns[0] / ns[w]);
    if (ns.size() == 3) std::printf(" %8.2fx", ns[1] / ns[2]);
    std::printf("\n");
}

// `what` over the given counts (frames a call, or machines), each way's ns
// per frame and its ratio to the first count's. Every count and way takes
// its passes in turn with the others, so that a change in the machine's
// speed meets them all alike.
template <class Make>
void byCount(const char* what, const std::vector<int>& counts, Make make)
{
    const std::vector<Way> ways = fastWays();
    const std::vector<float> signal = drums(true, 44100 * 4);
    std::printf("\n%-10s", what);
    for (const Way& w : ways) std::printf(" %9s %8s", (std::string(w.name) + " ns").c_str(), "ratio");
    std::printf("\n");
    std::vector<RoundRobin> machines;  // count by count, the ways of each in turn
    for (int count : counts)
        for (const Way& w : ways) machines.push_back(make(w, count));
    const std::vector<double> ns = measure(machines, signal);
    for (std::size_t c = 0; c < counts.size(); ++c) {
        std::printf("%-10d", counts[c]);
        for (std::size_t w = 0; w < ways.size(); ++w) {
            const double at = ns[c * ways.size() + w];
            std::printf(" %9.2f %7.2fx", at, at / ns[w]);
        }
        std::printf("\n");
    }
}

}  // namespace

int main()
{
    const int bits = int(sizeof(void*)) * 8;
    std::printf("%d-bit Windows library's build; kernel sets:", bits);
    for (const Way& w : fastWays()) std::printf(" %s", w.name);
    std::printf("\n\n%-24s %-7s %9s", "256 frames a call, ns", "layout", "plain");
    for (const Way& w : fastWays()) std::printf(" %9s", w.name);
    for (const Way& w : fastWays()) std::printf(" %9s", (std::string("plain/") + w.name).c_str());
    if (fastWays().size() == 2) std::printf(" %9s", "sse2/avx2");
    std::printf("\n");
    for (bool stereo : {true, false}) {
        callsOf256("defaults, drum-like", testing::kDefaultBytes, stereo, false);
        callsOf256("shaping on, drum-like", testing::kShapingBytes, stereo, false);
        callsOf256("defaults, silence", testing::kDefaultBytes, stereo, true);
        callsOf256("shaping on, silence", testing::kShapingBytes, stereo, true);
    }

    // Against 256-frame calls: the first count given is the reference.
    byCount("frames/call", {256, 64, 32, 8, 1},
            [](Way w, int frames) { return RoundRobin(testing::kShapingBytes, w, 1, true, frames); });
    byCount("machines", {1, 16, 64, 256},
            [](Way w, int machines) { return RoundRobin(testing::kShapingBytes, w, machines, true, kCallFrames); });
    std::printf("(stereo, shaping on, drum-like; ns per frame, medians of %d passes; ratio to the first row)\n",
                kPasses);
}
