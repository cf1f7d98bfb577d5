// WAV files for the real-host tests: a drum-like test signal to feed the
// hosts, and a bit-for-bit comparison of the samples two programs wrote
// (their headers may differ: libsndfile stamps a PEAK chunk with the time).
//
//   lv2_test_wav write PATH CHANNELS RATE FRAMES   32-bit float WAV
//   lv2_test_wav same PATH_A PATH_B                 exit 0 when every sample is identical
#include <sndfile.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "testing/test_signals.h"

namespace {

struct Audio {
    SF_INFO info{};
    std::vector<float> samples;  // interleaved
};

bool read(const char* path, Audio& audio)
{
    SNDFILE* file = sf_open(path, SFM_READ, &audio.info);
    if (!file) {
        std::fprintf(stderr, "lv2_test_wav: cannot read %s: %s\n", path, sf_strerror(nullptr));
        return false;
    }
    audio.samples.resize(std::size_t(audio.info.frames) * audio.info.channels);
    const sf_count_t got = sf_readf_float(file, audio.samples.data(), audio.info.frames);
    sf_close(file);
    return got == audio.info.frames;
}

int writeSignal(const char* path, int channels, int rate, int frames)
{
    // Each channel its own hits, so that a swapped or mixed channel shows.
    std::vector<float> x = morvane::testing::drumLike(frames);
    if (channels == 2) x = morvane::testing::interleave(x, morvane::testing::drumLike(frames, 7000, 3));
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = rate;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path, SFM_WRITE, &info);
    if (!file) {
        std::fprintf(stderr, "lv2_test_wav: cannot write %s: %s\n", path, sf_strerror(nullptr));
        return 1;
    }
    const bool ok = sf_writef_float(file, x.data(), frames) == frames;
    sf_close(file);
    return ok ? 0 : 1;
}

int compareSamples(const char* pathA, const char* pathB)
{
    Audio a, b;
    if (!read(pathA, a) || !read(pathB, b)) return 2;
    if (a.info.channels != b.info.channels || a.info.samplerate != b.info.samplerate ||
        a.info.frames != b.info.frames) {
        std::fprintf(stderr, "lv2_test_wav: %s is %d ch, %d Hz, %lld frames; %s is %d ch, %d Hz, %lld frames\n", pathA,
                     a.info.channels, a.info.samplerate, (long long)a.info.frames, pathB, b.info.channels,
                     b.info.samplerate, (long long)b.info.frames);
        return 1;
    }
    for (std::size_t i = 0; i < a.samples.size(); ++i)
        if (std::memcmp(&a.samples[i], &b.samples[i], sizeof(float)) != 0) {
            std::fprintf(stderr, "lv2_test_wav: first difference at frame %zu channel %zu: %.9g against %.9g\n",
                         i / a.info.channels, i % a.info.channels, a.samples[i], b.samples[i]);
            return 1;
        }
    std::printf("%lld frames of %d channels, identical\n", (long long)a.info.frames, a.info.channels);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 6 && std::string(argv[1]) == "write")
        return writeSignal(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
    if (argc == 4 && std::string(argv[1]) == "same") return compareSamples(argv[2], argv[3]);
    std::fprintf(stderr, "usage: lv2_test_wav write PATH CHANNELS RATE FRAMES | same PATH_A PATH_B\n");
    return 2;
}
