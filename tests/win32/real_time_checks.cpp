// What a processing host needs of every call besides its result: no call
// but CreateMachine and Destroy reaches the C runtime's allocator, and once
// the input stops the output dies away to exact zeros without passing
// through subnormal numbers, which would cost time on every sample.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <vector>

#include "check_groups.h"
#include "checks.h"
#include "library_machine.h"
#include "test_signals.h"

namespace morvane::winhost {

namespace {

// Compares the library's allocation counter before and after a long run of calls. The first check
// needs the counter to rise for CreateMachine; without it, a counter that never moved would also
// pass the zero check at the end.
void checkNoAllocation(const LoadedLibrary& library)
{
    const long beforeCreate = LoadedLibrary::allocationCalls();
    LibraryMachine machine(library);
    CHECK(LoadedLibrary::allocationCalls() > beforeCreate) << "the counters see CreateMachine's allocation";

    std::vector<float> mono = testing::drumLike(3000);
    std::vector<float> stereo = testing::interleave(mono, testing::noise(3000, 0.5f, 3));
    const hostile::Bytes blocks[] = {
        testing::kDefaultBytes,
        {0, 0, 110, 30, 0, 128, 0, 128, 0, 128, 128},
        {254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254},
        {255, 1, 255, 255, 255, 255, 255, 255, 255, 255, 255},
        {255, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255},
    };
    // Read only once the machine exists, so CreateMachine's own allocation stays out of the
    // difference.
    const long before = LoadedLibrary::allocationCalls();
    for (std::int32_t rate : {44100, 48000, 192000, 0}) {
        machine.setRate(rate);
        machine.prepareRate();
        for (const hostile::Bytes& bytes : blocks) {
            machine.applyParameters(bytes);
            // Modes 0 to 3 plus 7, which lies outside them, and counts that include an empty and a
            // negative block. Counts are frames: 3000 covers all 6000 floats of the interleaved
            // stereo buffer. Each byte set gets 5 * 4 * 2 = 40 calls at each rate.
            for (std::int32_t mode : {3, 0, 1, 2, 7})
                for (std::int32_t count : {3000, 1, 0, -5}) {
                    machine.process(false, mono.data(), count, mode);
                    machine.process(true, stereo.data(), count, mode);
                }
            // Runs one past each end of the parameter range, so the refusals are held to the same
            // rule as the real texts.
            for (std::int32_t param = -1; param <= testing::kExpectedParameterCount; ++param)
                machine.valueText(param, 64);
        }
    }
    CHECK_EQ(LoadedLibrary::allocationCalls() - before, 0)
        << "allocation calls from rates, parameters, processing and value texts";
    const std::string fault = machine.innerFault();
    CHECK(fault.empty()) << fault;
}

// Zero needs its own test because its magnitude is below FLT_MIN too. A NaN fails the second
// comparison and so does not count as subnormal.
bool subnormal(float v) { return v != 0.0f && std::fabs(v) < FLT_MIN; }

void checkSilenceDiesAway(const LoadedLibrary& library, const hostile::Bytes& bytes, bool stereo)
{
    constexpr int kRate = 44100;
    LibraryMachine machine(library);
    machine.setRate(kRate);
    machine.prepareRate();
    machine.applyParameters(bytes);
    const int width = stereo ? 2 : 1;
    std::vector<float> loud = testing::noise(kRate * width, 1.0f, 21);
    machine.process(stereo, loud.data(), kRate, 3);

    std::vector<float> silence(std::size_t(10 * kRate) * width, 0.0f);
    constexpr int kCall = 4096;
    // Processing overwrites the buffer, so it ends up holding the output. 441000 frames in steps
    // of 4096 make 107 full calls and a last one of 2728; std::min keeps that one inside the
    // buffer.
    for (int done = 0; done < 10 * kRate; done += kCall)
        machine.process(stereo, silence.data() + std::size_t(done) * width, std::min(kCall, 10 * kRate - done), 3);
    const char* layout = stereo ? "stereo" : "mono";
    CHECK(std::none_of(silence.begin(), silence.end(), subnormal)) << layout << ": a subnormal output";
    // The window is 4096 frames long, so it takes in the short last call and the 1368 frames
    // before it. signbit is needed because -0.0f == 0.0f is true.
    CHECK(std::all_of(silence.end() - kCall * width, silence.end(),
                      [](float v) { return v == 0.0f && !std::signbit(v); }))
        << layout << ": the last call after ten seconds of silence is not all +0";
}

}  // namespace

void checkRealTime(const GroupContext& c)
{
    CHECK(c.library.allocationsCounted()) << "the library imports malloc and free from msvcrt";
    // With nothing counted, a difference of zero would prove nothing, so the group stops here.
    if (!c.library.allocationsCounted()) return;
    checkNoAllocation(c.library);
    for (const hostile::ByteSet* set : {&hostile::kByteSets[0], &hostile::kByteSets[1]})
        for (bool stereo : {false, true}) checkSilenceDiesAway(c.library, set->bytes, stereo);
}

}  // namespace morvane::winhost
