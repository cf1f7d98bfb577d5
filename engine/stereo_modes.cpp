/*
 * Rewrites the state of two cores from one stereo mode's layout into another's, with left and
 * right as the common form in between, so that each mode needs only a way in and a way out.
 * handOver copies the detector memories out as left and right, moves the rings slot by slot, then
 * writes the detectors back in the new mode's form. For mid/side the splitters' memories are mixed
 * first, since the levels, which carry no sign, are then shared out by the magnitudes the mixed
 * splitters give.
 */
#include "engine/stereo_modes.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>

#include "dsp/mid_side.h"

namespace morvane::engine {

namespace {

using dsp::CoreState;
using dsp::MonoShaperCore;
using dsp::SamplePair;
using dsp::ShaperCore;

// One channel's detector memories, as a mono core holds them in its left
// (mono) members.
struct ChannelDetector {
    dsp::PhaseSplitter splitter;
    float attackEnvelope = 0.0f;
    float releaseEnvelope = 0.0f;
    double smoothers[4] = {};  // attackFast, releaseFast, attackSlow, releaseSlow
};

// Whether each smoother is scaled by the attack envelope or the release one; the order must stay
// that of smoothersOf.
constexpr bool kFollowsAttack[4] = {true, false, true, false};

dsp::EnvelopeSmoother* smoothersOf(CoreState& core, int i)
{
    dsp::EnvelopeSmoother* all[4] = {&core.attackFast, &core.releaseFast, &core.attackSlow, &core.releaseSlow};
    return all[i];
}

ChannelDetector monoDetectorOf(CoreState& core)
{
    ChannelDetector d;
    d.splitter = core.splitterL;
    d.attackEnvelope = core.attackFollowerL.state;
    d.releaseEnvelope = core.releaseFollowerL.state;
    for (int i = 0; i < 4; ++i) d.smoothers[i] = smoothersOf(core, i)->state;
    return d;
}

void setMonoDetector(CoreState& core, const ChannelDetector& d)
{
    core.splitterL = d.splitter;
    core.attackFollowerL.state = d.attackEnvelope;
    core.releaseFollowerL.state = d.releaseEnvelope;
    for (int i = 0; i < 4; ++i) smoothersOf(core, i)->state = d.smoothers[i];
}

float envelopeOf(const ChannelDetector& d, int smoother)
{
    return kFollowsAttack[smoother] ? d.attackEnvelope : d.releaseEnvelope;
}

// Every memory of two splitters, pair by pair, through `pairOf`.
template <class F>
void combineSplitters(dsp::PhaseSplitter& a, dsp::PhaseSplitter& b, F pairOf)
{
    auto sections = [](dsp::PhaseSplitter& s, int i) -> dsp::AllpassSection& {
        return i < dsp::PhaseSplitter::kSections ? s.chainP[i] : s.chainQ[i - dsp::PhaseSplitter::kSections];
    };
    for (int i = 0; i < 2 * dsp::PhaseSplitter::kSections; ++i) {
        dsp::AllpassSection& x = sections(a, i);
        dsp::AllpassSection& y = sections(b, i);
        for (auto member :
             {&dsp::AllpassSection::x1, &dsp::AllpassSection::x2, &dsp::AllpassSection::y1, &dsp::AllpassSection::y2}) {
            // The pair is worked out from both old values before either is overwritten; writing x
            // first would feed its new value into y's.
            const SamplePair p = pairOf(x.*member, y.*member);
            x.*member = p.first;
            y.*member = p.second;
        }
    }
}

// Also carries mid in `left` and side in `right` on the way through the two conversions below.
struct LeftRight {
    ChannelDetector left;
    ChannelDetector right;
};

// The magnitude of the last frame a splitter heard, from its chains' last
// outputs.
double lastMagnitude(const dsp::PhaseSplitter& s)
{
    const float p = s.chainP[dsp::PhaseSplitter::kSections - 1].y1;
    const float q = s.chainQ[dsp::PhaseSplitter::kSections - 1].y1;
    // Squared in double, where the square of even the largest finite float fits.
    return std::sqrt(double(p) * p + double(q) * q);
}

// Two channels' detectors as the two channels their splitters' memories
// were taken into (`into`, already there) hear them: each level (envelope,
// smoother) their sum's share by the new channels' last magnitudes, which
// is exact for one source panned anywhere; where the old channels fell
// silent, `otherwise` of the two levels.
template <class F>
LeftRight levelsShared(const LeftRight& from, LeftRight into, F otherwise)
{
    // Example: old magnitudes 3 and 1, new ones 2 and 1, envelopes 0.6 and 0.2. The sum 0.8 times
    // the shares 2/4 and 1/4 gives 0.4 and 0.2. The shares need not add up to 1.
    const double heard = lastMagnitude(from.left.splitter) + lastMagnitude(from.right.splitter);
    const bool sounded = heard > 0.0;
    const double shares[2] = {sounded ? lastMagnitude(into.left.splitter) / heard : 0.0,
                              sounded ? lastMagnitude(into.right.splitter) / heard : 0.0};
    auto share = [&](auto a, auto b, auto& x, auto& y) {
        const auto [ox, oy] = otherwise(double(a), double(b));
        const double sum = double(a) + double(b);
        using T = std::remove_reference_t<decltype(x)>;
        x = T(sounded ? sum * shares[0] : ox);
        y = T(sounded ? sum * shares[1] : oy);
    };
    share(from.left.attackEnvelope, from.right.attackEnvelope, into.left.attackEnvelope, into.right.attackEnvelope);
    share(from.left.releaseEnvelope, from.right.releaseEnvelope, into.left.releaseEnvelope, into.right.releaseEnvelope);
    for (int i = 0; i < 4; ++i)
        share(from.left.smoothers[i], from.right.smoothers[i], into.left.smoothers[i], into.right.smoothers[i]);
    return into;
}

LeftRight leftRightOfMidSide(const ChannelDetector& mid, const ChannelDetector& side)
{
    const LeftRight from{mid, side};
    LeftRight into = from;
    combineSplitters(into.left.splitter, into.right.splitter, dsp::leftRightOf);
    // Without magnitudes nothing tells which side was louder, so both get the most that the two
    // levels could add up to: 0.4 and 0.2 give 0.6 twice.
    return levelsShared(from, into, [](double m, double s) { return std::pair{m + s, m + s}; });
}

LeftRight midSideOfLeftRight(const LeftRight& lr)
{
    LeftRight into = lr;
    combineSplitters(into.left.splitter, into.right.splitter, dsp::midSideOf);
    // In silence the levels are taken as if left and right had been in phase: 0.6 and 0.2 give mid
    // 0.4 and side 0.2.
    return levelsShared(lr, into, [](double l, double r) { return std::pair{(l + r) * 0.5, std::fabs(l - r) * 0.5}; });
}

LeftRight detectorsOf(StereoMode mode, CoreState& first, CoreState& second)
{
    if (mode == StereoMode::kUnlinked) return {monoDetectorOf(first), monoDetectorOf(second)};
    if (mode == StereoMode::kMidSide) return leftRightOfMidSide(monoDetectorOf(first), monoDetectorOf(second));
    // A linked core has one set of smoothers for both channels, so each side starts with a copy of
    // it; only the splitter and the envelopes have a right-hand version to read.
    LeftRight lr{monoDetectorOf(first), monoDetectorOf(first)};
    lr.right.splitter = first.splitterR;
    lr.right.attackEnvelope = first.attackFollowerR.state;
    lr.right.releaseEnvelope = first.releaseFollowerR.state;
    for (int i = 0; i < 4; ++i)
        for (ChannelDetector* c : {&lr.left, &lr.right}) {
            // The louder channel keeps its smoother and the other's shrinks in proportion:
            // envelopes 0.6 and 0.2 with a smoother at 0.3 give 0.3 and 0.1. Where both envelopes
            // are zero the copies stay as they are, which avoids dividing zero by zero.
            const double louder = std::max(envelopeOf(lr.left, i), envelopeOf(lr.right, i));
            if (louder > 0.0) c->smoothers[i] *= envelopeOf(*c, i) / louder;
        }
    return lr;
}

void setDetectors(StereoMode mode, const LeftRight& lr, CoreState& first, CoreState& second)
{
    if (mode == StereoMode::kUnlinked || mode == StereoMode::kMidSide) {
        const LeftRight heard = mode == StereoMode::kMidSide ? midSideOfLeftRight(lr) : lr;
        // The right-hand members of `first` keep their old values here; the linked branch below
        // overwrites them on the way back.
        setMonoDetector(first, heard.left);
        return setMonoDetector(second, heard.right);
    }
    setMonoDetector(first, lr.left);
    first.splitterR = lr.right.splitter;
    first.attackFollowerR.state = lr.right.attackEnvelope;
    first.releaseFollowerR.state = lr.right.releaseEnvelope;
    for (int i = 0; i < 4; ++i) {
        // Chosen for each smoother by its own envelope, so the attack smoothers may come from one
        // channel and the release ones from the other; a tie takes the left.
        const ChannelDetector& louder = envelopeOf(lr.right, i) > envelopeOf(lr.left, i) ? lr.right : lr.left;
        smoothersOf(first, i)->state = louder.smoothers[i];
    }
}

// Slot i of the rings of `mode`, as left and right.
SamplePair ringFrame(StereoMode mode, const ShaperCore& first, const MonoShaperCore& second, int i)
{
    if (mode == StereoMode::kLinked) return {first.stereoRing.ring[2 * i], first.stereoRing.ring[2 * i + 1]};
    const SamplePair pair = {first.monoRing.ring[i], second.monoRing.ring[i]};
    return mode == StereoMode::kMidSide ? dsp::leftRightOf(pair.first, pair.second) : pair;
}

void setRingFrame(StereoMode mode, ShaperCore& first, MonoShaperCore& second, int i, SamplePair lr)
{
    if (mode == StereoMode::kLinked) {
        first.stereoRing.ring[2 * i] = lr.first;
        first.stereoRing.ring[2 * i + 1] = lr.second;
        return;
    }
    const SamplePair pair = mode == StereoMode::kMidSide ? dsp::midSideOf(lr.first, lr.second) : lr;
    first.monoRing.ring[i] = pair.first;
    second.monoRing.ring[i] = pair.second;
}

// Copies where a ring stands and how far its delay fade has got, but no samples; a template
// because the mono and stereo rings may differ in type.
template <class To, class From>
void takePlace(To& to, const From& from)
{
    to.delay = from.delay;
    to.pos = from.pos;
    to.fadeFrom = from.fadeFrom;
    to.fadeDone = from.fadeDone;
    to.fadeFrames = from.fadeFrames;
}

void handOverRings(StereoMode from, StereoMode to, ShaperCore& first, MonoShaperCore& second)
{
    // Every slot keeps its index, so the position can be copied unchanged. Unlinked and Mid/Side
    // use the same two mono rings, which works in place because ringFrame returns both values
    // before setRingFrame writes them.
    for (int i = 0; i < dsp::kRingFrames; ++i) setRingFrame(to, first, second, i, ringFrame(from, first, second, i));
    // The first mono ring speaks for both, so the two must have run in step, with the same delay,
    // position and fade. Between Unlinked and Mid/Side the rings already hold their place and
    // nothing is copied.
    if (to == StereoMode::kLinked) return takePlace(first.stereoRing, first.monoRing);
    if (from == StereoMode::kLinked) {
        takePlace(first.monoRing, first.stereoRing);
        takePlace(second.monoRing, first.stereoRing);
    }
}

}  // namespace

void handOver(StereoMode from, StereoMode to, ShaperCore& first, MonoShaperCore& second)
{
    if (from == to) return;
    // Taken as copies before setDetectors writes, because the old and the new mode share the
    // left-hand members of `first`.
    const LeftRight detectors = detectorsOf(from, first, second);
    handOverRings(from, to, first, second);
    setDetectors(to, detectors, first, second);
}

}  // namespace morvane::engine
