// Where the editor's face draws its parts, on a grid of kWidth x kHeight
// units that scales with the widget, so a window of any size shows all of it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>

#include "params/parameter_block.h"
#include "plugin/parameter_table.h"

namespace morvane::editor {

inline constexpr double kWidth = 920, kHeight = 680;

struct Box {
    double x, y, w, h;
    bool contains(double px, double py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};
inline constexpr Box kLevelPanel = {70, 52, 830, 120};
inline constexpr Box kGainPanel = {70, 184, 830, 150};

// The grid on a widget of `width` x `height` pixels: as large as fits,
// centred.
struct Placement {
    double scale;  // pixels per unit
    double x, y;   // where the grid's origin falls
    Box onPixels(const Box& b) const { return {x + b.x * scale, y + b.y * scale, b.w * scale, b.h * scale}; }
};

inline Placement placementOn(double width, double height)
{
    const double scale = std::min(width / kWidth, height / kHeight);
    return {scale, (width - kWidth * scale) / 2, (height - kHeight * scale) / 2};
}

// A control: a knob of three sizes under its heading (the parameter's title,
// a small knob's its short name) with a producer's words under it (both the
// parameter table's), its value text below; or a switch with its words
// under it.
enum class Kind { kLargeKnob, kKnob, kSmallKnob, kSwitch };

struct Control {
    int param;
    Kind kind;
    double x, y;  // the knob's centre, the switch's middle

    bool small() const { return kind == Kind::kSmallKnob; }
    double radius() const { return kind == Kind::kLargeKnob ? 44 : kind == Kind::kKnob ? 30 : 19; }
    double headingSize() const { return small() ? 13 : 16; }  // the letters' height
    double wordsSize() const { return small() ? 10 : 12; }
    // The column a knob's lines are centred in; the detector's are 110 apart.
    double columnWidth() const { return small() ? 104 : 116; }
    Box knobBox() const { return {x - radius(), y - radius(), 2 * radius(), 2 * radius()}; }
    Box headingBox() const { return line(y - radius() - (small() ? 21 : 28), headingSize()); }
    Box wordsBox() const
    {
        if (kind == Kind::kSwitch) return line(switchBox().y + switchBox().h + 12, wordsSize());
        return line(y - radius() - (small() ? 7 : 12), wordsSize());
    }
    Box textBox() const { return {x - 52, y + radius() + 4, 104, 18}; }
    Box switchBox() const { return {x - 45, y - 16, 90, 32}; }

private:
    // A line of letters `size` high centred on `middle`, a unit clear of the
    // next line on each side.
    Box line(double middle, double size) const
    {
        return {x - columnWidth() / 2, middle - size / 2 - 1, columnWidth(), size + 2};
    }
};

// The detector's two rows: each a heading, words, a knob and its value text,
// 88.5 units from the heading's top to the text's foot, under the group's
// title and clear of each other.
inline constexpr double kDetectorY1 = 414, kDetectorY2 = 507;
// The row of the stages around the shaping, below everything else.
inline constexpr double kStagesY = 622;

inline constexpr Control kControls[] = {
    {params::kAttack, Kind::kLargeKnob, 95, 420},
    {params::kRelease, Kind::kLargeKnob, 225, 420},
    {params::kMasterGain, Kind::kKnob, 345, 410},
    {params::kBypass, Kind::kSwitch, 345, 515},
    {params::kFastAttackSmoothing, Kind::kSmallKnob, 510, kDetectorY1},
    {params::kFastReleaseSmoothing, Kind::kSmallKnob, 620, kDetectorY1},
    {params::kSlowAttackSmoothing, Kind::kSmallKnob, 730, kDetectorY1},
    {params::kSlowReleaseSmoothing, Kind::kSmallKnob, 840, kDetectorY1},
    {params::kAttackDetectorDecay, Kind::kSmallKnob, 565, kDetectorY2},
    {params::kReleaseDetectorDecay, Kind::kSmallKnob, 675, kDetectorY2},
    {params::kDelay, Kind::kSmallKnob, 785, kDetectorY2},
    {plugin::kMix, Kind::kSmallKnob, 72, kStagesY},
    {plugin::kStereoMode, Kind::kSmallKnob, 180, kStagesY},
    {plugin::kDetectorHighPass, Kind::kSmallKnob, 288, kStagesY},
    {plugin::kDetectorLowPass, Kind::kSmallKnob, 395, kStagesY},
    {plugin::kDetectorListen, Kind::kSwitch, 505, kStagesY - 8},
    {plugin::kDeltaListen, Kind::kSwitch, 625, kStagesY - 8},
    {plugin::kCeiling, Kind::kSwitch, 745, kStagesY - 8},
    {plugin::kCeilingLevel, Kind::kSmallKnob, 862, kStagesY},
};

inline constexpr Box kDetectorGroup = {445, 342, 460, 214};
inline constexpr double kDetectorTitleHeight = 24;  // the group's "Detector" at its top
// The plugin's name, top left, with room for it at its size.
inline constexpr Box kTitle = {20, 10, 200, 28};

// The button of the factory preset at `index` (plugin/presets.h), in a row
// beside the title: where it is drawn and where a click chooses it. Six fit
// between the title and the face's right edge, the longest name (13 units
// high, about 109 wide) inside its button.
inline constexpr Box presetButton(std::size_t index)
{
    constexpr double kFirstX = 226, kButtonWidth = 112, kGap = 4;
    return {kFirstX + double(index) * (kButtonWidth + kGap), kTitle.y, kButtonWidth, kTitle.h};
}

// The control of parameter `param`.
inline const Control& controlOf(int param)
{
    return *std::find_if(std::begin(kControls), std::end(kControls),
                         [&](const Control& c) { return c.param == param; });
}

// Where the control of `param` draws its value text, and the whole control.
inline Box valueTextArea(int param) { return controlOf(param).textBox(); }

inline Box controlArea(int param)
{
    const Control& c = controlOf(param);
    const bool isSwitch = c.kind == Kind::kSwitch;
    const Box first = isSwitch ? c.switchBox() : c.headingBox(), last = isSwitch ? c.wordsBox() : c.textBox();
    const double x = std::min({first.x, last.x, c.wordsBox().x}), y = first.y;
    const double right = std::max({first.x + first.w, last.x + last.w, c.wordsBox().x + c.wordsBox().w});
    return {x, y, right - x, last.y + last.h - y};
}

}  // namespace morvane::editor
