/*
 * Keeps the newest display points in a circular buffer and derives from them what the picture
 * needs: the gain axis, the held lights and a level scale. The buffer starts full of quiet points,
 * so readers can walk all kShownPoints before any audio has arrived.
 */
#include "editor/display_history.h"

#include <algorithm>
#include <cmath>

#include "engine/gain_meters.h"

namespace morvane::editor {

bool DisplayHistory::drain(plugin::DisplayRing& ring)
{
    plugin::DisplayPoint taken[64];
    bool any = false;
    while (const std::size_t n = ring.pop(taken, std::size(taken))) {
        for (std::size_t i = 0; i < n; ++i) {
            points_[next_] = taken[i];
            next_ = (next_ + 1) % kShownPoints;
        }
        received_ += n;
        any = true;
    }
    return any;
}

void DisplayHistory::clear()
{
    std::fill(points_.begin(), points_.end(), kQuiet);
    next_ = 0;
    received_ = 0;
}

GainAxis DisplayHistory::gainAxis() const
{
    // Starting at 0 and clamping keeps 0 dB inside the axis. A deepest cut of -7.5 dB gives
    // floor(-1.25) * 6 = -12, and no lift gives 0, raised to +6.
    double lowest = 0.0, highest = 0.0;
    for (const plugin::DisplayPoint& p : points_) {
        lowest = std::min(lowest, engine::cutDb(p.gains));
        highest = std::max(highest, engine::liftDb(p.gains));
    }
    constexpr double kStep = 6.0;
    return {std::clamp(std::floor(lowest / kStep) * kStep, engine::kCutScale.minimumDb, -kStep),
            std::clamp(std::ceil(highest / kStep) * kStep, kStep, engine::kLiftScale.maximumDb)};
}

plugin::OutputLights DisplayHistory::heldLights() const
{
    plugin::OutputLights lit = plugin::kNoLights;
    for (std::size_t i = kShownPoints - kLightHoldPoints; i < kShownPoints; ++i) lit.include(at(i).lights);
    return lit;
}

double levelDbfs(float peak)
{
    const double dbfs = peak > 0.0f ? 20.0 * std::log10(peak) : kLowestShownDbfs;
    return std::clamp(dbfs, kLowestShownDbfs, kHighestShownDbfs);
}

}  // namespace morvane::editor
