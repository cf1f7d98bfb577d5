// The processing calls as the host makes them, 256 frames each, timed in the
// 32-bit library's own build (SSE2, the host's process): the plain form
// against the machine's ProcessMonoBlock and ProcessStereoBlock, at the
// default bytes and with shaping on (Attack 110, Release 30), on a drum-like
// signal and on digital silence after a loud passage. Google Benchmark has
// no 32-bit Windows build here, so this program times batches of calls
// itself, the two forms in turn, and prints ns per frame and the speed-up.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/in_process_host.h"
#include "oracle/plain_shaper.h"
#include "testing/test_signals.h"

namespace {

using namespace morvane;

constexpr int kCallFrames = 256;
constexpr int kCallsPerBatch = 64;
constexpr int kBatches = 60;

struct Form {
    testing::PreparedCore prepared;
    host::InProcessHost machine{44100};
    bool plain;
    double nanoseconds = 0.0;

    Form(const std::uint8_t (&bytes)[params::kParameterCount], bool plain) : prepared(bytes), plain(plain)
    {
        machine.start(std::to_array(bytes));
    }

    void process(bool stereo, float* x, int frames)
    {
        dsp::ShaperCore& core = prepared.core;
        if (plain)
            stereo ? oracle::processStereo(core, x, frames) : oracle::processMono(core, x, frames);
        else
            machine.process(stereo ? 2 : 1, x, frames);
    }
};

std::vector<float> drums(bool stereo, int frames)
{
    const std::vector<float> left = testing::drumLike(frames);
    return stereo ? testing::interleave(left, testing::drumLike(frames, 8820, 3)) : left;
}

// Times one batch of calls of `form` over `input` from `at`, the input copied
// in untimed before each call.
void timeBatch(Form& form, bool stereo, const std::vector<float>& input, std::size_t at)
{
    const std::size_t width = stereo ? 2 : 1;
    std::vector<float> buffer(kCallFrames * width);
    for (int call = 0; call < kCallsPerBatch; ++call) {
        const std::size_t from = (at + std::size_t(call) * buffer.size()) % (input.size() - buffer.size());
        std::memcpy(buffer.data(), input.data() + from, buffer.size() * sizeof(float));
        const auto start = std::chrono::steady_clock::now();
        form.process(stereo, buffer.data(), kCallFrames);
        form.nanoseconds += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    }
}

void measure(const char* name, const std::uint8_t (&bytes)[params::kParameterCount], bool stereo, bool silence)
{
    Form plain(bytes, true);
    Form fast(bytes, false);
    const int frames = 44100 * 4;
    const std::vector<float> loud = drums(stereo, frames);
    const std::vector<float> input = silence ? std::vector<float>(loud.size(), 0.0f) : loud;
    if (silence) {
        // Ten seconds after a loud passage: its tail has died away.
        for (Form* form : {&plain, &fast}) {
            std::vector<float> x = loud;
            form->process(stereo, x.data(), frames);
            std::vector<float> quiet(loud.size(), 0.0f);
            for (int pass = 0; pass < 3; ++pass) form->process(stereo, quiet.data(), frames);
        }
    }
    for (int batch = 0; batch < kBatches; ++batch) {
        const std::size_t at = std::size_t(batch) * kCallsPerBatch * kCallFrames;
        timeBatch(plain, stereo, input, at);
        timeBatch(fast, stereo, input, at);
    }
    const double calledFrames = double(kBatches) * kCallsPerBatch * kCallFrames;
    std::printf("%-34s %-7s %10.2f %10.2f %8.2fx\n", name, stereo ? "stereo" : "mono", plain.nanoseconds / calledFrames,
                fast.nanoseconds / calledFrames, plain.nanoseconds / fast.nanoseconds);
}

}  // namespace

int main()
{
    std::printf("%-34s %-7s %10s %10s %9s\n", "32-bit library, 256 frames a call", "layout", "plain ns", "fast ns", "speed-up");
    for (bool stereo : {true, false}) {
        measure("defaults, drum-like", testing::kDefaultBytes, stereo, false);
        measure("shaping on, drum-like", testing::kShapingBytes, stereo, false);
        measure("defaults, silence", testing::kDefaultBytes, stereo, true);
        measure("shaping on, silence", testing::kShapingBytes, stereo, true);
    }
}
