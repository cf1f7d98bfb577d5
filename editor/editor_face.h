// The editor's face, drawn with NanoVG: the scrolling display of the last
// four seconds (input and output level above; the gain applied below, lift
// green above 0 dB, cut red below, in the render tool's plot's colours and
// scales), Attack and Release large, Master Gain and Bypass, the detector's
// settings grouped and smaller, and the factory presets.
//
// Every control shows the value text a host shows. A drag moves it (slower
// with Shift held), the wheel steps it, a double-click brings back its
// default, and a click on its value text takes a typed value (Enter sets it,
// Escape leaves it). Each edit reaches the host through the model as a
// begin/end gesture; the values drawn are always the host's.
//
// The face is laid out on a kWidth x kHeight grid that scales with the
// widget, so any size of the window's shape shows all of it.
#pragma once

#include <cstdint>
#include <string>

#include "NanoVG.hpp"
#include "Widget.hpp"
#include "editor/display_history.h"
#include "editor/editor_model.h"

namespace morvane::editor {

inline constexpr double kWidth = 920, kHeight = 560;

// Where the face draws its parts, on the kWidth x kHeight grid.
struct Box {
    double x, y, w, h;
    bool contains(double px, double py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};
inline constexpr Box kLevelPanel = {70, 52, 830, 120};
inline constexpr Box kGainPanel = {70, 184, 830, 150};

class EditorFace {
public:
    explicit EditorFace(EditorModel& model) : model_(model) {}

    // Takes the points that arrived; true where the picture changed.
    bool takePoints() { return history_.drain(model_.displayRing()); }
    // The editor opened anew: the display starts empty.
    void restart();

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

    // One of the controls: where it is drawn and what it sets.
    struct Control;

private:
    const Control* controlAt(double x, double y) const;
    void drawDisplay(DGL_NAMESPACE::NanoVG& vg);
    void drawControl(DGL_NAMESPACE::NanoVG& vg, const Control& c);
    void drawPresets(DGL_NAMESPACE::NanoVG& vg);
    void setByGesture(int param, std::int32_t value);
    void commitTyped();
    double toGrid(double pixels) const { return pixels / scale_; }

    EditorModel& model_;
    DisplayHistory history_;
    double scale_ = 1.0;  // pixels per grid unit
    double originX_ = 0, originY_ = 0;

    int dragged_ = -1;  // the parameter being dragged
    double dragFrom_ = 0, dragValue_ = 0;
    int lastPressed_ = -1;
    std::uint32_t lastPressTime_ = 0;

    int typing_ = -1;  // the parameter whose value is being typed
    std::string typed_;
};

}  // namespace morvane::editor
