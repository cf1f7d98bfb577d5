// libFuzzer target: the fuzzer's bytes become a sequence of machine
// operations, each made the way a host makes it and checked by the watchful
// host of testing/hostile_harness.h (guards, floating-point control, mode
// results, the gain ceiling, ring positions and lengths, finite memories).
// Any failure aborts, which the fuzzer reports as a finding.
//
// Encoding: one operation byte (taken modulo the number of operations), then
// that operation's arguments; bytes past the end read as zero.
//   0 apply       a byte for each parameter
//   1 rate        1 byte: below 128 an entry of the rate table, else 4 bytes of rate
//   2 prepare     PrepareRate
//   3 mono        2 bytes of count (-64..4095), 1 byte of mode, 1 byte of signal (see fillSignal)
//   4 stereo      as mono
//   5 text        4 bytes of parameter (small values likelier), 4 bytes of value
//   6 setup       Setup against recording host objects (only once per machine)
//   7 renew       Destroy with bit 0 set, and a new machine
//   8 command     1 byte of command index for RunCommand
//   9 flush       1 byte: the caller's FTZ (bit 0) and DAZ (bit 1) for the calls that follow
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "fuzz_input.h"
#include "host/about_box.h"
#include "testing/hostile_harness.h"
#include "testing/native_machine.h"

namespace {

using namespace morvane;
using fuzzing::ByteReader;
using fuzzing::fillSignal;

constexpr std::int32_t kModes[] = {3, 3, 3, 3, 0, 1, 2, 7, -1, std::numeric_limits<std::int32_t>::min()};

struct Session {
    hostile::Failures failures;
    std::unique_ptr<testing::NativeMachine> machine;
    std::unique_ptr<hostile::WatchedMachine> watched;
    bool setUp = false;
    bool flushToZero = false;
    bool denormalsAreZero = false;
    std::int32_t rate = 44100;
    int generation = 0;

    Session() { renew(); }

    void renew()
    {
        watched.reset();
        machine = std::make_unique<testing::NativeMachine>();
        watched =
            std::make_unique<hostile::WatchedMachine>(*machine, failures, "machine " + std::to_string(generation++));
        watched->callWithFlushModes(flushToZero, denormalsAreZero);
        watched->setRate(rate);
        setUp = false;
    }

    void process(bool stereo, ByteReader& in)
    {
        const std::int32_t count = std::int32_t(in.word(2) % 4160) - 64;
        const std::int32_t mode = kModes[in.byte() % std::size(kModes)];
        const std::uint8_t kind = in.byte();
        std::vector<float> x(std::size_t(std::max(count, 0)) * (stereo ? 2 : 1));
        fillSignal(x, kind, in);
        watched->process(stereo, x.data(), count, mode);
    }

    void step(ByteReader& in)
    {
        switch (in.byte() % 10) {
        case 0: {
            hostile::Bytes bytes;
            for (std::uint8_t& b : bytes) b = in.byte();
            watched->apply(bytes);
            break;
        }
        case 1: {
            const std::uint8_t pick = in.byte();
            rate = pick < 128 ? hostile::kRates[pick % std::size(hostile::kRates)] : std::int32_t(in.word(4));
            watched->setRate(rate);
            break;
        }
        case 2: watched->prepareRate(); break;
        case 3: process(false, in); break;
        case 4: process(true, in); break;
        case 5: {
            const std::uint32_t param = in.word(4);
            const std::int32_t value = std::int32_t(in.word(4));
            const std::int32_t p = param & 0x80000000u ? std::int32_t(param) : std::int32_t(param % 16) - 2;
            const char* text = watched->valueText(p, value);
            const bool hasText = testing::expectsValueText(p);
            if (hasText != (text != nullptr) || (text && strnlen(text, 16) > 15))
                watched->fail("ValueText(" + std::to_string(p) + ", " + std::to_string(value) + ")");
            break;
        }
        case 6:
            if (!setUp) machine->hosted.setUp();
            setUp = true;
            break;
        case 7: renew(); break;
        case 8:
            testing::callPosition<void>(machine->hosted.machine, host::kRunCommand, std::int32_t(in.byte()) - 1);
            break;
        case 9: {
            const std::uint8_t modes = in.byte();
            flushToZero = modes & 1;
            denormalsAreZero = modes & 2;
            watched->callWithFlushModes(flushToZero, denormalsAreZero);
            break;
        }
        }
    }
};

void ignoreMessageBox(const char*, const char*) {}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    host::setMessageBoxObserver(ignoreMessageBox);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ByteReader in(data, size);
    {
        Session session;
        while (!in.empty() && session.failures.empty()) session.step(in);
        if (!session.failures.empty()) {
            std::fputs(session.failures.report().c_str(), stderr);
            std::abort();
        }
    }
    morvane::hostile::clearFlushModes();
    return 0;
}
