// Processing and parameter calls never reach the heap: every allocation made
// around the machine's calls is counted by the binary's own allocator.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <vector>

#include "testing/counting_allocator.h"
#include "testing/host_doubles.h"
#include "testing/test_signals.h"

namespace {

using namespace morvane;
using morvane::testing::callPosition;
using morvane::testing::HostWord;
using morvane::testing::RecordingHost;

// Compares the allocation count before and after a run of machine calls. This first test shows
// that the counter moves at all, without which the zero expected by the second would prove
// nothing. The second builds its buffers and parameter blocks beforehand, so that only the
// machine's calls fall between its two readings.
TEST(Allocation, TheCountingAllocatorSeesAllocations)
{
    const long before = morvane::testing::allocationCount();
    std::vector<int>* v = new std::vector<int>(100);
    void* raw = std::malloc(16);
    // The vector object, its elements and the malloc make three requests. The language lets a
    // compiler drop unused pairs, so the bound is lower.
    EXPECT_GE(morvane::testing::allocationCount() - before, 2);
    std::free(raw);
    delete v;
}

TEST(Allocation, NoProcessingOrParameterCallAllocates)
{
    RecordingHost hosted;
    hosted.setUp();
    std::vector<float> mono = morvane::testing::drumLike(3000);
    std::vector<float> stereo = morvane::testing::interleave(mono, morvane::testing::noise(3000, 0.5f, 3));
    const std::vector<params::ParameterBytes> blocks = {
        morvane::testing::kDefaultBytes,
        {0, 0, 110, 30, 0, 128, 0, 128, 0, 128, 128},
        {254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254},
        {255, 1, 255, 255, 255, 255, 255, 255, 255, 255, 255},
        {255, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255},
    };

    // Read after the last vector is built, or the test's own set-up would be counted.
    const long before = morvane::testing::allocationCount();
    for (std::int32_t rate : {44100, 48000, 192000, 0}) {
        hosted.timing.sampleRate = rate;
        callPosition<void>(hosted.machine, host::kPrepareRate, HostWord{0});
        for (const params::ParameterBytes& bytes : blocks) {
            std::copy(bytes.begin(), bytes.end(), hosted.shaper().parameters.bytes);
            callPosition<void>(hosted.machine, host::kApplyParameters);
            // Counts of 0 and -5 give nothing to process, and those early ways out must not
            // allocate either.
            for (std::int32_t mode : {3, 0, 1, 2, 7})
                for (std::int32_t count : {3000, 1, 0, -5}) {
                    callPosition<bool>(hosted.machine, host::kProcessMonoBlock, mono.data(), count, mode);
                    callPosition<bool>(hosted.machine, host::kProcessStereoBlock, stereo.data(), count, mode);
                }
        }
    }
    // The only expectation, placed after the loops: one inside them could add the test library's
    // own allocations.
    EXPECT_EQ(morvane::testing::allocationCount() - before, 0);
}

}  // namespace
