/*
 * Synthesizes four bars of drums as interleaved stereo floats, with a list of where each hit
 * starts and what it is. barNotes gives a bar's notes in step order; makeDrumLoop renders each
 * through voice, sample by sample, adds it to both channels with its pan gains, and scales the sum
 * to a fixed peak at the end. The noise seeds are counted up note by note, so each run gives the
 * same loop.
 */
#include "tools/drum_loop.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace morvane::tools {

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kStepSeconds = 0.150;  // a 16th note at 100 BPM
constexpr int kStepsPerBar = 16;
constexpr int kBars = 4;
constexpr double kRingOutSeconds = 0.6;
constexpr double kQuiet = 0.316;        // -10 dB
constexpr double kPeak = 0.3548133892;  // -9 dBFS
constexpr double kVoiceSeconds = 1.5;   // long enough for every decay to reach -100 dB

enum class Drum { kick, snare, closedHat, openHat };

struct Note {
    int step;  // within the bar
    Drum drum;
    bool loud;
};

// White noise, and the same noise with its low end removed by differencing
// (once for the snare wires, twice for the hats).
struct Noise {
    std::uint32_t seed;
    double previous = 0.0;
    double previousDifference = 0.0;

    double white()
    {
        // Unsigned overflow wraps, which this generator relies on. The upper 24 bits, divided by
        // 2^23, give 0 up to just under 2, so the result lies in [-1, 1).
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) / double(1u << 23) - 1.0;
    }
    double bright()
    {
        const double x = white();
        // Two samples differ by less than 2, so halving keeps the result within -1 and 1.
        const double d = 0.5 * (x - previous);
        previous = x;
        return d;
    }
    double brighter()
    {
        const double d = bright();
        const double dd = 0.5 * (d - previousDifference);
        previousDifference = d;
        return dd;
    }
};

double kick(double t, Noise& noise)
{
    const double sweep = 0.03;
    // The integral of a falling frequency, 48 + 120 * exp(-t / sweep): it starts at 168 Hz and
    // settles at 48 Hz with no jump in phase.
    const double phase = kTwoPi * (48.0 * t + 120.0 * sweep * (1.0 - std::exp(-t / sweep)));
    // A linear rise over the first 0.5 ms, which starts the kick from silence.
    const double beater = std::min(1.0, t / 0.0005);
    return beater * (std::sin(phase) * std::exp(-t / 0.16) + 0.35 * noise.white() * std::exp(-t / 0.002));
}

double snare(double t, Noise& noise)
{
    const double heads =
        (0.55 * std::sin(kTwoPi * 185.0 * t) + 0.3 * std::sin(kTwoPi * 330.0 * t)) * std::exp(-t / 0.035);
    return heads + 1.5 * noise.bright() * std::exp(-t / 0.11);
}

double hat(double t, Noise& noise, double decay) { return 2.0 * noise.brighter() * std::exp(-t / decay); }

double voice(Drum drum, double t, Noise& noise)
{
    switch (drum) {
    case Drum::kick: return kick(t, noise);
    case Drum::snare: return snare(t, noise);
    case Drum::closedHat: return hat(t, noise, 0.022);
    case Drum::openHat: return hat(t, noise, 0.24);
    }
    return 0.0;
}

// Left and right gains: kick in the middle, snare a little left, hats right.
void panFor(Drum drum, double& left, double& right)
{
    left = right = 1.0;
    if (drum == Drum::snare) right = 0.85;
    if (drum == Drum::closedHat || drum == Drum::openHat) left = 0.7;
}

std::string kindOf(const Note& note)
{
    switch (note.drum) {
    case Drum::kick: return note.loud ? "kick" : "kick, quiet";
    case Drum::snare: return note.loud ? "snare" : "snare, ghost";
    case Drum::closedHat: return note.loud ? "hat" : "hat, quiet";
    case Drum::openHat: return "hat, open";
    }
    return "";
}

// The bar's notes: bars 1 and 3 have a quiet kick on step 10, bars 2 and 4
// push it to step 7; bar 2 ends with a ghost snare, bar 4 with an open hat.
std::vector<Note> barNotes(int bar)
{
    std::vector<Note> notes = {{0, Drum::kick, true},       {2, Drum::closedHat, true}, {4, Drum::snare, true},
                               {6, Drum::closedHat, false}, {8, Drum::kick, true},      {12, Drum::snare, true}};
    // `bar` counts from 0, so odd values are the second and fourth bars.
    const bool second = bar % 2 == 1;
    notes.push_back({second ? 7 : 10, Drum::kick, false});
    notes.push_back({14, bar == kBars - 1 ? Drum::openHat : Drum::closedHat, true});
    if (bar == 1) notes.push_back({15, Drum::snare, false});
    // No two notes of a bar share a step, so sorting by step alone leaves one possible order; it
    // also keeps the loop's hits in order of time.
    std::sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) { return a.step < b.step; });
    return notes;
}

}  // namespace

DrumLoop makeDrumLoop()
{
    const double rate = DrumLoop::kSampleRate;
    // 4 bars of 16 steps at 0.15 s make 9.6 s, and the ring-out brings it to 10.2 s.
    const auto frames = static_cast<std::int64_t>((kBars * kStepsPerBar * kStepSeconds + kRingOutSeconds) * rate);
    std::vector<double> left(frames), right(frames);
    DrumLoop loop;
    std::uint32_t seed = 1;
    for (int bar = 0; bar < kBars; ++bar) {
        for (const Note& note : barNotes(bar)) {
            // Step 4 of bar 1 is step 20 of the loop, 3.0 s in; rounding keeps a product just
            // below a whole frame from losing one.
            const auto start =
                static_cast<std::int64_t>(std::llround((bar * kStepsPerBar + note.step) * kStepSeconds * rate));
            loop.hits.push_back({start, kindOf(note)});
            double gainL, gainR;
            panFor(note.drum, gainL, gainR);
            const double velocity = note.loud ? 1.0 : kQuiet;
            // A fresh generator per note, so no differencing history carries over from the note
            // before.
            Noise noise{seed++};
            // A late note would run past the buffers: one at 9.3 s would last until 10.8 s, so it
            // is cut at 10.2 s.
            const std::int64_t end = std::min(frames, start + static_cast<std::int64_t>(kVoiceSeconds * rate));
            for (std::int64_t n = start; n < end; ++n) {
                const double x = velocity * voice(note.drum, (n - start) / rate, noise);
                left[n] += gainL * x;
                right[n] += gainR * x;
            }
        }
    }
    double peak = 0.0;
    // One peak for both channels, so that scaling keeps the balance that panFor set.
    for (std::int64_t n = 0; n < frames; ++n) peak = std::max({peak, std::fabs(left[n]), std::fabs(right[n])});
    loop.samples.resize(2 * frames);
    for (std::int64_t n = 0; n < frames; ++n) {
        loop.samples[2 * n] = static_cast<float>(left[n] * kPeak / peak);
        loop.samples[2 * n + 1] = static_cast<float>(right[n] * kPeak / peak);
    }
    return loop;
}

}  // namespace morvane::tools
