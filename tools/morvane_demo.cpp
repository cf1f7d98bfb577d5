// Shapes a synthetic drum hit with three settings and prints how the level of
// its attack and of its tail changed.
#include <cmath>
#include <cstdio>
#include <vector>

#include "host/machine_info.h"
#include "host/machine_object.h"

namespace {

using morvane::host::ShaperMachine;
using morvane::params::ParameterBlock;

constexpr int kRate = 44100;

// Returns half a second, 22050 samples, of a 90 Hz sine plus noise at 0.3 of its level, under a
// decay that falls to 1/e in 0.08 s. The fixed seed makes every call return the same hit.
std::vector<float> drumHit()
{
    std::vector<float> x(kRate / 2);
    unsigned noise = 1;
    for (std::size_t n = 0; n < x.size(); ++n) {
        const double t = double(n) / kRate;
        noise = noise * 1664525u + 1013904223u;
        // The unsigned step above wraps; its top 24 bits scale to -1 up to just under 1.
        const double white = (noise >> 8) / double(1u << 24) * 2.0 - 1.0;
        x[n] = float(0.5 * std::exp(-t / 0.08) * (std::sin(6.283185308 * 90.0 * t) + 0.3 * white));
    }
    return x;
}

// The window is in seconds, excludes its end and is cut at the vector's end. The tiny starting
// peak keeps log10 off zero: a silent or empty window reads -240 dB.
double peakDb(const std::vector<float>& x, double from, double to)
{
    double peak = 1e-12;
    for (std::size_t n = std::size_t(from * kRate); n < std::size_t(to * kRate) && n < x.size(); ++n)
        peak = std::fmax(peak, std::fabs(x[n]));
    return 20.0 * std::log10(peak);
}

std::vector<float> shape(const std::vector<float>& input, int attack, int release)
{
    // The machine is handed a pointer to this local, so Destroy has to come before the return.
    morvane::params::HostTiming timing{0, 0, kRate};
    auto* machine = static_cast<ShaperMachine*>(CreateMachine());
    machine->timing = &timing;
    machine->PrepareRate(0);
    const auto* info = GetInfo();
    // All parameters get their defaults first, then the two under test are overwritten;
    // ApplyParameters follows once the bytes are final.
    for (int i = 0; i < morvane::params::kParameterCount; ++i)
        machine->parameterBlock->bytes[i] = std::uint8_t(info->parameters[i]->defaultValue);
    machine->parameterBlock->bytes[morvane::params::kAttack] = std::uint8_t(attack);
    machine->parameterBlock->bytes[morvane::params::kRelease] = std::uint8_t(release);
    machine->ApplyParameters();
    std::vector<float> out = input;
    machine->ProcessMonoBlock(out.data(), int(out.size()), 3);
    machine->Destroy(1);
    return out;
}

}  // namespace

int main()
{
    const std::vector<float> hit = drumHit();
    // The machine delays the audio by its compensation delay (109 samples at
    // the default); measure the windows of the output that far later.
    const double lag = 109.0 / kRate;
    std::printf("%-22s %12s %12s\n", "setting", "attack dB", "tail dB");
    std::printf("%-22s %12.2f %12.2f\n", "input", peakDb(hit, 0.0, 0.02), peakDb(hit, 0.15, 0.2));
    const struct { const char* name; int attack, release; } settings[] = {
        {"attacks lifted", 110, 64}, {"tails cut", 64, 30}, {"both", 110, 30}};
    for (const auto& s : settings) {
        // A new machine is created per setting, and `hit` stays unchanged for the next.
        const std::vector<float> out = shape(hit, s.attack, s.release);
        std::printf("%-22s %12.2f %12.2f\n", s.name, peakDb(out, lag, lag + 0.02), peakDb(out, lag + 0.15, lag + 0.2));
    }
}
