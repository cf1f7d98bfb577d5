// The editor's face (laid out in editor/face_layout.h), drawn with NanoVG: the scrolling display of the last
// four seconds (input and output level above; the gain applied below, lift
// green above 0 dB, cut red below, in the render tool's plot's colours and
// scales), Attack and Release large, Master Gain and Bypass, the detector's
// settings grouped and smaller, the stereo mode and the detector's filter,
// the mix and the output's end with the ceiling's and the over's lights, and
// the factory presets.
//
// Every control shows the value text a host shows, at the rate the plugin
// runs at. A knob: a drag moves it (slower with Shift held), the wheel steps
// it (Master Gain, which takes values between its steps, by tenths of a dB,
// where a drag leaves it too), a double-click brings back its default, and a
// click on its value text takes a typed value (Enter sets it, Escape leaves
// it). A click toggles a switch and chooses a choice's button; the wheel
// steps either. Each edit reaches the host through the model as a begin/end
// gesture; the values drawn are always the host's.
#pragma once

#include <cstdint>
#include <string>

#include "NanoVG.hpp"
#include "Widget.hpp"
#include "editor/display_history.h"
#include "editor/editor_model.h"
#include "editor/face_layout.h"
#include "plugin/parameter_table.h"

namespace morvane::editor {

class EditorFace {
public:
    // A face opening anew: what the ring holds from before (the audio of the
    // time the editor was closed, or only its first seconds where the ring
    // filled) is left out, and the display starts empty.
    // It watches the model's ring while it lives, so that the audio thread
    // collects points for it.
    explicit EditorFace(EditorModel& model);
    ~EditorFace();
    EditorFace(const EditorFace&) = delete;
    EditorFace& operator=(const EditorFace&) = delete;

    // Takes the points that arrived and looks at the host's values; true
    // where the picture changed.
    bool refresh();

    // Draws the face over `width` x `height` pixels.
    void draw(DGL_NAMESPACE::NanoVG& vg, double width, double height);

    // The widget's events, at pixel positions; each true where it was the
    // face's and the picture changed.
    bool mouse(const DGL_NAMESPACE::Widget::MouseEvent& ev);
    bool motion(const DGL_NAMESPACE::Widget::MotionEvent& ev);
    bool scroll(const DGL_NAMESPACE::Widget::ScrollEvent& ev);
    bool keyboard(const DGL_NAMESPACE::Widget::KeyboardEvent& ev);
    bool character(const DGL_NAMESPACE::Widget::CharacterInputEvent& ev);

    const DisplayHistory& history() const { return history_; }

private:
    const Control* controlAt(double x, double y) const;
    void drawDisplay(DGL_NAMESPACE::NanoVG& vg);
    void drawControl(DGL_NAMESPACE::NanoVG& vg, const Control& c);
    void drawLight(DGL_NAMESPACE::NanoVG& vg, const Light& light, bool lit, const DGL_NAMESPACE::Color& colour);
    void drawPresets(DGL_NAMESPACE::NanoVG& vg);
    void setByGesture(int param, float value);
    void commitTyped();

    EditorModel& model_;
    DisplayHistory history_;
    float drawn_[plugin::kPluginParameterCount] = {};  // the values last drawn
    std::int32_t drawnRate_ = 0;                       // and the rate their texts were at
    Placement placement_ = {1.0, 0.0, 0.0};
    // A position in pixels on the grid.
    double gridX(double x) const { return (x - placement_.x) / placement_.scale; }
    double gridY(double y) const { return (y - placement_.y) / placement_.scale; }

    int dragged_ = -1;  // the parameter being dragged
    double dragFrom_ = 0, dragValue_ = 0;
    int lastPressed_ = -1;
    std::uint32_t lastPressTime_ = 0;

    int typing_ = -1;  // the parameter whose value is being typed
    std::string typed_;
};

}  // namespace morvane::editor
