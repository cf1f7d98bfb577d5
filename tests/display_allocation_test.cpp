// The audio thread's side of the display never reaches the heap, while the
// editor's thread drains the points as they come and while nobody does.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "testing/counting_allocator.h"
#include "testing/test_signals.h"
#include "tests/display_fixture.h"

namespace {

using namespace morvane;

long allocationsPlaying(display_testing::TappedMachine& machine, display_testing::Planar& audio)
{
    // This thread's: the editor's may allocate as it likes.
    const long before = morvane::testing::threadAllocationCount();
    for (std::uint32_t callFrames : {1u, 64u, 256u, 3000u})
        for (std::size_t done = 0; done + callFrames <= audio.left.size(); done += callFrames)
            machine.call(audio.left.data() + done, audio.right.data() + done, callFrames);
    return morvane::testing::threadAllocationCount() - before;
}

TEST(DisplayAllocation, NoCallAllocatesWithOrWithoutADrainingEditor)
{
    auto machine = std::make_unique<display_testing::TappedMachine>(44100, morvane::testing::kDefaultBytes);
    display_testing::Planar audio{morvane::testing::drumLike(20000), morvane::testing::noise(20000, 0.5f, 3)};
    EXPECT_EQ(allocationsPlaying(*machine, audio), 0) << "no editor: the ring fills and drops";

    std::atomic<bool> playing{true};
    std::atomic<long> drained{0};
    std::thread editor([&] {
        plugin::DisplayPoint points[32];
        while (playing.load()) drained += long(machine->ring().pop(points, 32));
    });
    // Played until the editor has drained some of it, however late its
    // thread starts, so that the two ran side by side.
    long allocated = 0;
    do allocated += allocationsPlaying(*machine, audio);
    while (drained.load() == 0);
    playing = false;
    editor.join();
    EXPECT_EQ(allocated, 0) << "an editor draining";
    EXPECT_GT(drained.load(), 0);
}

}  // namespace
