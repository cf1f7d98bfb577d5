// The state blob through a host's stream (plugin/state_stream.h): whole
// whatever the stream moves a call, a failing stream never taken for a
// whole state either way, and a blob the released plugin saved still read
// to its settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "plugin/settings_state.h"
#include "plugin/state_stream.h"

namespace {

using namespace morvane;

// What 0.9.0 saved for MasterGain 70, Bypass on, Attack 100, Release 30,
// TC1a 95, TC1r 0, TC2a 128, TC2r 64, Ra 3, Rr 110, Delay 40.
const std::vector<std::uint8_t> kReleasedBlob = {'K', 'V', 'M', '2', 1, 70, 1, 100, 30, 95, 0, 128, 64, 3, 110, 40};
constexpr params::ParameterBytes kReleasedSettings = {70, 1, 100, 30, 95, 0, 128, 64, 3, 110, 40};

constexpr std::size_t kNever = std::numeric_limits<std::size_t>::max();

// What a blob of another length than a state's is refused with.
const char* const kWrongLength = plugin::loadedState(nullptr, 0).refusal;

// A host's stream over bytes in memory: each call moves at most `piece`
// bytes, and at most `room` in all; a call fails once `failsAt` bytes have
// moved; one that `overclaims` says it moved a byte more than it did.
struct Stream {
    std::vector<std::uint8_t> bytes;  // what reads give, or writes gave
    std::size_t piece = kNever;
    std::size_t room = kNever;
    std::size_t failsAt = kNever;
    bool overclaims = false;
    std::size_t moved = 0;

    std::int64_t moveFrom(const std::uint8_t* from, std::size_t size)
    {
        if (moved >= failsAt) return -1;
        const std::size_t n = std::min({size, piece, room - moved});
        bytes.insert(bytes.end(), from, from + n);
        moved += n;
        return std::int64_t(n) + overclaims;
    }

