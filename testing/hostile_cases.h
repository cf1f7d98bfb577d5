// Hostile rates, call sizes, inputs and parameter bytes, as tables. They are
// free of any test framework and of the machine's insides, so that every build
// of the machine (the native one here, the 32-bit library under a host's test)
// runs the same cases through hostile_harness.h.
#pragma once

#include <cstdint>
#include <limits>

#include "parameter_bytes.h"
#include "params/parameter_block.h"

namespace morvane::hostile {

using Bytes = params::ParameterBytes;

// Sample rates the host's timing record may hold: unusable ones, tiny ones,
// the usual ones, and ones where rate * 1000 or rate * 120 leaves 32 bits.
inline constexpr std::int32_t kRates[] = {
    0,     -44100, 1,      1234,   8000,   11025,  22050,   44100,   48000,
    88200, 96000,  176400, 192000, 384000, 768000, 2147483, 2147484, std::numeric_limits<std::int32_t>::max(),
};

// Counts of one processing call, in samples (mono) or frames (stereo).
inline constexpr std::int32_t kCallSizes[] = {0, 1, 17, 31, 32, 33, 64, 1536, 2027, 4096, 16384, 1000000, -1, -50000};
inline constexpr int kRandomCalls = 20;
inline constexpr int kRandomCallMax = 2048;

// What the machine must do with an input.
enum class Expect {
    kBounded,   // finite output within the gain ceiling
    kSettles,   // bounded, and once settled the gain is masterGain again
    kQuiet,     // bounded, and the output after the noise is exactly zero
    kNoNaN,     // never a NaN in the output
    kRecovers,  // from the block after the hostile frames on, what a freshly reset machine gives
};

// The hostile frames of the kRecovers cases start at a block boundary.
inline constexpr int kHostileFrom = 1024;

struct InputCase {
    const char* name;
    Expect expect;
    int frames;
    int hostileTo;  // kRecovers: the first frame after the hostile ones, a block boundary
    // One channel of the input; stereo runs it with two seeds, or, for
    // kRecovers, with clean noise in the other channel.
    void (*fill)(float* x, int frames, std::uint32_t seed);
};

extern const InputCase kInputCases[];
extern const int kInputCaseCount;

// Parameter byte sets the inputs and rates are run with.
struct ByteSet {
    const char* name;
    Bytes bytes;
    bool settlesIn2s;  // slow smoothers of 1 Hz or more: a steady input settles within 2 s
};

inline constexpr ByteSet kByteSets[] = {
    {"defaults", testing::kDefaultBytes, true},
    {"shaping", testing::kShapingBytes, true},
    {"most lift", {128, 0, 128, 128, 128, 0, 0, 128, 0, 128, 128}, false},
    {"most cut", {0, 0, 0, 0, 0, 128, 128, 0, 128, 0, 0}, false},
    {"beyond range", {254, 0, 254, 254, 254, 254, 254, 254, 254, 254, 254}, false},
};

// Number of random parameter sets, and of calls of 32 frames with a change
// before each.
inline constexpr int kRandomByteSets = 50;
inline constexpr int kChangingCalls = 256;

// Machines processed round-robin on one thread.
inline constexpr int kLoadMachines = 256;

}  // namespace morvane::hostile
