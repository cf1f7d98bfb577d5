/*
 * Runs a machine under test through hostile calls and records each broken rule as a line of text.
 * A WatchedMachine wraps the machine: each checked call sets the caller's flush modes, forwards
 * the call, then compares the floating-point control and asks for an inner fault. Processing also
 * runs on a guarded copy of the samples and holds the output to a gain ceiling worked out from the
 * settings and the loudest input since the last reset. That peak, the mirrored settings and the
 * hostile-input mark carry over between calls, so calls that bypass the wrapper would leave the
 * ceiling wrong.
 */
#include "hostile_harness.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>

#include "bit_compare.h"
#include "params/parameter_values.h"
#include "test_signals.h"

#if defined(__SANITIZE_ADDRESS__)
#define MORVANE_POISON_GUARDS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Nested rather than joined with the test above, because a preprocessor without __has_feature
// could not parse the call.
#define MORVANE_POISON_GUARDS 1
#endif
#endif
#ifdef MORVANE_POISON_GUARDS
#include <sanitizer/asan_interface.h>
#endif

namespace morvane::hostile {

// --- failures -----------------------------------------------------------------

void Failures::add(const std::string& what)
{
    // Only the first kKept lines are stored, while the total goes on counting, so report() can say
    // how many were left out.
    if (kept_.size() < kKept) kept_.push_back(what);
    ++total_;
}

std::string Failures::report() const
{
    std::ostringstream out;
    for (const std::string& line : kept_) out << line << "\n";
    if (std::size_t(total_) > kept_.size()) out << "... and " << total_ - kept_.size() << " more\n";
    return out.str();
}

// --- gain ceiling and floating-point control ------------------------------------

double gainCeiling(const Bytes& settings, double peakInput)
{
    // A thousandth of slack covers the float rounding along the way.
    const double ratio = (kSplitterPeakGain * peakInput * 1.001 + kSilenceGuard) / kSilenceGuard;
    // Negative amounts count as 0. The ratio is at least 1, so a negative exponent would lower
    // what must stay an upper bound.
    const double exponent = std::max(0.0, params::attackAmountFromValue(settings[params::kAttack])) +
                            std::max(0.0, params::releaseAmountFromValue(settings[params::kRelease]));
    // With all three settings at 64 the exponent is 0 and the gain 1, which gives a ceiling of
    // 1.001 whatever the peak.
    return params::masterGainFromValue(settings[params::kMasterGain]) * std::pow(ratio, exponent) * 1.001;
}

namespace {

constexpr std::uint32_t kFlushToZero = 1u << 15;
constexpr std::uint32_t kDenormalsAreZero = 1u << 6;
// The six sticky flags in MXCSR's low bits. Ordinary arithmetic raises them, so they are masked
// out before two readings are compared.
constexpr std::uint32_t kExceptionFlags = 0x3f;

}  // namespace

FloatControl readFloatControl()
{
    FloatControl control;
#if defined(__i386__) || defined(__x86_64__)
    std::uint32_t csr;
    __asm__ volatile("stmxcsr %0" : "=m"(csr));
    control.mxcsr = csr & ~kExceptionFlags;
    __asm__ volatile("fnstcw %0" : "=m"(control.x87));
#endif
    return control;
}

void setFlushModes([[maybe_unused]] bool flushToZero, [[maybe_unused]] bool denormalsAreZero)
{
#if defined(__i386__) || defined(__x86_64__)
    std::uint32_t csr;
    __asm__ volatile("stmxcsr %0" : "=m"(csr));
    // Only the two flush bits are replaced; rounding mode and exception masks stay as the thread
    // had them.
    csr &= ~(kFlushToZero | kDenormalsAreZero);
    csr |= (flushToZero ? kFlushToZero : 0) | (denormalsAreZero ? kDenormalsAreZero : 0);
    __asm__ volatile("ldmxcsr %0" : : "m"(csr));
#endif
}

// --- guarded buffers --------------------------------------------------------------

namespace {

constexpr int kGuardFloats = 16;                  // 64 bytes: whole sanitizer granules before the samples
constexpr std::uint32_t kGuardBits = 0x7fa5a5a5;  // a NaN no arithmetic produces

// The caller's samples with guard values on both sides, which the machine
// must neither write nor (under AddressSanitizer, where they are poisoned)
// read.
class GuardedBuffer {
public:
    // Stereo with 33 frames is 66 floats, so 98 are allocated and the samples start at index 16.
    // With no samples the two guards lie side by side.
    GuardedBuffer(const float* samples, std::int64_t floats)
        : floats_(floats), memory_(std::size_t(kGuardFloats * 2 + floats))
    {
        float guard;
        std::memcpy(&guard, &kGuardBits, sizeof guard);
        std::fill(memory_.begin(), memory_.end(), guard);
        if (floats > 0) std::memcpy(samples_(), samples, std::size_t(floats) * sizeof(float));
        poison(true);
    }
    // Runs before memory_ is destroyed, so the block goes back to the allocator with no poison
    // left on it.
    ~GuardedBuffer() { poison(false); }

