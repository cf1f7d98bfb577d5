// Releasing a machine's memory, watched through the test binary's own
// allocation functions. Kept apart from the other suites so that tools that
// bring their own allocator (valgrind, sanitizers) can run those unchanged.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <vector>

#include "host_doubles.h"

namespace {
void* watched = nullptr;
bool watchedReleased = false;
long liveAllocations = 0;
}  // namespace

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n, const std::nothrow_t&) noexcept
{
    void* p = std::malloc(n ? n : 1);
    if (p) ++liveAllocations;
    return p;
}
void* operator new(std::size_t n)
{
    if (void* p = operator new(n, std::nothrow)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept
{
    if (!p) return;
    if (p == watched) watchedReleased = true;
    --liveAllocations;
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

using namespace morvane;
using morvane::testing::callPosition;
using morvane::testing::HostCall;
using morvane::testing::HostedMachine;

TEST(MachineObject, DestroyEndsTheLayerAndReleasesTheMemoryOnlyWithBitZero)
{
    for (std::int32_t flags : {0, 1, 3, 2}) {
        HostedMachine h;
        h.setUp();
        h.log.clear();
        host::MachineBase* machine = h.machine;
        h.machine = nullptr;
        watched = machine;
        watchedReleased = false;
        host::MachineBase* returned = callPosition<host::MachineBase*>(machine, host::kDestroy, flags);
        watched = nullptr;
        EXPECT_EQ(returned, machine) << flags;
        EXPECT_EQ(h.log, (std::vector<HostCall>{{0, {1}}})) << flags;
        EXPECT_EQ(watchedReleased, (flags & 1) != 0) << flags;
        if (!(flags & 1)) ::operator delete(machine);
    }
}

TEST(MachineObject, ThousandLivesLeaveNothingAllocated)
{
    const long before = liveAllocations;
    for (int cycle = 0; cycle < 1000; ++cycle) {
        HostedMachine h;
        h.setUp();
        callPosition<void>(h.machine, host::kPrepareRate, morvane::host::HostWord{0});
        float frames[64] = {0.5f, -0.25f};
        callPosition<bool>(h.machine, host::kProcessStereoBlock, frames, std::int32_t{32}, std::int32_t{3});
    }  // each ends through position 0 with bit 0 set
    EXPECT_EQ(liveAllocations, before);
}

}  // namespace
