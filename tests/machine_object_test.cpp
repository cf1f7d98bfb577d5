/*
 * Calls the machine object and its secondary interface by position number, as a host does, and
 * checks what reaches the layer beneath, what comes back and what stays silent. RecordingHost owns
 * the pieces: a machine, a layer and a log into which the layer writes the calls it receives.
 * setUp attaches that layer and itself leaves entries in the log, so tests that count later calls
 * clear the log first. Tests that destroy the machine take its pointer out of the host beforehand.
 * The later tests run the same bytes and audio through the core directly and expect identical
 * bits.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/about_box.h"
#include "host/machine_info.h"
#include "host/machine_object.h"
#include "host/process_mode.h"
#include "params/value_text.h"
#include "testing/bit_compare.h"
#include "testing/host_doubles.h"
#include "testing/test_signals.h"

namespace {

using namespace morvane;
using morvane::testing::callPosition;
using morvane::testing::HostCall;
using morvane::testing::HostWord;
using morvane::testing::RecordingHost;

TEST(MachineObject, ConstructionLeavesTheLayerAbsentAndPointsAtItsParameterBlock)
{
    RecordingHost h;
    ASSERT_NE(h.machine, nullptr);
    auto* header = reinterpret_cast<unsigned char*>(h.machine);
    params::ParameterBlock* block;
    // The block pointer has to sit exactly one pointer's width into the object, so a field placed
    // ahead of it fails here.
    std::memcpy(&block, header + sizeof(void*), sizeof block);  // the host reads the second field
    EXPECT_EQ(block, &h.shaper().parameters);
    EXPECT_EQ(h.shaper().layer, nullptr);
    EXPECT_EQ(h.secondary()->layer, nullptr);
    EXPECT_EQ(h.shaper().engine.controls.bypass, 0);
}

TEST(MachineObject, SetupAttachesTheLayerRegistersTheSecondaryInterfaceAndPassesItsArgumentOn)
{
    RecordingHost h;
    h.setUp(0x5e7u);
    host::SecondaryInterface* secondary = h.secondary();
    // The log is compared whole, so the order counts as much as the content: entry 116 with two -1
    // words, then 129 with the secondary's address as a word, then 8 with the argument given to
    // setUp.
    const std::vector<HostCall> expected = {
        {116, {-1, -1}},
        {129, {reinterpret_cast<HostWord>(secondary)}},
        {8, {0x5e7}},
    };
    EXPECT_EQ(h.log, expected);
    EXPECT_EQ(h.shaper().layer, &h.layer);
    EXPECT_EQ(secondary->layer, &h.layer);
    EXPECT_EQ(h.layer.machine, h.machine);
    // The interface registered is the shaper's own member and not a separate object, hence the
    // comparison of plain addresses.
    EXPECT_EQ(static_cast<void*>(secondary), static_cast<void*>(&h.shaper().secondary));
}

// One forwarding position: where it is called, with how many arguments, and
// which layer entry must receive them.
struct Forwarding {
    // True calls the secondary interface, false the machine itself; both number their positions
    // from 0, so a position means nothing without this.
    bool secondary;
    int position;
    int arguments;
    int layerEntry;
    bool returnsWord;  // else a bool, or nothing when the entry gives nothing
    bool returnsBool;
};

// The return type and the argument count are fixed at compile time in callPosition, so a row of
// the table has to be turned into one of these written-out calls. A row with a new combination
// needs a branch here: bool rows take three or four arguments, rows without a result one, word
// rows one to three.
HostWord callWithArguments(void* object, const Forwarding& f, const std::vector<HostWord>& a)
{
    if (f.returnsBool) {
        return f.arguments == 3 ? callPosition<bool>(object, f.position, a[0], a[1], a[2])
                                : callPosition<bool>(object, f.position, a[0], a[1], a[2], a[3]);
    }
    // The comma runs the call, which gives nothing, and then supplies 0 as the result.
    if (!f.returnsWord) return callPosition<void>(object, f.position, a[0]), 0;
    switch (f.arguments) {
    case 1: return callPosition<HostWord>(object, f.position, a[0]);
    case 2: return callPosition<HostWord>(object, f.position, a[0], a[1]);
    default: return callPosition<HostWord>(object, f.position, a[0], a[1], a[2]);
    }
}

TEST(MachineObject, ForwardingPositionsPassArgumentsAndResultsThroughTheLayer)
{
    // The first row reads: position 3 of the machine takes three arguments, must arrive at layer
    // entry 6 with the same three, and gives back a bool. The last: position 8 of the secondary
    // takes two, arrives at entry 4 and gives back a word.
    const Forwarding cases[] = {
        {false, 3, 3, 6, false, true}, {false, 4, 4, 7, false, true}, {false, 6, 1, 9, false, false},
        {true, 3, 2, 1, true, false},  {true, 4, 1, 2, true, false},  {true, 5, 2, 3, true, false},
        {true, 6, 3, 5, true, false},  {true, 8, 2, 4, true, false},
    };
    for (const Forwarding& f : cases) {
        // Both truth values are tried, and the word result changes with them, so a position that
        // gives a fixed answer fails one of the two rounds.
        for (bool truth : {false, true}) {
            RecordingHost h;
            h.setUp();
            h.log.clear();
            h.layer.result = truth ? -123456 : 98765;
            h.layer.boolResult = truth;
            // A negative, a value wider than 16 bits and a large negative make narrowing, a lost
            // sign or swapped arguments visible.
            const std::vector<HostWord> args = {-7, 0x10002, 3, HostWord(-2000000000)};
            void* object = f.secondary ? static_cast<void*>(h.secondary()) : h.machine;
            const HostWord got = callWithArguments(object, f, args);
            const std::string name = std::string(f.secondary ? "secondary " : "primary ") + std::to_string(f.position);
            ASSERT_EQ(h.log.size(), 1u) << name;
            // The layer must see just the arguments the position takes, so the expected list is
            // cut to the first f.arguments values.
            EXPECT_EQ(h.log[0], (HostCall{f.layerEntry, {args.begin(), args.begin() + f.arguments}})) << name;
            if (f.returnsBool) {
                EXPECT_EQ(got != 0, truth) << name;
            }
            if (f.returnsWord) {
                EXPECT_EQ(got, h.layer.result) << name;
            }
        }
    }
}

TEST(MachineObject, SecondaryForwardsThroughItsOwnLayer)
{
    RecordingHost h;
    h.setUp();
    std::vector<HostCall> otherLog;
    morvane::testing::RecordingLayer other{otherLog};
    // The machine keeps h.layer while its secondary now points elsewhere. An entry in h.log would
    // mean that the secondary went through the machine's pointer and not its own.
    h.secondary()->layer = &other;
    h.log.clear();
    callPosition<HostWord>(h.secondary(), 4, HostWord{5});
    EXPECT_TRUE(h.log.empty());
    EXPECT_EQ(otherLog, (std::vector<HostCall>{{2, {5}}}));
}

// Results alone would not show a stray call, so the log is emptied after setup and must still be
// empty at the end.
TEST(MachineObject, NeutralPositionsDoNothingAndGiveTheirFixedResults)
{
    RecordingHost h;
    h.setUp();
    h.log.clear();
    void* m = h.machine;
    void* s = h.secondary();
    const HostWord a = 11, b = 22, c = 33;
    callPosition<void>(m, 5);
    callPosition<void>(m, 7);
    callPosition<void>(m, 9, a);
    callPosition<void>(m, 10, a);
    EXPECT_FALSE(callPosition<bool>(m, 11, a));
    callPosition<void>(m, 12, a, b, c);
    callPosition<void>(m, 13, a);
    EXPECT_EQ(callPosition<std::int32_t>(m, 15), 0);
    EXPECT_FALSE(callPosition<bool>(m, 16, a, b, c));
    callPosition<void>(m, 17);
    // The one fixed result in this test that is neither zero nor false.
    EXPECT_EQ(callPosition<std::int32_t>(m, 18, a), -1);
    callPosition<void>(m, 20, a);
    callPosition<void>(m, 24, a);
    EXPECT_EQ(callPosition<std::int32_t>(s, 0, a), 0);
    EXPECT_FALSE(callPosition<bool>(s, 1, a));
    callPosition<void>(s, 2, a, b);
    callPosition<void>(s, 7, a, b, c);
    EXPECT_FALSE(callPosition<bool>(s, 9, a, b, c));
    // Running up to kSecondaryPositions brings positions added at the end into the check without a
    // change here.
    for (int position = 10; position < host::kSecondaryPositions; ++position) callPosition<void>(s, position);
    EXPECT_TRUE(h.log.empty());
}

// The bare base class: every position neutral, the forwarding ones included.
class BareMachine final : public host::MachineBase {
public:
    BareMachine() : MachineBase(nullptr) {}
};

TEST(MachineObject, TheBaseClassIsNeutralAtEveryPosition)
{
    BareMachine bare;
    callPosition<void>(&bare, 1, HostWord{1});
    callPosition<void>(&bare, 2);
    // Positions 3, 4 and 6 forward to the layer in the full machine; the base has to answer them
    // with no layer at all.
    EXPECT_FALSE(callPosition<bool>(&bare, 3, HostWord{1}, HostWord{2}, HostWord{3}));
    EXPECT_FALSE(callPosition<bool>(&bare, 4, HostWord{1}, HostWord{2}, HostWord{3}, HostWord{4}));
    callPosition<void>(&bare, 6, HostWord{1});
    callPosition<void>(&bare, 8, std::int32_t{0});
    EXPECT_EQ(callPosition<const char*>(&bare, 14, std::int32_t{4}, std::int32_t{86}), nullptr);
    // Bit zero of the argument is clear, so the memory is not freed. That matters because bare
    // lives on the stack.
    EXPECT_EQ(callPosition<host::MachineBase*>(&bare, 0, std::int32_t{0}), &bare);
}

TEST(MachineObject, DestroyBeforeSetupEndsNoLayer)
{
    RecordingHost h;
    host::MachineBase* machine = h.machine;
    // The host gives up its pointer first, so it cannot use a machine that is gone after the next
    // call.
    h.machine = nullptr;
    // Bit zero set frees the object as well. The returned address is compared but must not be
    // followed.
    EXPECT_EQ(callPosition<host::MachineBase*>(machine, host::kDestroy, std::int32_t{1}), machine);
    EXPECT_TRUE(h.log.empty());
}

TEST(MachineObject, DestroyWithoutBitZeroEndsTheLayerOnlyOnce)
{
    RecordingHost h;
    h.setUp();
    h.log.clear();
    host::MachineBase* machine = h.machine;
    h.machine = nullptr;
    // With bit zero clear the layer is ended but the memory stays, which is what makes the second
    // call on the same pointer valid. That one frees the machine and must find no layer left to
    // end, so the log holds a single entry 0.
    callPosition<host::MachineBase*>(machine, host::kDestroy, std::int32_t{0});
    callPosition<host::MachineBase*>(machine, host::kDestroy, std::int32_t{1});
    EXPECT_EQ(h.log, (std::vector<HostCall>{{0, {1}}}));
}

struct BoxCall {
    std::string text, caption;
};
// Kept at namespace scope because the observer lambda captures nothing; the test clears it before
// use.
std::vector<BoxCall> boxes;

TEST(MachineObject, OnlyCommandZeroShowsTheAboutBox)
{
    host::setMessageBoxObserver([](const char* text, const char* caption) { boxes.push_back({text, caption}); });
    RecordingHost h;
    boxes.clear();
    // Both neighbours of zero are tried, and INT32_MIN, whose low 31 bits are zero and would pass
    // for command 0 if the index were narrowed.
    for (std::int32_t index : {1, -1, 2, INT32_MIN}) callPosition<void>(h.machine, host::kRunCommand, index);
    EXPECT_TRUE(boxes.empty());
    callPosition<void>(h.machine, host::kRunCommand, std::int32_t{0});
    // Removed before the assertion below, which leaves the test at once on failure and would
    // otherwise leave the observer set for later tests.
    host::setMessageBoxObserver(nullptr);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "kv morvane2 v2.00 beta 1\n\n");
    EXPECT_EQ(boxes[0].caption, "About kv morvane2");
}

// Drives one machine by position the way a host does, and the same bytes
// and audio through the core directly.
std::vector<float> processByPosition(RecordingHost& h, const params::ParameterBytes& bytes, std::vector<float> audio,
                                     bool stereo)
{
    // The rate comes before the bytes: preparing a rate sets a fixed mono delay, and applying the
    // bytes afterwards replaces it with the one they ask for. In the other order a mono run would
    // use the wrong delay.
    callPosition<void>(h.machine, host::kPrepareRate, HostWord{0});
    std::copy(bytes.begin(), bytes.end(), h.machine->parameterBlock->bytes);
    callPosition<void>(h.machine, host::kApplyParameters);
    // Stereo audio is interleaved, so 14000 samples are 7000 frames.
    const int frames = int(audio.size()) / (stereo ? 2 : 1);
    const int position = stereo ? host::kProcessStereoBlock : host::kProcessMonoBlock;
    EXPECT_TRUE(
        callPosition<bool>(h.machine, position, audio.data(), std::int32_t{frames}, std::int32_t{host::kModeProcess}));
    return audio;
}

TEST(MachineObject, PositionsReachTheSameProcessingParametersAndTextsAsTheCore)
{
    for (bool stereo : {false, true}) {
        RecordingHost h;
        h.setUp();
        const std::vector<float> left = morvane::testing::drumLike(7000);
        const std::vector<float> input =
            stereo ? morvane::testing::interleave(left, morvane::testing::noise(7000)) : left;
        const std::vector<float> byPosition = processByPosition(h, morvane::testing::kShapingBytes, input, stereo);

        // A new core for each layout, as a used one would carry its memories from the mono run
        // into the stereo one.
        morvane::testing::PreparedCore direct(morvane::testing::kShapingBytes);
        std::vector<float> expected = input;
        stereo ? direct.core.processStereo(expected.data(), 7000) : direct.core.processMono(expected.data(), 7000);
        EXPECT_TRUE(morvane::testing::sameBits(byPosition, expected)) << stereo;
        EXPECT_EQ(h.shaper().engine.core.attackAmount, direct.core.attackAmount);
    }
    RecordingHost h;
    // Runs from one before the first parameter to one past the last, so indexes out of range have
    // to agree too. No setup is done: the texts need no layer.
    for (std::int32_t param = -1; param <= params::kParameterCount; ++param) {
        const char* byPosition = callPosition<const char*>(h.machine, host::kValueText, param, std::int32_t{99});
        const char* direct = params::valueText(param, 99);
        EXPECT_EQ(byPosition, direct) << param;  // the same shared buffer, or both null
    }
}

TEST(MachineObject, TwoMachinesKeepSeparateProcessingState)
{
    RecordingHost a, b;
    processByPosition(a, morvane::testing::kShapingBytes, morvane::testing::drumLike(3000), false);
    callPosition<void>(b.machine, host::kPrepareRate, HostWord{0});
    // Copied after b is prepared and before a runs again, so that a difference found below can
    // come only from a's second run.
    const dsp::ShaperCore before = b.shaper().engine.core;
    processByPosition(a, morvane::testing::kShapingBytes, morvane::testing::drumLike(3000), true);
    EXPECT_TRUE(morvane::testing::sameMemories(b.shaper().engine.core, before));
    // Shows that a's runs did leave something in its memories; without it the comparison above
    // could pass with nothing processed.
    EXPECT_NE(a.shaper().engine.core.attackFollowerL.state, 0.0f);
}

}  // namespace
