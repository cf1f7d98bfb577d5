// Where the editor's face draws its parts, on a grid of kWidth x kHeight
// units that scales with the widget, so a window of any size shows all of it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>

#include "params/parameter_block.h"
#include "plugin/parameter_table.h"

namespace morvane::editor {

inline constexpr double kWidth = 920, kHeight = 700;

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
// a small knob's its short name, or the face's own where the group's title
// says the rest) with a producer's words under it (the parameter table's),
// its value text below; a switch with its words under it (a small one's as
// small as a small knob's); or a choice of a few steps, a button each
// showing its text, stacked under a small knob's heading and words.
enum class Kind { kLargeKnob, kKnob, kSmallKnob, kSwitch, kSmallSwitch, kChoice };

struct Control {
    int param;
    Kind kind;
    double x, y;                    // the knob's centre, the switch's middle, a choice's as a small knob's
    const char* heading = nullptr;  // the face's own heading, where not the table's
    double textWidth = 104;         // of a knob's value text

    const char* headingText() const
    {
        const plugin::PluginParameter& p = plugin::pluginParameter(param);
        return heading ? heading : kind == Kind::kSmallKnob ? p.facts.name : p.title;
    }

    bool small() const { return kind == Kind::kSmallKnob || kind == Kind::kSmallSwitch || kind == Kind::kChoice; }
    bool isSwitch() const { return kind == Kind::kSwitch || kind == Kind::kSmallSwitch; }
    bool isKnob() const { return !isSwitch() && kind != Kind::kChoice; }
    double radius() const { return kind == Kind::kLargeKnob ? 44 : kind == Kind::kKnob ? 30 : 19; }
    double headingSize() const { return small() ? 13 : 16; }  // the letters' height
    double wordsSize() const { return small() ? 10 : 12; }
    double textSize() const { return small() ? 12 : 14; }  // a value text's, a choice's steps'
    static constexpr double kSwitchTextSize = 13;          // a switch's heading and value
    // The column a control's lines are centred in; the detector's are 110 apart.
    double columnWidth() const { return small() || isSwitch() ? 104 : kind == Kind::kLargeKnob ? 130 : 116; }
    Box knobBox() const { return {x - radius(), y - radius(), 2 * radius(), 2 * radius()}; }
    Box headingBox() const { return line(y - radius() - (small() ? 21 : 28), headingSize()); }
    Box wordsBox() const
    {
        if (isSwitch()) return line(switchBox().y + switchBox().h + 12, wordsSize());
        return line(y - radius() - (small() ? 7 : 12), wordsSize());
    }
    Box textBox() const { return {x - textWidth / 2, y + radius() + 4, textWidth, 18}; }
    Box switchBox() const { return {x - 45, y - 16, 90, 32}; }
    // A choice's button for `step`, from the top; they fill a small knob's
    // place from under its words to its value text's foot.
    Box optionBox(int step) const { return {x - 42, y - 17 + 20 * step, 84, 18}; }
    int options() const { return plugin::pluginParameter(param).facts.maximum + 1; }
    // Where a press or the wheel works the control.
    Box hitBox() const
    {
        if (isSwitch()) return switchBox();
        if (kind == Kind::kChoice) return {x - 42, y - 17, 84, 20.0 * options() - 2};
        return knobBox();
    }

private:
    // A line of letters `size` high centred on `middle`, a unit clear of the
    // next line on each side.
    Box line(double middle, double size) const
    {
        return {x - columnWidth() / 2, middle - size / 2 - 1, columnWidth(), size + 2};
    }
};

// A group of controls: a frame with its title at the top.
struct Group {
    Box box;
    const char* title;

