// A value on its way from `from` to `to` over `length` frames, `done` of them
// gone, as a control glides instead of stepping. Frame k from now has
//   value(k) = from + (to - from) * (done + k) / length                  linear
//   value(k) = exp(ln from + (ln to - ln from) * (done + k) / length)    geometric
// while done + k < length, and `to` exactly from then on. Geometric ramps
// move evenly in dB (or on any log scale) and need from and to above 0; a
// ramp of others goes linearly. Each value depends only on its frame's place
// in the ramp, so cutting the frames into calls in any way gives the same.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace morvane::dsp {

struct Ramp {
    double from = 0.0;
    double to = 0.0;
    std::int32_t length = 0;
    std::int32_t done = 0;
    bool geometric = false;

    bool moving() const { return done < length; }

    double at(std::int64_t k) const
    {
        const std::int64_t frame = done + k;
        if (frame >= length) return to;
        const double t = static_cast<double>(frame) / length;
        if (geometric && from > 0.0 && to > 0.0) return std::exp(std::log(from) + (std::log(to) - std::log(from)) * t);
        return from + (to - from) * t;
    }

    double value() const { return at(0); }

    void jumpTo(double v)
    {
        from = to = v;
        length = done = 0;
    }

    // Starts again from where the value has got to; no ramp where it is
    // there already.
    void glideTo(double v, std::int32_t frames)
    {
        from = value();
        to = v;
        done = 0;
        length = v == from ? 0 : std::max<std::int32_t>(frames, 1);
    }

    void advance(std::int64_t frames)
    {
        done = static_cast<std::int32_t>(std::min<std::int64_t>(length, done + frames));
    }
};

}  // namespace morvane::dsp
