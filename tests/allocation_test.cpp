// Processing and parameter calls never reach the heap: this binary replaces
// operator new and (with glibc) malloc, calloc and realloc, and counts every
// allocation made around the machine's calls. Kept apart from the other
// suites, since it replaces the allocator for the whole process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <vector>

#include "host_doubles.h"
#include "test_signals.h"

namespace {
long allocations = 0;
}  // namespace

#ifdef __GLIBC__
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void __libc_free(void*);

void* malloc(std::size_t n)
{
    ++allocations;
    return __libc_malloc(n);
}
void* calloc(std::size_t n, std::size_t size)
{
    ++allocations;
    return __libc_calloc(n, size);
}
void* realloc(void* p, std::size_t n)
{
    ++allocations;
    return __libc_realloc(p, n);
}
void free(void* p) { __libc_free(p); }
}
#define MORVANE_RAW_ALLOC(n) __libc_malloc(n)
#define MORVANE_RAW_FREE(p) __libc_free(p)
#else
#define MORVANE_RAW_ALLOC(n) std::malloc(n)
#define MORVANE_RAW_FREE(p) std::free(p)
#endif

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n)
{
    ++allocations;
    if (void* p = MORVANE_RAW_ALLOC(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept
{
    ++allocations;
    return MORVANE_RAW_ALLOC(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t& tag) noexcept { return operator new(n, tag); }
void operator delete(void* p) noexcept { MORVANE_RAW_FREE(p); }
void operator delete[](void* p) noexcept { MORVANE_RAW_FREE(p); }
void operator delete(void* p, std::size_t) noexcept { MORVANE_RAW_FREE(p); }
void operator delete[](void* p, std::size_t) noexcept { MORVANE_RAW_FREE(p); }

namespace {

using namespace morvane;
using morvane::testing::callPosition;
using morvane::testing::HostedMachine;
using morvane::testing::HostWord;

TEST(Allocation, TheCountingAllocatorSeesAllocations)
{
    const long before = allocations;
    std::vector<int>* v = new std::vector<int>(100);
    void* raw = std::malloc(16);
    EXPECT_GE(allocations - before, 2);
    std::free(raw);
    delete v;
}

TEST(Allocation, NoProcessingOrParameterCallAllocates)
{
    HostedMachine hosted;
    hosted.setUp();
    std::vector<float> mono = morvane::testing::drumLike(3000);
    std::vector<float> stereo = morvane::testing::interleave(mono, morvane::testing::noise(3000, 0.5f, 3));
    const std::vector<std::vector<std::uint8_t>> blocks = {
        {64, 0, 64, 64, 86, 120, 83, 64, 56, 99, 27},
        {0, 0, 110, 30, 0, 128, 0, 128, 0, 128, 128},
        {254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254},
        {255, 1, 255, 255, 255, 255, 255, 255, 255, 255, 255},
        {255, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255},
    };

    const long before = allocations;
    for (std::int32_t rate : {44100, 48000, 192000, 0}) {
        hosted.timing.sampleRate = rate;
        callPosition<void>(hosted.machine, host::kPrepareRate, HostWord{0});
        for (const std::vector<std::uint8_t>& bytes : blocks) {
            std::copy(bytes.begin(), bytes.end(), hosted.shaper().parameters.bytes);
            callPosition<void>(hosted.machine, host::kApplyParameters);
            for (std::int32_t mode : {3, 0, 1, 2, 7})
                for (std::int32_t count : {3000, 1, 0, -5}) {
                    callPosition<bool>(hosted.machine, host::kProcessMonoBlock, mono.data(), count, mode);
                    callPosition<bool>(hosted.machine, host::kProcessStereoBlock, stereo.data(), count, mode);
                }
        }
    }
    EXPECT_EQ(allocations - before, 0);
}

}  // namespace
