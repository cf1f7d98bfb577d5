// The CLAP plugin's editor: the gui and timer-support extensions, and what
// links the editor on the main thread with the audio thread. The editor's
// edits go to the audio thread through a ring and from there to the host as
// gesture and value events (in process() or, when the host is not
// processing, in its params flush); the values the host has reach the editor
// through atomics the audio and main threads write after taking the host's
// changes. Neither thread waits for the other.
#pragma once

#include <clap/ext/gui.h>
#include <clap/ext/timer-support.h>
#include <clap/host.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "editor/editor_model.h"
#include "params/parameter_block.h"
#include "plugin/display_points.h"
#include "plugin/parameter_table.h"
#include "plugin/plugin_processor.h"
#include "plugin/settings.h"

namespace morvane::editor {
class EditorWindow;
}

namespace morvane::clap {

class EditorLink final : public editor::EditorModel {
public:
    // `shaper` is the instance's engine while active, which the main thread
    // makes and ends.
    EditorLink(const clap_host_t* host, const std::optional<plugin::PluginProcessor>& shaper);
    ~EditorLink() override;

    // Any thread that has taken the host's changes: the values to show.
    void show(const plugin::PluginSettings& settings);
    // The audio thread, or the main thread in a flush: takes the editor's
    // edits into `values` and tells the host of each through `out`; whether
    // there were any.
    bool takeEdits(float (&values)[plugin::kPluginParameterCount], const clap_output_events_t* out);

    float value(int param) const override { return shown_[param].load(std::memory_order_relaxed); }
    void beginEdit(int param) override;
    void edit(int param, float value) override;
    void endEdit(int param) override;
    std::int32_t sampleRate() const override { return shaper_ ? shaper_->sampleRate() : 0; }
    plugin::DisplayRing& displayRing() override { return ring_; }

    // The gui extension's calls, on the main thread.
    bool create(bool floating);
    void destroy();
    bool setScale(double scale);
    bool size(std::uint32_t* width, std::uint32_t* height) const;
    bool setSize(std::uint32_t width, std::uint32_t height);
    bool setParent(const clap_window_t* window);
    bool showWindow();
    bool hideWindow();
    void onTimer(clap_id timer);

private:
    struct Edit {
        enum Kind : std::uint8_t { kBegin, kValue, kEnd } kind;
        std::uint8_t param;
        float value;
    };
    void send(const Edit& e);
    bool open(std::uintptr_t parent);

    const clap_host_t* host_;
    const std::optional<plugin::PluginProcessor>& shaper_;
    plugin::DisplayRing ring_;
    // Drained at every audio call or flush: a preset's edits of every
    // control, a few times over.
    plugin::SpscRing<Edit, 256> edits_;
    std::atomic<float> shown_[plugin::kPluginParameterCount] = {};

    bool created_ = false, floating_ = false;
    double scale_ = 1.0;
    std::uint32_t width_, height_;
    clap_id timer_ = CLAP_INVALID_ID;
    std::unique_ptr<editor::EditorWindow> window_;
};

// The extensions every instance offers; `linkOf` finds an instance's link.
const clap_plugin_gui_t* guiExtension();
const clap_plugin_timer_support_t* timerExtension();
EditorLink& linkOf(const clap_plugin_t* plugin);

}  // namespace morvane::clap
