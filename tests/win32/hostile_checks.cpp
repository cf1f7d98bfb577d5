// The hostile tables against the library, each as its own group, and a
// check that the watch around every call sees in this 32-bit process what
// it must: writes beside the buffer, a changed MXCSR or x87 control word,
// and the caller's flush modes as the calls are made.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "check_groups.h"
#include "checks.h"
#include "library_machine.h"
#include "test_signals.h"

namespace morvane::winhost {

namespace {

using hostile::Failures;

// The suites create their machines through a plain factory, so the library
// they come from is this program's one loaded library.
const LoadedLibrary* testedLibrary = nullptr;
int machinesCreated = 0;

std::unique_ptr<hostile::MachineUnderTest> createLibraryMachine()
{
    auto machine = std::make_unique<LibraryMachine>(*testedLibrary);
    if (!machine->created()) {
        std::printf("CreateMachine gave no machine (machine %d)\n", machinesCreated);
        std::exit(1);
    }
    ++machinesCreated;
    return machine;
}

void runSuite(const GroupContext& c, void (*suite)(hostile::MachineFactory, Failures&))
{
    testedLibrary = &c.library;
    hostile::clearFlushModes();
    Failures failures;
    suite(createLibraryMachine, failures);
    CHECK(failures.empty()) << failures.count() << " failures:\n" << failures.report();
    std::printf("machines of the library: %d\n", machinesCreated);
}

// --- the watch itself -------------------------------------------------------

std::uint16_t x87ControlWord() { return hostile::readFloatControl().x87; }
void setX87ControlWord(std::uint16_t word) { __asm__ volatile("fldcw %0" : : "m"(word)); }

constexpr std::uint32_t kFlushToZero = 1u << 15;
constexpr std::uint32_t kDenormalsAreZero = 1u << 6;
constexpr std::uint16_t kX87PrecisionControl = 3u << 8;

// How a processing call misbehaves on the way to the library.
enum class Fault {
    kNone,
    kWriteAfter,
    kWriteBefore,
    kFlushToZeroLeftOn,
    kDenormalsAreZeroLeftOn,
    kX87PrecisionChanged,
};

// The library's machine with one fault, or none, put into its processing
// calls; it also keeps the MXCSR each call was made with.
class FaultyMachine final : public hostile::MachineUnderTest {
public:
    FaultyMachine(const LoadedLibrary& library, Fault fault) : machine_(library), fault_(fault) {}

    std::vector<std::uint32_t> callerMxcsr;

    void setRate(std::int32_t rate) override { machine_.setRate(rate); }
    void prepareRate() override { machine_.prepareRate(); }
    void applyParameters(const hostile::Bytes& bytes) override { machine_.applyParameters(bytes); }
    const char* valueText(std::int32_t param, std::int32_t value) override { return machine_.valueText(param, value); }
    std::string innerFault() override { return machine_.innerFault(); }

    bool process(bool stereo, float* samples, std::int32_t count, std::int32_t mode) override
    {
        callerMxcsr.push_back(hostile::readFloatControl().mxcsr);
        const int width = stereo ? 2 : 1;
        const bool result = fault_ == Fault::kWriteAfter    ? machine_.process(stereo, samples, count + 1, mode)
                            : fault_ == Fault::kWriteBefore ? machine_.process(stereo, samples - width, count, mode)
                                                            : machine_.process(stereo, samples, count, mode);
        if (fault_ == Fault::kFlushToZeroLeftOn) hostile::setFlushModes(true, false);
        if (fault_ == Fault::kDenormalsAreZeroLeftOn) hostile::setFlushModes(false, true);
        if (fault_ == Fault::kX87PrecisionChanged) setX87ControlWord(x87ControlWord() ^ kX87PrecisionControl);
        return result;
    }

private:
    LibraryMachine machine_;
    Fault fault_;
};

struct WatchCase {
    const char* name;
    Fault fault;
    const char* seen;  // what the watch must report
};

constexpr WatchCase kWatchCases[] = {
    {"a frame written after the buffer", Fault::kWriteAfter, "a guard value beside the buffer changed"},
    {"a frame written before the buffer", Fault::kWriteBefore, "a guard value beside the buffer changed"},
    {"flush-to-zero left on", Fault::kFlushToZeroLeftOn, "changed the caller's floating-point control"},
    {"denormals-are-zero left on", Fault::kDenormalsAreZeroLeftOn, "changed the caller's floating-point control"},
    {"x87 precision changed", Fault::kX87PrecisionChanged, "changed the caller's floating-point control"},
};

void checkWatchCase(const LoadedLibrary& library, const WatchCase& c, bool stereo)
{
    const std::uint16_t x87 = x87ControlWord();
    const std::string name = std::string(c.name) + (stereo ? ", stereo" : ", mono");
    FaultyMachine machine(library, c.fault);
    Failures failures;
    hostile::WatchedMachine watched(machine, failures, name);
    watched.start(44100, hostile::kByteSets[1].bytes);
    std::vector<float> x = testing::noise(stereo ? 128 : 64, 0.5f, 9);
    watched.process(stereo, x.data(), 64);
    setX87ControlWord(x87);
    hostile::clearFlushModes();
    CHECK(failures.report().find(c.seen) != std::string::npos)
        << name << ": the watch did not see it; it reported: " << failures.report();
}

// Each call is made with the flush modes the caller asked for: both off
// unless set.
void checkCallerFlushModes(const LoadedLibrary& library)
{
    FaultyMachine machine(library, Fault::kNone);
    Failures failures;
    hostile::WatchedMachine watched(machine, failures, "flush modes");
    watched.start(44100, hostile::kByteSets[0].bytes);
    float x = 0.25f;
    hostile::setFlushModes(true, true);
    watched.process(false, &x, 1);
    watched.callWithFlushModes(true, true);
    watched.process(false, &x, 1);
    hostile::clearFlushModes();
    CHECK(failures.empty()) << failures.report();
    const std::uint32_t both = kFlushToZero | kDenormalsAreZero;
    CHECK(machine.callerMxcsr.size() == 2 && (machine.callerMxcsr[0] & both) == 0 &&
          (machine.callerMxcsr[1] & both) == both)
        << "MXCSR at the calls: " << std::hex << (machine.callerMxcsr.empty() ? 0u : machine.callerMxcsr[0]) << ", "
        << (machine.callerMxcsr.size() < 2 ? 0u : machine.callerMxcsr[1]);
}

}  // namespace

void checkHostileRates(const GroupContext& c) { runSuite(c, hostile::runRateCases); }
void checkHostileCallSizes(const GroupContext& c) { runSuite(c, hostile::runCallSizeCases); }
void checkHostileInputs(const GroupContext& c) { runSuite(c, hostile::runInputCases); }
void checkHostileParameterBytes(const GroupContext& c) { runSuite(c, hostile::runParameterCases); }
void checkHostileValueTexts(const GroupContext& c) { runSuite(c, hostile::runValueTextCases); }
void checkHostileLoad(const GroupContext& c) { runSuite(c, hostile::runLoadCase); }

void checkHostileWatch(const GroupContext& c)
{
    for (const WatchCase& w : kWatchCases)
        for (bool stereo : {false, true}) checkWatchCase(c.library, w, stereo);
    checkCallerFlushModes(c.library);
}

}  // namespace morvane::winhost