    float* samples() { return samples_(); }
    bool guardsIntact()
    {
        // The guards must be readable to be checked. They stay unpoisoned afterwards, so this
        // belongs after the machine's call.
        poison(false);
        // Compared as bits, since the guard is a NaN and never equals itself.
        auto intact = [](const float* from, int n) {
            for (int i = 0; i < n; ++i)
                if (std::memcmp(from + i, &kGuardBits, sizeof(float)) != 0) return false;
            return true;
        };
        return intact(memory_.data(), kGuardFloats) && intact(samples_() + floats_, kGuardFloats);
    }

private:
    float* samples_() { return memory_.data() + kGuardFloats; }
    void poison([[maybe_unused]] bool on)
    {
#ifdef MORVANE_POISON_GUARDS
        const std::size_t bytes = kGuardFloats * sizeof(float);
        if (on) {
            ASAN_POISON_MEMORY_REGION(memory_.data(), bytes);
            ASAN_POISON_MEMORY_REGION(samples_() + floats_, bytes);
        } else {
            ASAN_UNPOISON_MEMORY_REGION(memory_.data(), memory_.size() * sizeof(float));
        }
#endif
    }

    std::int64_t floats_;
    std::vector<float> memory_;
};

// Written as a negation so that a NaN, which fails the comparison, counts as hostile along with
// infinities and magnitudes above 1e30.
bool isHostile(float x) { return !(std::fabs(x) <= 1e30f); }

std::string describe(float x)
{
    std::ostringstream out;
    // Nine significant digits tell any two floats apart.
    out.precision(9);
    out << x;
    return out.str();
}

}  // namespace

// --- the watched machine ----------------------------------------------------------

WatchedMachine::WatchedMachine(MachineUnderTest& machine, Failures& failures, std::string name)
    : machine_(machine), failures_(failures), name_(std::move(name))
{
    // Before any byte arrives: gain 1 and both amounts 0, as the 64s give.
    settings_.fill(params::kNoValue);
    settings_[params::kMasterGain] = settings_[params::kAttack] = settings_[params::kRelease] = 64;
    // The ceiling and the reset rule read only these four settings, so the others may stay at
    // kNoValue.
    settings_[params::kBypass] = 0;
}

void WatchedMachine::fail(const std::string& what)
{
    failures_.add(name_ + ", call " + std::to_string(calls_) + ": " + what);
}

void WatchedMachine::callWithFlushModes(bool flushToZero, bool denormalsAreZero)
{
    flushToZero_ = flushToZero;
    denormalsAreZero_ = denormalsAreZero;
}

// The modes are set afresh before each checked call and stay on while its results are checked.
FloatControl WatchedMachine::callerControl() const
{
    setFlushModes(flushToZero_, denormalsAreZero_);
    return readFloatControl();
}

// reset has cleared every memory: what came before no longer counts.
void WatchedMachine::clearedByReset()
{
    peakInput_ = 0.0;
    hostileInput_ = false;
}

void WatchedMachine::checkAfterCall(const FloatControl& before, const char* call)
{
    // Counted before anything can fail, so the first call is reported as call 1 and later checks
    // of the same call share its number.
    ++calls_;
    if (!(readFloatControl() == before)) fail(std::string(call) + " changed the caller's floating-point control");
    const std::string inner = machine_.innerFault();
    if (!inner.empty()) fail(std::string(call) + ": " + inner);
}

void WatchedMachine::setRate(std::int32_t rate) { machine_.setRate(rate); }

void WatchedMachine::prepareRate()
{
    const FloatControl before = callerControl();
    machine_.prepareRate();
    checkAfterCall(before, "PrepareRate");
    clearedByReset();
}

void WatchedMachine::apply(const Bytes& bytes)
{
    const FloatControl before = callerControl();
    machine_.applyParameters(bytes);
    checkAfterCall(before, "ApplyParameters");
    // Mirrors the settings across calls: a master gain of 40 followed by kNoValue stays 40, and
    // the ceiling follows the merged set.
    for (int p = 0; p < params::kParameterCount; ++p)
        if (bytes[p] != params::kNoValue)
            settings_[p] = p == params::kBypass ? params::bypassFromValue(bytes[p]) : bytes[p];
}

void WatchedMachine::start(std::int32_t rate, const Bytes& bytes)
{
    setRate(rate);
    prepareRate();
    apply(bytes);
}

const char* WatchedMachine::valueText(std::int32_t param, std::int32_t value)
{
    const FloatControl before = callerControl();
    const char* text = machine_.valueText(param, value);
    checkAfterCall(before, "ValueText");
    return text;
}

bool WatchedMachine::process(bool stereo, float* samples, std::int32_t count, std::int32_t mode)
{
    // A negative count gives an empty buffer, yet the machine still receives the count as it is.
    // The 64-bit type keeps the stereo doubling from overflowing.
    const std::int64_t floats = std::int64_t(std::max<std::int32_t>(count, 0)) * (stereo ? 2 : 1);
    GuardedBuffer buffer(samples, floats);
    const FloatControl before = callerControl();
    const bool result = machine_.process(stereo, buffer.samples(), count, mode);
    checkAfterCall(before, stereo ? "ProcessStereoBlock" : "ProcessMonoBlock");

    const std::string what =
        std::string(testing::layoutName(stereo)) + " count " + std::to_string(count) + " mode " + std::to_string(mode);
    if (!buffer.guardsIntact()) fail(what + ": a guard value beside the buffer changed");
    // Modes 0 and 2 must return false, every other mode true.
    const bool noOutput = mode == 0 || mode == 2;
    if (result == noOutput) fail(what + ": result " + (result ? "true" : "false"));
    // Bypass resets the machine too, even in a mode that returns true, and the buffer must then
    // come back unchanged.
    const bool resets = noOutput || mode == 1 || settings_[params::kBypass] != 0;
    const bool processes = !resets && count > 0;
    const std::size_t written = std::size_t(std::max<std::int64_t>(floats, 0));
    if (!processes && !testing::sameBits({buffer.samples(), written}, {samples, written}))
        fail(what + ": buffer written");
    if (processes) checkOutput(samples, buffer.samples(), floats);
    if (resets) clearedByReset();
    // Copied back even after a failure, so the caller sees in-place processing.
    if (floats > 0) std::memcpy(samples, buffer.samples(), std::size_t(floats) * sizeof(float));
    return result;
}

namespace {

// |x| from its bits alone: the caller's denormals-are-zero mode, which the
// checks run under, would read a subnormal input as 0 where the machine's
// ring keeps it and hands it on.
double magnitudeOf(float x)
{
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(x) & 0x7FFFFFFFu;
    const std::int32_t exponent = std::int32_t(bits >> 23);
    const double mantissa = double(bits & 0x7FFFFFu);
    // For 1.0f the exponent field is 127 and the mantissa 0, giving 2^23 * 2^-23 = 1. A subnormal
    // has no implicit leading bit, so its mantissa is scaled directly.
    return exponent == 0 ? mantissa * 0x1p-149 : std::ldexp(mantissa + 0x1p23, exponent - 150);
}

}  // namespace

void WatchedMachine::checkOutput(const float* input, const float* output, std::int64_t floats)
{
    // The peak grows over calls, since earlier input may still sound in later output. One hostile
    // sample ends the ceiling checks until a reset.
    for (std::int64_t i = 0; i < floats && !hostileInput_; ++i) {
        hostileInput_ = isHostile(input[i]);
        peakInput_ = std::max(peakInput_, magnitudeOf(input[i]));
    }
    if (hostileInput_) return;
    // Rounding the output to float may add up to half the smallest
    // subnormal, which no relative slack covers for tiny signals.
    const double bound = gainCeiling(settings_, peakInput_) * peakInput_ + std::numeric_limits<float>::denorm_min();
    for (std::int64_t i = 0; i < floats; ++i) {
        const float y = output[i];
        // A NaN fails both tests and is reported. An infinity passes only where the bound itself
        // reaches the largest float.
        if (std::fabs(y) <= bound || (std::isinf(y) && bound >= FLT_MAX)) continue;
        fail("output " + describe(y) + " at " + std::to_string(i) + " beyond the ceiling " + describe(float(bound)));
        // One report a call, so a bad block does not use up the kept lines.
        return;
    }
}

}  // namespace morvane::hostile
