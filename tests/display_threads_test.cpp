// The display ring between two threads, built under ThreadSanitizer: the
// audio thread plays and pushes while the editor's thread drains; every item
// arrives once, in order, as pushed, and no access races.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "testing/test_signals.h"
#include "tests/display_fixture.h"

namespace {

using namespace morvane;

TEST(SpscRing, EveryItemArrivesOnceAndInOrder)
{
    // Static storage lets the producer's lambda, which captures nothing, name the ring. With 64
    // slots for 200000 items, the ring must be reused many times over.
    static plugin::SpscRing<std::uint64_t, 64> ring;
    constexpr std::uint64_t kItems = 200000;
    std::thread producer([] {
        // A full ring refuses the push, so `i` moves on only after a success and the same number
        // is tried again; otherwise the sequence would have gaps.
        for (std::uint64_t i = 0; i < kItems;)
            if (ring.push(i)) ++i;
    });
    std::uint64_t expected = 0;
    std::uint64_t got[16];
    while (expected < kItems)
        for (std::size_t n = ring.pop(got, 16), i = 0; i < n; ++i) ASSERT_EQ(got[i], expected++);
    producer.join();
    EXPECT_EQ(ring.pop(got, 16), 0u);
}

TEST(DisplayTap, AnEditorDrainsWhileTheAudioThreadPlays)
{
    auto machine = std::make_unique<display_testing::TappedMachine>(44100, morvane::testing::kDefaultBytes);
    display_testing::Planar audio{morvane::testing::drumLike(44100), morvane::testing::noise(44100, 0.5f, 3)};
    std::atomic<bool> playing{true};
    std::thread audioThread([&] {
        // Each pass makes 689 whole calls of 64 frames (689 * 64 = 44096) and leaves the last 4
        // frames out. The calls work in place, so a later pass plays what the one before it put
        // out.
        for (int pass = 0; pass < 4; ++pass)
            for (std::size_t done = 0; done + 64 <= audio.left.size(); done += 64)
                machine->call(audio.left.data() + done, audio.right.data() + done, 64);
        // Set after the last call, so the draining loop runs for as long as points can still come.
        playing = false;
    });
    long drained = 0;
    plugin::DisplayPoint points[8];
    while (playing.load())
        for (std::size_t n = machine->ring().pop(points, 8), i = 0; i < n; ++i, ++drained) {
            ASSERT_GE(points[i].inputPeak, 0.0f);
            ASSERT_LE(points[i].gains.lowest, points[i].gains.highest);
        }
    audioThread.join();
    // Points pushed after the loop's last pop may still wait; this takes up to 8 of them.
    drained += long(machine->ring().pop(points, 8));
    EXPECT_GT(drained, 0);
}

}  // namespace
