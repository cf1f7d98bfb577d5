// Releasing a machine's memory, watched through the binary's own allocator.
#include <gtest/gtest.h>

#include <vector>

#include "host/process_mode.h"
#include "testing/counting_allocator.h"
#include "testing/host_doubles.h"

namespace {

using namespace morvane;
using morvane::testing::callPosition;
using morvane::testing::HostCall;
using morvane::testing::RecordingHost;

TEST(MachineObject, DestroyEndsTheLayerAndReleasesTheMemoryOnlyWithBitZero)
{
    // Only bit zero may decide about the memory: 3 has it set and must release, while 2 has other
    // bits but not this one and must keep the memory.
    for (std::int32_t flags : {0, 1, 3, 2}) {
        RecordingHost h;
        h.setUp();
        h.log.clear();
        host::MachineBase* machine = h.machine;
        // Takes the machine away from the host double, which would otherwise destroy it a second
        // time at the end of the pass.
        h.machine = nullptr;
        morvane::testing::watchRelease(machine);
        host::MachineBase* returned = callPosition<host::MachineBase*>(machine, host::kDestroy, flags);
        const bool released = morvane::testing::watchedReleased();
        morvane::testing::watchRelease(nullptr);
        EXPECT_EQ(returned, machine) << flags;
        // The layer gets the same closing call, entry 0 with argument 1, whatever the flags were.
        EXPECT_EQ(h.log, (std::vector<HostCall>{{0, {1}}})) << flags;
        EXPECT_EQ(released, (flags & 1) != 0) << flags;
        // With bit zero clear the storage still belongs to the caller, so the test frees it,
        // without running a destructor again.
        if (!(flags & 1)) ::operator delete(machine);
    }
}

TEST(MachineObject, ThousandLivesLeaveNothingAllocated)
{
    // Taken before the first host exists and compared after the last one has gone out of scope, so
    // one block lost per life would leave a difference of 1000.
    const long before = morvane::testing::liveAllocations();
    for (int cycle = 0; cycle < 1000; ++cycle) {
        RecordingHost h;
        h.setUp();
        callPosition<void>(h.machine, host::kPrepareRate, morvane::host::HostWord{0});
        float frames[64] = {0.5f, -0.25f};
        callPosition<bool>(h.machine, host::kProcessStereoBlock, frames, std::int32_t{32},
                           std::int32_t{host::kModeProcess});
    }  // each ends through position 0 with bit 0 set
    EXPECT_EQ(morvane::testing::liveAllocations(), before);
}

}  // namespace