    static constexpr double kTitleHeight = 24, kTitleSize = 14, kTitleInset = 12;
    Box titleRow() const { return {box.x, box.y, box.w, kTitleHeight}; }
    Box underTitle() const { return {box.x, box.y + kTitleHeight, box.w, box.h - kTitleHeight}; }
};

inline constexpr Group kDetectorGroup = {{445, 342, 460, 214}, "Detector"};
// Below the rest: the stereo mode and what the detector hears; the mix and
// the output's end.
inline constexpr Group kStereoGroup = {{10, 566, 425, 124}, "Stereo & detector filter"};
inline constexpr Group kOutputGroup = {{445, 566, 460, 124}, "Mix & output"};
inline constexpr Group kGroups[] = {kDetectorGroup, kStereoGroup, kOutputGroup};

// The detector's two rows: each a heading, words, a knob and its value text,
// 88.5 units from the heading's top to the text's foot, under the group's
// title and clear of each other; the lower groups' one row.
inline constexpr double kDetectorY1 = 414, kDetectorY2 = 507, kStagesY = 638;

inline constexpr Control kControls[] = {
    {params::kAttack, Kind::kLargeKnob, 95, 420},
    {params::kRelease, Kind::kLargeKnob, 225, 420},
    {params::kMasterGain, Kind::kKnob, 350, 410},
    {params::kBypass, Kind::kSwitch, 350, 515},
    {params::kFastAttackSmoothing, Kind::kSmallKnob, 510, kDetectorY1},
    {params::kFastReleaseSmoothing, Kind::kSmallKnob, 620, kDetectorY1},
    {params::kSlowAttackSmoothing, Kind::kSmallKnob, 730, kDetectorY1},
    {params::kSlowReleaseSmoothing, Kind::kSmallKnob, 840, kDetectorY1},
    {params::kAttackDetectorDecay, Kind::kSmallKnob, 555, kDetectorY2},
    {params::kReleaseDetectorDecay, Kind::kSmallKnob, 665, kDetectorY2},
    // Room for its samples at the rates hosts run at: "9.09 ms (1745 samples)".
    {params::kDelay, Kind::kSmallKnob, 790, kDetectorY2, nullptr, 146},
    {plugin::kStereoMode, Kind::kChoice, 64, kStagesY, "Stereo mode"},
    {plugin::kDetectorHighPass, Kind::kSmallKnob, 170, kStagesY, "High-pass"},
    {plugin::kDetectorLowPass, Kind::kSmallKnob, 274, kStagesY, "Low-pass"},
    {plugin::kDetectorListen, Kind::kSmallSwitch, 378, kStagesY, "Listen"},
    {plugin::kMix, Kind::kSmallKnob, 510, kStagesY},
    // "Delta": the word producers know a listen to the difference by.
    {plugin::kDeltaListen, Kind::kSmallSwitch, 620, kStagesY, "Delta"},
    {plugin::kCeiling, Kind::kSmallSwitch, 730, kStagesY, "Ceiling"},
    {plugin::kCeilingLevel, Kind::kSmallKnob, 840, kStagesY, "Ceiling level"},
};

// The output's two lights, in its group's title row: a dot and its words
// each. Each stays lit while any of the last kLightHoldPoints display points
// showed it (editor/display_history.h).
struct Light {
    Box box;
    const char* words;

    static constexpr double kDotRadius = 5, kWordsInset = 16, kWordsSize = 12;
};
inline constexpr Light kCeilingLight = {{680, 570, 100, 16}, "Ceiling acting"};
inline constexpr Light kOverLight = {{795, 570, 100, 16}, "Over 0 dBFS"};

// The plugin's name, top left, with room for it at its size.
inline constexpr Box kTitle = {20, 10, 200, 28};

// The button of the factory preset at `index` (plugin/presets.h), in a row
// beside the title: where it is drawn and where a click chooses it. Six fit
// between the title and the face's right edge, the longest name (kPresetSize
// units high, about 109 wide) inside its button.
inline constexpr double kPresetSize = 13;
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
    const bool isSwitch = c.isSwitch();
    const Box first = isSwitch ? c.switchBox() : c.headingBox();
    const Box last = isSwitch ? c.wordsBox() : c.kind == Kind::kChoice ? c.optionBox(c.options() - 1) : c.textBox();
    const double x = std::min({first.x, last.x, c.wordsBox().x}), y = first.y;
    const double right = std::max({first.x + first.w, last.x + last.w, c.wordsBox().x + c.wordsBox().w});
    return {x, y, right - x, last.y + last.h - y};
}

}  // namespace morvane::editor
