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
    double step = 0.0;     // a frame's, linearly
    double logFrom = 0.0;  // geometrically: ln from and ln to, and a frame's step
    double logTo = 0.0;
    double logStep = 0.0;

    bool moving() const { return done < length; }
    // Whether frames go by the logarithm (logAt) rather than linearly.
    bool logarithmic() const { return geometric && from > 0.0 && to > 0.0; }

    double at(std::int64_t k) const
    {
        const std::int64_t frame = done + k;
        if (frame >= length) return to;
        return logarithmic() ? std::exp(logAt(k)) : from + step * static_cast<double>(frame);
    }
    // ln value(k), for a logarithmic ramp.
    double logAt(std::int64_t k) const
    {
        const std::int64_t frame = std::min<std::int64_t>(done + k, length);
        return frame == length ? logTo : logFrom + logStep * static_cast<double>(frame);
    }

    double value() const { return at(0); }

    // at(k), at(k + 1), ... into out[0 .. n), the linear way (or ln of them,
    // logAt, for `logs`): a loop without branches up to the ramp's end.
    void fill(std::int64_t k, int n, double* out, bool logs = false) const
    {
        const std::int64_t first = done + k;
        const int ramping = static_cast<int>(std::clamp<std::int64_t>(length - first, 0, n));
        const double start = logs ? logFrom : from;
        const double perFrame = logs ? logStep : step;
        for (int i = 0; i < ramping; ++i) out[i] = start + perFrame * static_cast<double>(first + i);
        std::fill(out + ramping, out + n, logs ? logTo : to);
    }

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
        if (length == 0) return;
        step = (to - from) / length;
        if (logarithmic()) {
            logFrom = std::log(from);
            logTo = std::log(to);
            logStep = (logTo - logFrom) / length;
        }
    }

    void advance(std::int64_t frames)
    {
        done = static_cast<std::int32_t>(std::min<std::int64_t>(length, done + frames));
    }
};

}  // namespace morvane::dsp
