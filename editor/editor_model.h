// What the editor needs of the plugin it shows: its parameters' plain values
// (0..128 as the engine reads them: a stepped parameter's byte, Master
// Gain's between its bytes too, as plugin::heldValue holds them), edits that
// reach the host as begin/end gestures, the rate the audio runs at, and the
// display points the audio thread hands over. Each format's glue gives the
// editor one.
#pragma once

#include <cstdint>

#include "plugin/display_points.h"

namespace morvane::editor {

class EditorModel {
public:
    virtual ~EditorModel() = default;

    // The value the host has now.
    virtual float value(int param) const = 0;
    // An edit: beginEdit, any number of edit, endEdit, as the user drags.
    virtual void beginEdit(int param) = 0;
    virtual void edit(int param, float value) = 0;
    virtual void endEdit(int param) = 0;

    // The rate the plugin runs at, in Hz, for the Delay's samples in its
    // text; 0 while it runs at none (the text then gives the milliseconds
    // alone, and a Delay typed in samples is read at 44.1 kHz).
    virtual std::int32_t sampleRate() const = 0;

    // The points of the audio the engine shaped.
    virtual plugin::DisplayRing& displayRing() = 0;
};

}  // namespace morvane::editor
