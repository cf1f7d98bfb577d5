#include "tools/render/hit_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

namespace morvane::tools {

namespace {

constexpr double kRiseDb = 10.0;
constexpr double kRiseSeconds = 0.010;
// A hit reaches within this of the file's loudest point, and rises this far
// above its quiet (the level most of the file stays above) by kRiseDb.
constexpr double kHitsBelowThePeakDb = 40.0;
constexpr double kQuietPercentile = 0.10;
// Hits closer than half the usual spacing are one hit ringing on, within
// these bounds.
constexpr double kClosestSpacingSeconds = 0.030;
constexpr double kWidestSpacingSeconds = 0.250;
constexpr double kAttackSeconds = 0.020;
// The tails are measured over 20 ms around two moments after the hit.
constexpr double kTailSeconds[] = {0.150, 0.250};
constexpr double kTailHalfWindowSeconds = 0.010;

std::size_t pointsIn(const LevelTrace& trace, double seconds)
{
    return static_cast<std::size_t>(std::lround(seconds / trace.pointSeconds()));
}

double peakOf(const std::vector<double>& dbfs, std::size_t first, std::size_t last)
{
    return *std::max_element(dbfs.begin() + first, dbfs.begin() + last);
}

// "+1.5 dB", or "not finite" for a level or change of a NaN or an infinity.
std::string decibels(double db, const char* unit)
{
    if (!std::isfinite(db)) return "not finite";
    char text[32];
    std::snprintf(text, sizeof text, "%+.1f %s", db, unit);
    return text;
}

// A sum of changes in dB and how many went into it.
struct Mean {
    double sum = 0.0;
    int count = 0;

