// Second-order allpass section in z^-2.
//
//   y[n] = c * (x[n] + y[n-2]) - x[n-2]        H(z) = (c - z^-2) / (1 - c z^-2)
//
// State: x1, x2 the last two inputs, y1, y2 the last two outputs (floats, as
// the audio). c is the square of the section's design value, fixed once set.
// The step is evaluated in double and rounded to float once.
#pragma once

namespace morvane::dsp {

struct AllpassSection {
    float c = 0.0f;
    float x1 = 0.0f;
    float x2 = 0.0f;
    float y1 = 0.0f;
    float y2 = 0.0f;

    float step(float x)
    {
        const float y = static_cast<float>(double(c) * (double(x) + double(y2)) - double(x2));
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

    void clear() { x1 = x2 = y1 = y2 = 0.0f; }
};

}  // namespace morvane::dsp
