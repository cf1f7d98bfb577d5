// Runs the hostile cases of hostile_cases.h against any build of the machine.
//
// A machine is reached only as a host reaches it (MachineUnderTest): the
// timing record, the parameter block and the table positions. Every call is
// watched the way a careful host would want it: made with FTZ and DAZ off,
// with guard values on both sides of the buffer that must come back bit for
// bit, with the caller's floating-point control the same before and after,
// with the result and the untouched buffer that each mode promises, and with
// the output within the gain ceiling below. Each failure names its case and
// seed.
//
// Gain ceiling. Both ratios are at least 1, so a negative amount can only
// lower the gain. Each detector, follower and smoother takes weighted means
// or maxima of its input (every coefficient lies in 0..1), so no smoothed
// value exceeds the largest splitter magnitude E, and E <= kSplitterPeakGain
// times the largest input magnitude X (the summed absolute impulse responses
// of the two chains, 5.606 and 4.953, combined as sqrt(p^2 + q^2)). Every
// smoother output gets the guard g = 0.000001 added, so each ratio is at most
// R = (E + g) / g, and the gain at most
//     masterGain * R^max(0, attackAmount) * R^max(0, releaseAmount).
// For X = 1: R = 7.49e6; over the bytes 0..128 (masterGain <= 15.85, amounts
// <= 0.5 and 1.0) the ceiling is 3.2e11 (+230 dB); over the bytes 0..254
// (masterGain <= 3652, amounts <= 1.48 and 2.97) it is 1.5e34, still below
// the float range, so input within +-1 always gives finite output. Up to
// |x| = 1e30 R stays below 7.5e36 < FLT_MAX, so the ratios and the gain stay
// finite doubles and the output is never NaN (it may round to infinity when
// the ceiling times X leaves the float range). The ceiling is a bound, not
// a typical figure: it needs a loud signal that stops dead and returns.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dsp/shaper_core.h"
#include "hostile_cases.h"

namespace morvane::hostile {

// A machine as a host drives it. The native suite reaches it by table
// position; a 32-bit host's test can reach its library the same way.
class MachineUnderTest {
public:
    virtual ~MachineUnderTest() = default;
    virtual void setRate(std::int32_t rate) = 0;           // writes the host's timing record
    virtual void prepareRate() = 0;                        // position 23
    virtual void applyParameters(const Bytes& bytes) = 0;  // writes the block, then position 2
    virtual bool process(bool stereo, float* samples, std::int32_t count, std::int32_t mode) = 0;  // 21, 22
    virtual const char* valueText(std::int32_t param, std::int32_t value) = 0;                     // 14
    // A fault only visible inside the machine (a ring position or length out
    // of range, a non-finite filter memory), or empty. Builds that cannot look
    // inside keep this.
    virtual std::string innerFault() { return {}; }
};

using MachineFactory = std::unique_ptr<MachineUnderTest> (*)();

// Collected failures; the first few are kept word for word.
class Failures {
public:
    void add(const std::string& what);
    bool empty() const { return total_ == 0; }
    int count() const { return total_; }
    std::string report() const;

private:
    static constexpr std::size_t kKept = 25;
    std::vector<std::string> kept_;
    int total_ = 0;
};

inline constexpr double kSplitterPeakGain = 7.49;
inline constexpr double kSilenceGuard = dsp::kSilenceGuard;

// The largest gain with these settings after inputs of at most `peakInput`.
double gainCeiling(const Bytes& settings, double peakInput);

// The caller's floating-point control: MXCSR without its sticky exception
// flags, and the x87 control word.
struct FloatControl {
    std::uint32_t mxcsr = 0;
    std::uint16_t x87 = 0;
    bool operator==(const FloatControl&) const = default;
};
FloatControl readFloatControl();
// Sets the caller's flush-to-zero and denormals-are-zero modes.
void setFlushModes(bool flushToZero, bool denormalsAreZero);
// Both off, as a host that relies on IEEE arithmetic calls the machine.
inline void clearFlushModes() { setFlushModes(false, false); }

// A machine under a watchful host.
class WatchedMachine {
public:
    WatchedMachine(MachineUnderTest& machine, Failures& failures, std::string name);

    void setRate(std::int32_t rate);
    void prepareRate();
    void apply(const Bytes& bytes);
    // Timing record, PrepareRate, then all of `bytes`: the usual start.
    void start(std::int32_t rate, const Bytes& bytes);
    // One processing call on `samples` (count samples or frames), in place.
    bool process(bool stereo, float* samples, std::int32_t count, std::int32_t mode = 3);
    const char* valueText(std::int32_t param, std::int32_t value);

    // The caller's flush modes for the calls that follow (off unless set).
    void callWithFlushModes(bool flushToZero, bool denormalsAreZero);
    const Bytes& settings() const { return settings_; }
    void fail(const std::string& what);

private:
    FloatControl callerControl() const;
    void checkAfterCall(const FloatControl& before, const char* call);
    void clearedByReset();
    void checkOutput(const float* input, const float* output, std::int64_t floats);

    MachineUnderTest& machine_;
    Failures& failures_;
    std::string name_;
    Bytes settings_;             // the value in force for each parameter
    double peakInput_ = 0.0;     // the largest input magnitude so far
    bool hostileInput_ = false;  // a non-finite or huge input has been seen: no ceiling
    bool flushToZero_ = false;
    bool denormalsAreZero_ = false;
    int calls_ = 0;
};

void runRateCases(MachineFactory factory, Failures& failures);
void runCallSizeCases(MachineFactory factory, Failures& failures);
void runInputCases(MachineFactory factory, Failures& failures);
void runParameterCases(MachineFactory factory, Failures& failures);
void runValueTextCases(MachineFactory factory, Failures& failures);
void runLoadCase(MachineFactory factory, Failures& failures);

}  // namespace morvane::hostile