    std::int64_t moveTo(std::uint8_t* to, std::size_t size)
    {
        if (moved >= failsAt) return -1;
        const std::size_t n = std::min({size, piece, bytes.size() - moved});
        std::copy_n(bytes.begin() + std::ptrdiff_t(moved), n, to);
        moved += n;
        return std::int64_t(n) + overclaims;
    }
};

bool write(Stream& s, const params::ParameterBytes& settings)
{
    return plugin::writeState(plugin::savedState(settings),
                              [&](const std::uint8_t* from, std::size_t size) { return s.moveFrom(from, size); });
}

plugin::LoadedState read(Stream& s)
{
    return plugin::readState([&](std::uint8_t* to, std::size_t size) { return s.moveTo(to, size); });
}

TEST(StateStream, WritesTheReleasedBlobWhateverEachWriteTakes)
{
    for (std::size_t piece = 1; piece <= plugin::kStateSize; ++piece) {
        SCOPED_TRACE(::testing::Message() << piece << " bytes a write");
        Stream s{.bytes = {}, .piece = piece};
        EXPECT_TRUE(write(s, kReleasedSettings));
        EXPECT_EQ(s.bytes, kReleasedBlob);
    }
}

TEST(StateStream, ReadsTheReleasedBlobWhateverEachReadGives)
{
    for (std::size_t piece = 1; piece <= plugin::kStateSize + 1; ++piece) {
        SCOPED_TRACE(::testing::Message() << piece << " bytes a read");
        Stream s{.bytes = kReleasedBlob, .piece = piece};
        const plugin::LoadedState loaded = read(s);
        ASSERT_TRUE(loaded.settings) << loaded.refusal;
        EXPECT_EQ(*loaded.settings, kReleasedSettings);
    }
}

// From version 2 on a state holds the program with the settings, and reads
// back to both; version 1 (0.9.0's) says nothing of the program. A program
// beyond the presets, or a blob of the other version's length, is no state.
TEST(StateStream, HoldsTheProgramWithTheSettingsFromVersionTwoOn)
{
    std::vector<std::uint8_t> withProgram = kReleasedBlob;
    withProgram[4] = 2;
    withProgram.push_back(3);
    for (std::size_t piece : {std::size_t(1), std::size_t(5), kNever}) {
        SCOPED_TRACE(::testing::Message() << piece << " bytes a move");
        Stream written{.bytes = {}, .piece = piece};
        EXPECT_TRUE(plugin::writeState(
            plugin::savedState(kReleasedSettings, 3),
            [&](const std::uint8_t* from, std::size_t size) { return written.moveFrom(from, size); }));
        EXPECT_EQ(written.bytes, withProgram);
        Stream s{.bytes = withProgram, .piece = piece};
        const plugin::LoadedState loaded = read(s);
        ASSERT_TRUE(loaded.settings) << loaded.refusal;
        EXPECT_EQ(*loaded.settings, kReleasedSettings);
        EXPECT_EQ(loaded.program, 3);
    }
    Stream released{.bytes = kReleasedBlob};
    EXPECT_EQ(read(released).program, std::nullopt);

    auto with = [&](std::size_t at, std::uint8_t byte) {
        std::vector<std::uint8_t> b = withProgram;
        b[at] = byte;
        return b;
    };
    std::vector<std::uint8_t> releasedWithAByteMore = kReleasedBlob;
    releasedWithAByteMore.push_back(0);
    const struct {
        const char* what;
        std::vector<std::uint8_t> blob;
    } refused[] = {
        {"a program beyond the presets", with(16, 4)},
        {"program 255", with(16, 255)},
        {"version 2 without a program", {withProgram.begin(), withProgram.end() - 1}},
        {"version 1 with a program", releasedWithAByteMore},
        {"version 3", with(4, 3)},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        const plugin::LoadedState loaded = plugin::loadedState(c.blob.data(), c.blob.size());
        EXPECT_FALSE(loaded.settings);
        EXPECT_FALSE(loaded.program);
        EXPECT_NE(loaded.refusal, nullptr);
    }
}

// A stream that ends, fails or says it took more than it was given has not
// taken the state.
TEST(StateStream, AWriteThatFallsShortFails)
{
    const struct {
        const char* what;
        Stream stream;
    } cases[] = {
        {"full from the start", {.bytes = {}, .room = 0}},
        {"full within the blob", {.bytes = {}, .piece = 4, .room = 9}},
        {"failing from the start", {.bytes = {}, .failsAt = 0}},
        {"failing within the blob", {.bytes = {}, .piece = 3, .failsAt = 6}},
        {"saying it took more than it was given", {.bytes = {}, .overclaims = true}},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(write(c.stream, kReleasedSettings));
    }
}

// Whatever a stream gives before it fails is no state; a stream that ends
// early or goes on past the blob holds one of the wrong length; no read asks
// beyond the byte that shows a longer blob.
TEST(StateStream, ReadsNoStateFromAStreamThatFailsOrIsNotOneBlob)
{
    std::vector<std::uint8_t> longer = kReleasedBlob;
    longer.resize(4096, 0);
    const struct {
        const char* what;
        Stream stream;
        const char* refusal;
    } cases[] = {
        {"failing from the start", {.bytes = kReleasedBlob, .failsAt = 0}, plugin::kUnreadableState},
        {"failing within the blob", {.bytes = kReleasedBlob, .piece = 5, .failsAt = 10}, plugin::kUnreadableState},
        {"failing once the blob is read", {.bytes = kReleasedBlob, .failsAt = 16}, plugin::kUnreadableState},
        {"saying it gave more than it had room for", {.bytes = longer, .overclaims = true}, plugin::kUnreadableState},
        {"empty", {}, kWrongLength},
        {"ending a byte early", {.bytes = {kReleasedBlob.begin(), kReleasedBlob.end() - 1}}, kWrongLength},
        {"going on past the blob", {.bytes = longer, .piece = 7}, kWrongLength},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.what);
        const plugin::LoadedState loaded = read(c.stream);
        EXPECT_FALSE(loaded.settings);
        EXPECT_STREQ(loaded.refusal, c.refusal);
        EXPECT_LE(c.stream.moved, plugin::kProgramStateSize + 1);
    }
}

}  // namespace
