// Real recorded drums for the tests: the hits of Debian's hydrogen-drumkits
// (scripts/setup installs it), mixed into a loop at 44.1 kHz, the rate of
// the kit's recordings.
#pragma once

#include <sndfile.h>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace morvane::testing {

using Channels = std::vector<std::vector<float>>;

inline const char* const kDrumKit = "/usr/share/hydrogen/data/drumkits/ColomboAcousticDrumkit/";
inline const char* const kKick = "bassdrum-4mics-br-stereo-normal3.flac";
inline const char* const kSnare = "snare-opaque-normal-mic-normal_shot2.flac";
inline const char* const kHat = "hihat-closed-1.flac";

// One hit's recording, two channels.
inline Channels drumHit(const std::string& name)
{
    const std::string path = kDrumKit + name;
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file || info.channels != 2 || info.samplerate != 44100)
        throw std::runtime_error(path +
                                 ": not the kit's stereo 44.1 kHz recording (scripts/setup installs "
                                 "hydrogen-drumkits)");
    std::vector<float> frames(std::size_t(info.frames) * 2);
    const sf_count_t got = sf_readf_float(file, frames.data(), info.frames);
    sf_close(file);
    Channels hit(2, std::vector<float>(std::size_t(got)));
    for (sf_count_t i = 0; i < got; ++i)
        for (int ch = 0; ch < 2; ++ch) hit[ch][i] = frames[2 * i + ch];
    return hit;
}

struct Hit {
    const char* name;
    std::size_t at;  // frame
};

// `frames` frames of the hits, each added in at its frame.
inline Channels drumLoop(std::size_t frames, const std::vector<Hit>& hits)
{
    Channels loop(2, std::vector<float>(frames, 0.0f));
    for (const Hit& h : hits) {
        const Channels hit = drumHit(h.name);
        for (int ch = 0; ch < 2; ++ch)
            for (std::size_t i = 0; i < hit[ch].size() && h.at + i < frames; ++i) loop[ch][h.at + i] += hit[ch][i];
    }
    return loop;
}

}  // namespace morvane::testing
