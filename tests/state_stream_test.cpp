// The state blob through a host's stream (plugin/state_stream.h): whole
// whatever the stream moves a call, a failing stream never taken for a
// whole state either way, and a blob the released plugin saved still read
// to its settings, with the plugins' own controls at their defaults.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <vector>

#include "params/parameter_values.h"
#include "plugin/presets.h"
#include "plugin/settings_state.h"
#include "plugin/state_stream.h"

namespace {

using namespace morvane;

// What 0.9.0 saved for MasterGain 70, Bypass on, Attack 100, Release 30,
// TC1a 95, TC1r 0, TC2a 128, TC2r 64, Ra 3, Rr 110, Delay 40.
const std::vector<std::uint8_t> kReleasedBlob = {'K', 'V', 'M', '2', 1, 70, 1, 100, 30, 95, 0, 128, 64, 3, 110, 40};
constexpr params::ParameterBytes kReleasedBytes = {70, 1, 100, 30, 95, 0, 128, 64, 3, 110, 40};
const plugin::PluginBytes kReleasedPluginBytes = [] {
    plugin::PluginBytes settings = plugin::defaultBytes();
    std::copy(kReleasedBytes.begin(), kReleasedBytes.end(), settings.begin());
    return settings;
}();
const plugin::PluginSettings kReleasedSettings = plugin::settingsOf(kReleasedPluginBytes);
// The released settings with every control the plugins alone have moved off
// its default.
const plugin::PluginSettings kEverySetting = [] {
    plugin::PluginBytes settings = kReleasedPluginBytes;
    for (int i = params::kParameterCount; i < plugin::kPluginParameterCount; ++i)
        settings[i] += settings[i] < plugin::pluginParameter(i).facts.maximum ? 1 : -1;
    return plugin::settingsOf(settings);
}();

// A version 3 blob: the program byte, the count and the values.
std::vector<std::uint8_t> valuesBlob(std::uint8_t program, const std::vector<float>& values)
{
    std::vector<std::uint8_t> blob = {'K', 'V', 'M', '2', 3, program, std::uint8_t(values.size())};
    for (float v : values)
        for (int i = 0; i < 4; ++i) blob.push_back(std::uint8_t(std::bit_cast<std::uint32_t>(v) >> (8 * i)));
    return blob;
}
std::vector<float> valuesOf(const plugin::PluginSettings& settings)
{
    std::vector<float> values;
    for (int i = 0; i < plugin::kPluginParameterCount; ++i) values.push_back(settings[i]);
    return values;
}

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

bool write(Stream& s, const plugin::PluginSettings& settings, std::optional<int> program = std::nullopt)
{
    return plugin::writeState(plugin::savedState(settings, program),
                              [&](const std::uint8_t* from, std::size_t size) { return s.moveFrom(from, size); });
}

plugin::LoadedState read(Stream& s)
{
    return plugin::readState([&](std::uint8_t* to, std::size_t size) { return s.moveTo(to, size); });
}

// Version 3: every parameter's value as a little-endian float, in the
// table's order, behind the program (0xFF for none) and their count; read
// back whole whatever the stream moves a call.
TEST(StateStream, WritesEveryValueWhateverEachWriteTakes)
{
    for (const std::optional<int> program : {std::optional<int>(), std::optional<int>(3)}) {
        const std::vector<std::uint8_t> expected =
            valuesBlob(program ? std::uint8_t(*program) : 0xFF, valuesOf(kEverySetting));
        ASSERT_EQ(expected.size(), plugin::kValuesStateSize);
        for (std::size_t piece = 1; piece <= plugin::kValuesStateSize + 1; piece += 6) {
            SCOPED_TRACE(::testing::Message() << piece << " bytes a move, program " << program.value_or(-1));
            Stream s{.bytes = {}, .piece = piece};
            EXPECT_TRUE(write(s, kEverySetting, program));
            EXPECT_EQ(s.bytes, expected);
            s.moved = 0;
            const plugin::LoadedState loaded = read(s);
            ASSERT_TRUE(loaded.settings) << loaded.refusal;
            EXPECT_EQ(*loaded.settings, kEverySetting);
            EXPECT_EQ(loaded.program, program);
        }
    }
}

// A version 3 state holds at least the machine's parameters; one a state
// does not hold (a parameter added after it was saved) loads as its default.
// A value off its parameter's steps (but Master Gain's, which takes any),
// beyond its range or not finite, more values than there are parameters, or
// a length that is not the count's, is no state.
TEST(StateStream, ReadsVersionThreeValuesOnTheirParametersSteps)
{
    const std::vector<float> every = valuesOf(kEverySetting);
    const std::vector<float> machines(every.begin(), every.begin() + params::kParameterCount);
    const plugin::LoadedState shorter = plugin::loadedState(valuesBlob(0xFF, machines).data(), 7 + 4 * machines.size());
    ASSERT_TRUE(shorter.settings) << shorter.refusal;
    EXPECT_EQ(*shorter.settings, kReleasedSettings);

    std::vector<float> between = every;
    between[params::kMasterGain] = 61.333f;
    const std::vector<std::uint8_t> betweenBlob = valuesBlob(0xFF, between);
    EXPECT_TRUE(plugin::loadedState(betweenBlob.data(), betweenBlob.size()).settings);

    auto with = [&](int param, float value) {
        std::vector<float> v = every;
        v[std::size_t(param)] = value;
        return valuesBlob(0xFF, v);
    };
    std::vector<std::uint8_t> cut = valuesBlob(0xFF, every);
    cut.pop_back();
    std::vector<float> tooMany = every;
    tooMany.push_back(0);
    const struct {
        const char* what;
        std::vector<std::uint8_t> blob;
    } refused[] = {
        {"Attack between its steps", with(params::kAttack, 64.5f)},
        {"Mix beyond its range", with(plugin::kMix, 101)},
        {"Master Gain below its range", with(params::kMasterGain, -0.5f)},
        {"a value that is no number", with(plugin::kStereoMode, std::numeric_limits<float>::quiet_NaN())},
        {"an infinite value", with(plugin::kCeilingLevel, std::numeric_limits<float>::infinity())},
        {"fewer values than the machine's", valuesBlob(0xFF, {machines.begin(), machines.end() - 1})},
        {"more values than parameters", valuesBlob(0xFF, tooMany)},
        {"a byte short of its count", cut},
        {"a program beyond the presets", valuesBlob(std::uint8_t(std::size(plugin::kPresets)), every)},
        {"no count", {'K', 'V', 'M', '2', 3, 0xFF}},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        const plugin::LoadedState loaded = plugin::loadedState(c.blob.data(), c.blob.size());
        EXPECT_FALSE(loaded.settings);
        EXPECT_NE(loaded.refusal, nullptr);
    }
}

// Master Gain's value goes into version 3 as it is, between its steps too,
// and comes back bit for bit: -1.0 dB stays -1.0 dB.
TEST(StateStream, KeepsMasterGainsValueBetweenItsSteps)
{
    for (double db : {-1.0, 0.1, -23.9, -1.125, -24.0, 24.0}) {
        SCOPED_TRACE(::testing::Message() << db << " dB");
        const float value = float(params::kMasterGainUnity + db / params::kMasterGainStepDb);
        plugin::PluginSettings settings = kEverySetting;
        settings.set(params::kMasterGain, value);
        ASSERT_EQ(settings[params::kMasterGain], value);
        const plugin::StateBlob blob = plugin::savedState(settings);
        std::vector<float> values = valuesOf(kEverySetting);
        values[params::kMasterGain] = value;
        EXPECT_EQ(std::vector<std::uint8_t>(blob.begin(), blob.end()), valuesBlob(0xFF, values));
        const plugin::LoadedState loaded = plugin::loadedState(blob.data(), blob.size());
        ASSERT_TRUE(loaded.settings) << loaded.refusal;
        EXPECT_EQ(*loaded.settings, settings);
        EXPECT_EQ((*loaded.settings)[params::kMasterGain], value);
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

// Version 2 holds the program with the machine's settings, and reads back to
// both; version 1 (0.9.0's) says nothing of the program. A program beyond
// the presets, or a blob of the other version's length, is no state.
TEST(StateStream, ReadsTheProgramWithTheSettingsOfVersionTwo)
{
    std::vector<std::uint8_t> withProgram = kReleasedBlob;
    withProgram[4] = 2;
    withProgram.push_back(3);
    for (std::size_t piece : {std::size_t(1), std::size_t(5), kNever}) {
        SCOPED_TRACE(::testing::Message() << piece << " bytes a move");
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
        {"a program beyond the presets", with(16, std::uint8_t(std::size(plugin::kPresets)))},
        {"program 255", with(16, 255)},
        {"version 2 without a program", {withProgram.begin(), withProgram.end() - 1}},
        {"version 1 with a program", releasedWithAByteMore},
        {"version 4", with(4, 4)},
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
        EXPECT_LE(c.stream.moved, plugin::kLongestStateSize + 1);
    }
}

}  // namespace
