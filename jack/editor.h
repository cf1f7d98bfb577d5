// The standalone's editor, in a window of its own. With no host to tell,
// the editor's edits go straight to the process callback, through a ring
// that the callback drains at its start; the callback never waits for the
// editor, nor the editor for it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "editor/editor_model.h"
#include "params/parameter_block.h"
#include "plugin/display_points.h"
#include "plugin/parameter_table.h"

namespace morvane::jack {

// Whether there is a display to show the editor on; where there is none,
// says so on stderr. (DGL does not survive its absence.)
bool displayFound();

class StandaloneEditor final : public editor::EditorModel {
public:
    // The values the engine starts with.
    explicit StandaloneEditor(const float (&values)[plugin::kPluginParameterCount]);

    // The process callback: the edits since its last call, into `values`;
    // whether there were any.
    bool takeEdits(float (&values)[plugin::kPluginParameterCount]);
    // The main thread: shows the window, its texts at the engine's `rate`,
    // until it is closed or `stopping`, calling `eachPicture` after each of
    // its pictures.
    void run(std::int32_t rate, const std::atomic<bool>& stopping, const std::function<void()>& eachPicture);

    float value(int param) const override { return shown_[param]; }
    void beginEdit(int) override {}
    void edit(int param, float value) override;
    void endEdit(int) override {}
    std::int32_t sampleRate() const override { return rate_; }
    plugin::DisplayRing& displayRing() override { return ring_; }

private:
    struct Edit {
        std::int32_t param;
        float value;
    };

    plugin::DisplayRing ring_;
    plugin::SpscRing<Edit, 1024> edits_;
    float shown_[plugin::kPluginParameterCount];  // the main thread's, each a plugin::heldValue
    std::int32_t rate_ = 0;
};

}  // namespace morvane::jack
