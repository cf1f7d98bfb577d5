// Writes the outputs of the plugins' stages into the file named on the
// command line: the detector's filter (mono and stereo, each section and
// both, corners moved while it runs, calls of many lengths) and the engine
// with its filter, stereo modes and listen. A cross build's outputs are
// compared with the native build's, bit for bit.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "dsp/detector_filter.h"
#include "engine/gliding_engine.h"
#include "testing/parameter_bytes.h"
#include "testing/test_signals.h"

namespace {

using namespace morvane;

constexpr int kFrames = 12000;
constexpr int kCalls[] = {1, 7, 32, 100, 256, 3, 64};

// Drums, then noise, then a full-scale square wave.
std::vector<float> channel(std::uint32_t seed)
{
    std::vector<float> x = testing::drumLike(kFrames, 2205, seed);
    const std::vector<float> n = testing::noise(kFrames, 0.5f, seed);
    for (int i = kFrames / 3; i < 2 * kFrames / 3; ++i) x[i] = n[i];
    for (int i = 2 * kFrames / 3; i < kFrames; ++i) x[i] = (i / 40) % 2 ? -1.0f : 1.0f;
    return x;
}

struct FilterCase {
    double rate;
    double highPass;  // Hz, 0 off
    double lowPass;
};

template <int Channels>
void setCorners(dsp::BasicDetectorFilter<Channels>& f, const FilterCase& c, double scale)
{
    if (c.highPass > 0) f.setHighPass(c.highPass * scale, c.rate);
    if (c.lowPass > 0) f.setLowPass(c.lowPass * scale, c.rate);
}

// In calls of kCalls' lengths; the corners a fifth lower from half way.
template <int Channels>
std::vector<float> filtered(const FilterCase& c, std::vector<float> x)
{
    dsp::BasicDetectorFilter<Channels> f;
    setCorners(f, c, 1.0);
    for (int done = 0, k = 0; done < kFrames; ++k) {
        if (done >= kFrames / 2) setCorners(f, c, 0.8);
        const int n = std::min(kCalls[k % std::size(kCalls)], kFrames - done);
        f.run(x.data() + Channels * done, x.data() + Channels * done, n);
        done += n;
    }
    return x;
}

std::vector<float> engineOutput(int channels, const engine::Stages& stages, std::vector<float> x)
{
    engine::GlidingEngine e(channels);
    e.prepareRate(44100);
    params::ParameterBlock all;
    std::copy(testing::kShapingBytes.begin(), testing::kShapingBytes.end(), all.bytes);
    e.setTargets(all);
    e.setStages(stages);
    for (int done = 0, k = 0; done < kFrames; ++k) {
        const int n = std::min(kCalls[k % std::size(kCalls)], kFrames - done);
        e.process(x.data() + channels * done, n);
        done += n;
    }
    return x;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT-FILE\n", argv[0]);
        return 2;
    }
    const std::vector<float> left = channel(3);
    const std::vector<float> stereo = testing::interleave(left, channel(5));
    std::vector<std::vector<float>> outputs;
    const FilterCase filters[] = {{44100, 80, 0},      {44100, 0, 5000},  {44100, 150, 4000},
                                  {384000, 30, 20000}, {8000, 2000, 500}, {7, 1, 3}};
    for (const FilterCase& c : filters) {
        outputs.push_back(filtered<1>(c, left));
        outputs.push_back(filtered<2>(c, stereo));
    }
    engine::Stages linked;
    linked.detectorHighPassHz = 120;
    linked.detectorLowPassHz = 6000;
    engine::Stages unlinked = linked;
    unlinked.stereoMode = engine::StereoMode::kUnlinked;
    engine::Stages midSide;
    midSide.stereoMode = engine::StereoMode::kMidSide;
    midSide.detectorLowPassHz = 3000;
    midSide.detectorListen = true;
    for (const engine::Stages& s : {linked, unlinked, midSide}) outputs.push_back(engineOutput(2, s, stereo));
    outputs.push_back(engineOutput(1, linked, left));

    std::FILE* f = std::fopen(argv[1], "wb");
    bool written = f != nullptr;
    for (const std::vector<float>& o : outputs)
        written = written && std::fwrite(o.data(), sizeof(float), o.size(), f) == o.size();
    if (f && std::fclose(f) != 0) written = false;
    if (!written) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