    void add(double db)
    {
        if (std::isnan(db)) return;
        sum += db;
        ++count;
    }
    std::string text() const { return count == 0 ? "-" : decibels(sum / count, "dB"); }
};

struct KindSummary {
    std::string kind;
    int hits = 0;
    Mean attack;
    Mean tails[std::size(kTailSeconds)];
};

// The mean change around `seconds` after the hit at point `start`, or NaN
// where the next hit comes first, the file ends or the tail is too quiet.
double tailChange(const LevelTrace& trace, std::size_t start, std::size_t next, double seconds)
{
    const std::size_t first = start + pointsIn(trace, seconds - kTailHalfWindowSeconds);
    const std::size_t last = start + pointsIn(trace, seconds + kTailHalfWindowSeconds);
    // At a rate of a few Hz a point is longer than the window.
    if (last > next || last > trace.points() || last <= first) return NAN;
    double sum = 0.0;
    for (std::size_t k = first; k < last; ++k) sum += trace.change(k);
    return sum / double(last - first);
}

// Where the input rises by kRiseDb within kRiseSeconds (against the loudest
// point before, so that a dip in a ringing tail is no rise) to at least
// `floor`.
std::vector<std::size_t> rises(const LevelTrace& trace, double floor)
{
    const std::size_t back = std::max<std::size_t>(1, pointsIn(trace, kRiseSeconds));
    std::vector<std::size_t> found;
    for (std::size_t k = 0; k < trace.points(); ++k) {
        // Before the file there is silence.
        const double before = k == 0 ? kSilentDbfs
                                     : *std::max_element(trace.inputDbfs.begin() + (k > back ? k - back : 0),
                                                         trace.inputDbfs.begin() + k);
        const double level = trace.inputDbfs[k];
        if (level >= floor && level - before >= kRiseDb && (found.empty() || found.back() + 1 != k)) found.push_back(k);
    }
    return found;
}

// The level below which no hit is: kHitsBelowThePeakDb under the loudest
// point, and kRiseDb above the quiet the material stays above.
double hitFloor(const LevelTrace& trace)
{
    std::vector<double> levels(trace.inputDbfs.begin(), trace.inputDbfs.begin() + trace.points());
    std::vector<double> sounding;
    std::copy_if(levels.begin(), levels.end(), std::back_inserter(sounding), [](double l) { return l > kSilentDbfs; });
    if (sounding.empty()) return HUGE_VAL;
    const auto quiet = sounding.begin() + std::ptrdiff_t(kQuietPercentile * double(sounding.size() - 1));
    std::nth_element(sounding.begin(), quiet, sounding.end());
    const double loudest = *std::max_element(levels.begin(), levels.end());
    return std::max(loudest - kHitsBelowThePeakDb, *quiet + kRiseDb);
}

// Half the median spacing of the rises, within the bounds, in points.
std::size_t hitSpacing(const LevelTrace& trace, const std::vector<std::size_t>& rises)
{
    std::vector<std::size_t> gaps;
    for (std::size_t i = 1; i < rises.size(); ++i) gaps.push_back(rises[i] - rises[i - 1]);
    double seconds = kClosestSpacingSeconds;
    if (!gaps.empty()) {
        std::nth_element(gaps.begin(), gaps.begin() + std::ptrdiff_t(gaps.size() / 2), gaps.end());
        seconds = 0.5 * double(gaps[gaps.size() / 2]) * trace.pointSeconds();
    }
    return pointsIn(trace, std::clamp(seconds, kClosestSpacingSeconds, kWidestSpacingSeconds));
}

}  // namespace

std::vector<Hit> findHits(const LevelTrace& trace)
{
    const std::vector<std::size_t> candidates = rises(trace, hitFloor(trace));
    const std::size_t spacing = hitSpacing(trace, candidates);
    std::vector<Hit> hits;
    std::size_t previous = 0;
    for (std::size_t k : candidates) {
        if (!hits.empty() && k - previous < spacing) continue;
        hits.push_back({static_cast<std::int64_t>(k) * trace.pointFrames, "hits"});
        previous = k;
    }
    return hits;
}

std::string tooFewHits(const std::vector<Hit>& hits)
{
    if (hits.empty() || hits.size() >= kFewestHitsToJudge) return "";
    return "only " + std::to_string(hits.size()) + (hits.size() == 1 ? " hit" : " hits") +
           " found: too few to judge the shaping by\n";
}

std::string hitReport(const LevelTrace& trace, const std::vector<Hit>& hits)
{
    const std::size_t n = trace.points();
    char line[160];
    std::string report;
    if (n == 0) return "too short to measure\n";
    const double peakIn = peakOf(trace.inputDbfs, 0, n);
    const double peakOut = peakOf(trace.outputDbfs, 0, n);
    std::snprintf(line, sizeof line, "peak        input %s   output %s   change %s\n", decibels(peakIn, "dBFS").c_str(),
                  decibels(peakOut, "dBFS").c_str(), decibels(peakOut - peakIn, "dB").c_str());
    report += line;
    if (hits.empty()) return report + "no hits found (no rise of 10 dB within 10 ms)\n";

    std::vector<KindSummary> kinds;
    for (std::size_t h = 0; h < hits.size(); ++h) {
        const std::size_t start = static_cast<std::size_t>(hits[h].frame / trace.pointFrames);
        if (start >= n) continue;
        const std::size_t next = h + 1 < hits.size() ? std::size_t(hits[h + 1].frame / trace.pointFrames) : n;
        const std::size_t attackEnd = std::min(n, start + pointsIn(trace, kAttackSeconds) + 1);
        auto kind =
            std::find_if(kinds.begin(), kinds.end(), [&](const KindSummary& s) { return s.kind == hits[h].kind; });
        if (kind == kinds.end()) {
            kinds.emplace_back().kind = hits[h].kind;
            kind = kinds.end() - 1;
        }
        ++kind->hits;
        kind->attack.add(peakOf(trace.outputDbfs, start, attackEnd) - peakOf(trace.inputDbfs, start, attackEnd));
        for (std::size_t t = 0; t < std::size(kTailSeconds); ++t)
            kind->tails[t].add(tailChange(trace, start, next, kTailSeconds[t]));
    }
    std::sort(kinds.begin(), kinds.end(), [](const KindSummary& a, const KindSummary& b) { return a.kind < b.kind; });
    std::snprintf(line, sizeof line, "%-14s %5s   %-22s %-16s %s\n", "", "hits", "attack (first 20 ms)",
                  "tail at 150 ms", "at 250 ms");
    report += line;
    for (const KindSummary& s : kinds) {
        std::snprintf(line, sizeof line, "%-14s %5d   %-22s %-16s %s\n", s.kind.c_str(), s.hits,
                      s.attack.text().c_str(), s.tails[0].text().c_str(), s.tails[1].text().c_str());
        report += line;
    }
    return report;
}

}  // namespace morvane::tools
