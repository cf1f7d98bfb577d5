/*
 * Draws the editor on a fixed grid scaled to the window, and turns mouse, wheel and key events
 * into edits of the model. draw stores the placement that the event handlers use to map pixels
 * back to the grid, so a click is judged against the last drawn picture. Parameter values stay in
 * the model; between events the face keeps only the state of a drag, a possible double-click and a
 * text being typed. A drag holds one gesture open from press to release, while other edits are
 * complete gestures made by setByGesture.
 */
#include "editor/editor_face.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

#include "engine/gain_meters.h"
#include "plugin/control_bytes.h"
// NanoVG's own interface, beside DGL's wrapper of it, for what the wrapper
// leaves out (shapes without antialiasing).
#include "plugin/parameter_table.h"
#include "plugin/parameter_texts.h"
#include "plugin/presets.h"
#include "plugin/settings.h"
#include "src/nanovg/nanovg.h"

namespace morvane::editor {

using DGL_NAMESPACE::Color;
using DGL_NAMESPACE::NanoVG;

namespace {

// The render tool's plot's colours.
const Color kInputColour = Color::fromHTML("#a8a8a8");
const Color kOutputColour = Color::fromHTML("#1f5fbf");
const Color kLiftColour = Color::fromHTML("#2a9d3f");
const Color kCutColour = Color::fromHTML("#c0392b");
const Color kBackground = Color(246, 246, 244);
const Color kPanel = Color(255, 255, 255);
const Color kGrid = Color(222, 222, 222);
const Color kInk = Color(30, 30, 30);
const Color kSoftInk = Color(110, 110, 110);
const Color kAccent = Color(60, 60, 66);
const Color kCeilingLit = Color::fromHTML("#e8a317");
// Brighter than cut's red, which the display draws in bars.
const Color kOverLit = Color::fromHTML("#e0201c");

constexpr std::uint32_t kDoubleClickMs = 400;

std::string valueText(int param, float value, std::int32_t rate)
{
    char text[plugin::kParameterTextCapacity];
    plugin::parameterText(param, value, text, sizeof text, rate);
    return text;
}

// Pixel y grows downward, so topDb lands on the panel's upper edge. On an axis from +6 to -12 dB,
// 0 dB lies 6 / 18, a third of the way down. The divisor is never zero because gainAxis keeps the
// ends at least 12 dB apart.
double gainY(const GainAxis& axis, double db)
{
    return kGainPanel.y + kGainPanel.h * (axis.topDb - db) / (axis.topDb - axis.bottomDb);
}

// A level of -12 dBFS lies 12 / 60, a fifth of the way down. Levels outside the axis would land
// outside the panel, so peaks come here through levelDbfs, which clamps them.
double levelY(double dbfs)
{
    return kLevelPanel.y + kLevelPanel.h * (kHighestShownDbfs - dbfs) / (kHighestShownDbfs - kLowestShownDbfs);
}

void label(NanoVG& vg, double x, double y, const char* text, float size, const Color& colour, int align)
{
    vg.fontSize(size);
    vg.fillColor(colour);
    vg.textAlign(align);
    vg.text(x, y, text, nullptr);
}

void fillBox(NanoVG& vg, const Box& b, const Color& colour)
{
    vg.beginPath();
    vg.rect(b.x, b.y, b.w, b.h);
    vg.fillColor(colour);
    vg.fill();
}

// The value drawn at a knob: its position along 270 degrees of arc.
double fraction(int param, float value)
{
    // The range is the divisor, so minimum and maximum must differ. In a range of 0 to 128, a
    // value of 32 gives 0.25.
    const params::ParameterDescription& p = plugin::pluginParameter(param).facts;
    return (double(value) - p.minimum) / double(p.maximum - p.minimum);
}

// A drag or the wheel leaves a control on one of its steps, or Master Gain,
// which takes values between its steps (0.375 dB apart), on a tenth of a dB.
constexpr double kTenthsPerDb = 10;

double tenthsOf(int param, float value) { return plugin::quantityOf(param, value) * kTenthsPerDb; }
float valueOfTenths(int param, double tenths) { return float(plugin::valueOfQuantity(param, tenths / kTenthsPerDb)); }

// A stepped control goes to the nearest whole value, 63.6 to 64. Master Gain is rounded in dB
// rather than in its own units: -1.04 dB is -10.4 tenths, which becomes -10 and so -1.0 dB.
float draggedTo(int param, double value)
{
    if (!plugin::takesValuesBetweenBytes(param)) return float(std::lround(value));
    return valueOfTenths(param, std::round(tenthsOf(param, float(value))));
}

float notchedBy(int param, float value, int notches)
{
    const params::ParameterDescription& p = plugin::pluginParameter(param).facts;
    if (!plugin::takesValuesBetweenBytes(param))
        return std::clamp(value + float(notches), float(p.minimum), float(p.maximum));
    return valueOfTenths(param, std::round(tenthsOf(param, value)) + notches);
}

// Every parameter must match exactly, so one changed control leaves no button marked. If two
// presets held the same values, the first would be shown. The -1 for no match equals no button's
// index.
int presetShown(EditorModel& model)
{
    for (std::size_t i = 0; i < std::size(plugin::kPresets); ++i) {
        const auto& bytes = plugin::kPresets[i].values;
        bool same = true;
        for (int p = 0; p < plugin::kPluginParameterCount; ++p) same = same && model.value(p) == bytes[p];
        if (same) return int(i);
    }
    return -1;
}

}  // namespace

bool EditorFace::refresh()
{
    // drain must stay first in this condition: || skips its right side once the left is true, and
    // points left undrained would stay in the ring when only the rate had changed.
    bool changed = history_.drain(model_.displayRing()) || model_.sampleRate() != drawnRate_;
    for (int p = 0; p < plugin::kPluginParameterCount; ++p) changed = changed || model_.value(p) != drawn_[p];
    return changed;
}

EditorFace::EditorFace(EditorModel& model) : model_(model)
{
    // The old points have to leave the ring before clear() wipes them from the history. In the
    // other order they would appear in the new display.
    history_.drain(model_.displayRing());
    history_.clear();
    model_.displayRing().watched.store(true, std::memory_order_relaxed);
}

// The model is held by reference and used here, so it must outlive the face.
EditorFace::~EditorFace() { model_.displayRing().watched.store(false, std::memory_order_relaxed); }

void EditorFace::draw(NanoVG& vg, double width, double height)
{
    // Events arriving before the next picture are mapped with this placement, so it has to be the
    // one the shapes below are drawn with.
    placement_ = placementOn(width, height);
    vg.beginPath();
    vg.rect(0, 0, width, height);
    vg.fillColor(kBackground);
    vg.fill();
    vg.save();
    vg.translate(placement_.x, placement_.y);
    vg.scale(placement_.scale, placement_.scale);
    label(vg, kTitle.x, kTitle.y + kTitle.h / 2, "kv morvane2", 22, kInk, NanoVG::ALIGN_LEFT | NanoVG::ALIGN_MIDDLE);
    drawPresets(vg);
    drawDisplay(vg);
    for (const Group& g : kGroups) {
        vg.beginPath();
        vg.roundedRect(g.box.x, g.box.y, g.box.w, g.box.h, 6);
        vg.strokeColor(kGrid);
        vg.strokeWidth(1.5);
        vg.stroke();
        label(vg, g.box.x + Group::kTitleInset, g.box.y + 14, g.title, Group::kTitleSize, kSoftInk,
              NanoVG::ALIGN_LEFT | NanoVG::ALIGN_MIDDLE);
    }
    const plugin::OutputLights lit = history_.heldLights();
    drawLight(vg, kCeilingLight, lit.ceilingActed, kCeilingLit);
    drawLight(vg, kOverLight, lit.overFullScale, kOverLit);
    for (const Control& c : kControls) drawControl(vg, c);
    vg.restore();
    // refresh compares against these, so a changed value or rate is reported again until a picture
    // has been drawn. Newly arrived points are reported only once, by the refresh that drains
    // them.
    for (int p = 0; p < plugin::kPluginParameterCount; ++p) drawn_[p] = model_.value(p);
    drawnRate_ = model_.sampleRate();
}

void EditorFace::drawPresets(NanoVG& vg)
{
    const int shown = presetShown(model_);
    for (std::size_t i = 0; i < std::size(plugin::kPresets); ++i) {
        const Box b = presetButton(i);
        vg.beginPath();
        vg.roundedRect(b.x, b.y, b.w, b.h, 4);
        vg.fillColor(int(i) == shown ? kAccent : kPanel);
        vg.fill();
        vg.strokeColor(kGrid);
        vg.stroke();
        label(vg, b.x + b.w / 2, b.y + b.h / 2, plugin::kPresets[i].name, kPresetSize, int(i) == shown ? kPanel : kInk,
              NanoVG::ALIGN_CENTER | NanoVG::ALIGN_MIDDLE);
    }
}

void EditorFace::drawDisplay(NanoVG& vg)
{
    // Taken once per picture, so that the grid, the bars and the zero line share one scale.
    const GainAxis axis = history_.gainAxis();
    for (const Box& panel : {kLevelPanel, kGainPanel}) fillBox(vg, panel, kPanel);
    char text[16];
    // The grid and its scales: every 12 dB of level, every 6 or 12 dB of gain.
    vg.strokeWidth(1);
    for (double db = kLowestShownDbfs; db <= kHighestShownDbfs; db += 12) {
        vg.beginPath();
        vg.moveTo(kLevelPanel.x, levelY(db));
        vg.lineTo(kLevelPanel.x + kLevelPanel.w, levelY(db));
        vg.strokeColor(kGrid);
        vg.stroke();
        std::snprintf(text, sizeof text, "%.0f", db);
        label(vg, kLevelPanel.x - 6, levelY(db), text, 11, kSoftInk, NanoVG::ALIGN_RIGHT | NanoVG::ALIGN_MIDDLE);
    }
    // An axis from +6 to -12 dB spans 18 dB and gets lines every 6 dB. From +12 to -18 dB it spans
    // 30 and gets them every 12: the first is at ceil(-1.5) * 12 = -12, then 0 and +12. Starting
    // on a multiple of the step keeps a line at 0 dB even where the bottom is not a multiple.
    const double gainStep = axis.topDb - axis.bottomDb > 24 ? 12 : 6;
    for (double db = std::ceil(axis.bottomDb / gainStep) * gainStep; db <= axis.topDb; db += gainStep) {
        vg.beginPath();
        vg.moveTo(kGainPanel.x, gainY(axis, db));
        vg.lineTo(kGainPanel.x + kGainPanel.w, gainY(axis, db));
        vg.strokeColor(kGrid);
        vg.stroke();
        // This format would write zero with a sign, even as -0 when ceil rounds a small negative
        // quotient, so the label replaces it with a plain 0.
        std::snprintf(text, sizeof text, "%+.0f", db);
        label(vg, kGainPanel.x - 6, gainY(axis, db), db == 0 ? "0" : text, 11, kSoftInk,
              NanoVG::ALIGN_RIGHT | NanoVG::ALIGN_MIDDLE);
    }
    label(vg, 14, kLevelPanel.y + kLevelPanel.h / 2, "level", 12, kSoftInk, NanoVG::ALIGN_LEFT | NanoVG::ALIGN_MIDDLE);
    label(vg, 14, kGainPanel.y + kGainPanel.h / 2, "gain", 12, kSoftInk, NanoVG::ALIGN_LEFT | NanoVG::ALIGN_MIDDLE);

    const double step = kLevelPanel.w / double(kShownPoints);
    // Lift and cut as bars from the 0 dB line, each colour one path. A bar of
    // no height is left out: NanoVG would draw a row of one pixel for it.
    // The bars are drawn without antialiasing: its fringe around each of
    // the 800 rectangles was most of the picture's cost on a software
    // renderer, and axis-aligned bars a pixel wide look the same without it.
    const double zero = gainY(axis, 0.0);
    const auto drawBars = [&](double (*db)(const dsp::GainRange&), const Color& colour) {
        nvgShapeAntiAlias(vg.getContext(), 0);
        vg.beginPath();
        for (std::size_t i = 0; i < kShownPoints; ++i) {
            // The exact comparison works because a gain of 0 dB goes through the same formula as
            // the zero line and gives the same number.
            const double y = gainY(axis, db(history_.at(i).gains));
            // A lift ends above the zero line and a cut below it, so the smaller y is the bar's
            // top in both cases and the height stays positive.
            if (y != zero) vg.rect(kGainPanel.x + double(i) * step, std::min(y, zero), step, std::abs(y - zero));
        }
        vg.fillColor(colour);
        vg.fill();
        nvgShapeAntiAlias(vg.getContext(), 1);
    };
    drawBars(engine::liftDb, kLiftColour);
    drawBars(engine::cutDb, kCutColour);
    // Drawn after the bars so that they don't cover the 0 dB line.
    vg.beginPath();
    vg.moveTo(kGainPanel.x, zero);
    vg.lineTo(kGainPanel.x + kGainPanel.w, zero);
    vg.strokeColor(kInk);
    vg.strokeWidth(1);
    vg.stroke();

    // Input and output levels as lines through the points' middles.
    const auto drawLevel = [&](float plugin::DisplayPoint::*peak, const Color& colour, float width) {
        vg.beginPath();
        for (std::size_t i = 0; i < kShownPoints; ++i) {
            const double x = kLevelPanel.x + (double(i) + 0.5) * step;
            const double y = levelY(levelDbfs(history_.at(i).*peak));
            if (i == 0)
                vg.moveTo(x, y);
            else
                vg.lineTo(x, y);
        }
        vg.strokeColor(colour);
        vg.strokeWidth(width);
        vg.stroke();
    };
    vg.save();
    // Levels at the ends of the scale run along the panel's edges, where half the line's width
    // would spill outside. The restore below lifts this clipping before the keys are drawn.
    vg.scissor(kLevelPanel.x, kLevelPanel.y, kLevelPanel.w, kLevelPanel.h);
    drawLevel(&plugin::DisplayPoint::inputPeak, kInputColour, 2.0f);
    // The output goes over the input and is thinner, so where both levels agree the input still
    // shows on either side.
    drawLevel(&plugin::DisplayPoint::outputPeak, kOutputColour, 1.2f);
    vg.restore();

    // The keys, as the plot has them, on the panel's colour.
    fillBox(vg, {kLevelPanel.x + kLevelPanel.w - 156, kLevelPanel.y + 3, 150, 18}, kPanel);
    fillBox(vg, {kGainPanel.x + kGainPanel.w - 156, kGainPanel.y + 3, 150, 18}, kPanel);
    const auto key = [&](double x, double y, const Color& colour, const char* name) {
        fillBox(vg, {x, y - 4, 18, 8}, colour);
        label(vg, x + 24, y, name, 12, kInk, NanoVG::ALIGN_LEFT | NanoVG::ALIGN_MIDDLE);
    };
    key(kLevelPanel.x + kLevelPanel.w - 150, kLevelPanel.y + 12, kInputColour, "input");
    key(kLevelPanel.x + kLevelPanel.w - 75, kLevelPanel.y + 12, kOutputColour, "output");
    key(kGainPanel.x + kGainPanel.w - 150, kGainPanel.y + 12, kLiftColour, "lift");
    key(kGainPanel.x + kGainPanel.w - 75, kGainPanel.y + 12, kCutColour, "cut");
}

// A dot, filled in its colour while lit, and its words beside it.
void EditorFace::drawLight(NanoVG& vg, const Light& light, bool lit, const Color& colour)
{
    const double middle = light.box.y + light.box.h / 2;
    vg.beginPath();
    vg.circle(light.box.x + 1 + Light::kDotRadius, middle, Light::kDotRadius);
    vg.fillColor(lit ? colour : kPanel);
    vg.fill();
    vg.strokeColor(lit ? colour : kGrid);
    vg.strokeWidth(1.5);
    vg.stroke();
    label(vg, light.box.x + Light::kWordsInset, middle, light.words, Light::kWordsSize, lit ? kInk : kSoftInk,
          NanoVG::ALIGN_LEFT | NanoVG::ALIGN_MIDDLE);
}

// Switches and choices are finished in their own branches and return early; what follows those
// branches draws a knob. The heading and words of a choice and a knob are shared, while a switch
// carries its name and value inside its button.
void EditorFace::drawControl(NanoVG& vg, const Control& c)
{
    const float value = model_.value(c.param);
    const std::int32_t rate = model_.sampleRate();
    const plugin::PluginParameter& p = plugin::pluginParameter(c.param);
    const std::string name = c.headingText();
    const bool small = c.small();
    const auto middle = [](const Box& b) { return b.y + b.h / 2; };
    if (c.isSwitch()) {
        const Box b = c.switchBox();
        vg.beginPath();
        vg.roundedRect(b.x, b.y, b.w, b.h, 5);
        vg.fillColor(value != 0 ? kCutColour : kPanel);
        vg.fill();
        vg.strokeColor(kAccent);
        vg.strokeWidth(1.5);
        vg.stroke();
        label(vg, c.x, c.y, (name + ": " + valueText(c.param, value, rate)).c_str(), Control::kSwitchTextSize,
              value != 0 ? kPanel : kInk, NanoVG::ALIGN_CENTER | NanoVG::ALIGN_MIDDLE);
        label(vg, c.x, middle(c.wordsBox()), p.words, c.wordsSize(), kSoftInk,
              NanoVG::ALIGN_CENTER | NanoVG::ALIGN_MIDDLE);
        return;
    }
    label(vg, c.x, middle(c.headingBox()), name.c_str(), c.headingSize(), kInk,
          NanoVG::ALIGN_CENTER | NanoVG::ALIGN_MIDDLE);
    label(vg, c.x, middle(c.wordsBox()), p.words, c.wordsSize(), kSoftInk, NanoVG::ALIGN_CENTER | NanoVG::ALIGN_MIDDLE);
    if (c.kind == Kind::kChoice) {
        for (int step = 0; step < c.options(); ++step) {
            const Box b = c.optionBox(step);
            vg.beginPath();
            vg.roundedRect(b.x, b.y, b.w, b.h, 4);
            // The step is compared with the value as a float, so a value between two steps would
            // mark no button.
            vg.fillColor(step == value ? kAccent : kPanel);
            vg.fill();
            vg.strokeColor(kGrid);
            vg.strokeWidth(1);
            vg.stroke();
            label(vg, c.x, middle(b), valueText(c.param, step, rate).c_str(), c.textSize(),
                  step == value ? kPanel : kInk, NanoVG::ALIGN_CENTER | NanoVG::ALIGN_MIDDLE);
        }
        return;
    }
    // Angles run clockwise from the right because y grows downward. The arc starts at the lower
    // left, ends at 2.25 pi at the lower right and leaves the gap at the bottom. A value halfway
    // through its range points to 1.5 pi, straight up.
    constexpr double kFrom = 0.75 * M_PI, kSweep = 1.5 * M_PI;
    const double r = c.radius();
    vg.beginPath();
    vg.circle(c.x, c.y, r);
    vg.fillColor(kPanel);
    vg.fill();
    vg.beginPath();
    vg.arc(c.x, c.y, r - 4, kFrom, kFrom + kSweep, NanoVG::CW);
    vg.strokeColor(kGrid);
    vg.strokeWidth(small ? 4 : 6);
    vg.stroke();
    const double at = kFrom + kSweep * fraction(c.param, value);
    vg.beginPath();
    // Runs over the grey track at the same radius and with the stroke width set for it, so it
    // covers the track up to the value.
    vg.arc(c.x, c.y, r - 4, kFrom, at, NanoVG::CW);
    vg.strokeColor(kAccent);
    vg.stroke();
    vg.beginPath();
    // The pointer runs from a quarter of the radius to 8 units inside the rim; at a radius of 40
    // that is from 10 to 32.
    vg.moveTo(c.x + std::cos(at) * r * 0.25, c.y + std::sin(at) * r * 0.25);
    vg.lineTo(c.x + std::cos(at) * (r - 8), c.y + std::sin(at) * (r - 8));
    vg.strokeWidth(small ? 2 : 3);
    vg.stroke();

    const Box t = c.textBox();
    const bool typing = typing_ == c.param;
    if (typing) {
        vg.beginPath();
        vg.rect(t.x, t.y, t.w, t.h);
        vg.fillColor(kPanel);
        vg.fill();
        vg.strokeColor(kOutputColour);
        vg.stroke();
    }
    // Both texts are temporary strings that live until label returns. Keeping the c_str() in a
    // variable first would leave it pointing at freed memory.
    label(vg, c.x, t.y + t.h / 2, typing ? (typed_ + "|").c_str() : valueText(c.param, value, rate).c_str(),
          c.textSize(), kInk, NanoVG::ALIGN_CENTER | NanoVG::ALIGN_MIDDLE);
}

// A knob also answers on its value text, so that a click can start typing there. Where areas
// overlap, the first control in kControls wins; null means the position hits none.
const Control* EditorFace::controlAt(double x, double y) const
{
    for (const Control& c : kControls)
        if (c.hitBox().contains(x, y) || (c.isKnob() && c.textBox().contains(x, y))) return &c;
    return nullptr;
}

void EditorFace::setByGesture(int param, float value)
{
    model_.beginEdit(param);
    model_.edit(param, value);
    model_.endEdit(param);
}

// Text that can't be read as a value leaves the parameter alone, but typing ends either way.
// typing_ is reset last because the parsing and the edit still need it.
void EditorFace::commitTyped()
{
    // Master Gain's typed "-1.0 dB" is -1.0 dB, not its nearest step's.
    if (const std::optional<double> v = plugin::parameterValueOf(typing_, typed_.c_str(), model_.sampleRate()))
        setByGesture(typing_, float(*v));
    typing_ = -1;
}

bool EditorFace::mouse(const DGL_NAMESPACE::Widget::MouseEvent& ev)
{
    const double x = gridX(ev.pos.getX()), y = gridY(ev.pos.getY());
    if (ev.button != 1) return false;
    if (!ev.press) {
        // The release ends the drag wherever the pointer is by then, so each beginEdit of a drag
        // gets its endEdit. Releases after other presses have nothing to close.
        if (dragged_ < 0) return false;
        model_.endEdit(dragged_);
        dragged_ = -1;
        return true;
    }
    // A press anywhere finishes typing first, so the preset comparison and the control under the
    // pointer work with the value just entered.
    if (typing_ >= 0) commitTyped();
    for (std::size_t i = 0; i < std::size(plugin::kPresets); ++i)
        if (presetButton(i).contains(x, y)) {
            const auto& bytes = plugin::kPresets[i].values;
            // Parameters that already hold the preset's value are skipped, so the host receives
            // gestures only for real changes.
            for (int p = 0; p < plugin::kPluginParameterCount; ++p)
                if (model_.value(p) != bytes[p]) setByGesture(p, bytes[p]);
            return true;
        }
    const Control* c = controlAt(x, y);
    if (!c) return true;
    // A double-click needs the same parameter both times: presses at 1000 and 1350 ms are 350
    // apart and count. The unsigned subtraction also stays right when the clock wraps around to
    // zero.
    const bool twice = lastPressed_ == c->param && ev.time - lastPressTime_ < kDoubleClickMs;
    lastPressed_ = c->param;
    lastPressTime_ = ev.time;
    if (c->isSwitch()) {
        setByGesture(c->param, model_.value(c->param) != 0 ? 0 : 1);
    } else if (c->kind == Kind::kChoice) {
        // A press between the buttons, or on the one already chosen, sends nothing.
        for (int step = 0; step < c->options(); ++step)
            if (c->optionBox(step).contains(x, y) && model_.value(c->param) != step) setByGesture(c->param, step);
    } else if (twice) {
        // Tested before the value text, so a double-click there restores the default too instead
        // of starting to type. No drag begins, so the release that follows is ignored.
        setByGesture(c->param, float(plugin::pluginParameter(c->param).facts.defaultValue));
    } else if (c->textBox().contains(x, y)) {
        typing_ = c->param;
        typed_.clear();
    } else {
        // The gesture opens on the press, even if the pointer never moves, and stays open until
        // the release.
        dragged_ = c->param;
        dragFrom_ = y;
        dragValue_ = model_.value(c->param);
        model_.beginEdit(dragged_);
    }
    return true;
}

bool EditorFace::motion(const DGL_NAMESPACE::Widget::MotionEvent& ev)
{
    if (dragged_ < 0) return false;
    const double y = gridY(ev.pos.getY());
    // The whole range over 200 units of the grid, a tenth as fast with Shift.
    const params::ParameterDescription& p = plugin::pluginParameter(dragged_).facts;
    // A range of 128 gives 0.64 per unit, so 10 units upward add 6.4, or 0.64 with Shift.
    const double perUnit =
        double(p.maximum - p.minimum) / 200.0 * ((ev.mod & DGL_NAMESPACE::kModifierShift) ? 0.1 : 1.0);
    // The unrounded position is kept between events. With Shift a unit may add only 0.064, and
    // rounding it each time would hold a stepped control still. Clamping drops any overshoot, so
    // turning back at an end acts at once.
    dragValue_ = std::clamp(dragValue_ + (dragFrom_ - y) * perUnit, double(p.minimum), double(p.maximum));
    // Measuring from the last event, not from the press, lets Shift change the speed in mid-drag
    // without a jump.
    dragFrom_ = y;
    const float v = draggedTo(dragged_, dragValue_);
    if (v != model_.value(dragged_)) model_.edit(dragged_, v);
    return true;
}

bool EditorFace::scroll(const DGL_NAMESPACE::Widget::ScrollEvent& ev)
{
    const Control* c = controlAt(gridX(ev.pos.getX()), gridY(ev.pos.getY()));
    if (!c || ev.delta.getY() == 0) return false;
    // Only the direction counts: a delta of 3 is still one notch.
    const float v = notchedBy(c->param, model_.value(c->param), ev.delta.getY() > 0 ? 1 : -1);
    if (v != model_.value(c->param)) setByGesture(c->param, v);
    return true;
}

bool EditorFace::keyboard(const DGL_NAMESPACE::Widget::KeyboardEvent& ev)
{
    // While a value is being typed every key press is claimed, including keys that do nothing
    // here. Escape leaves the old text behind, which is cleared when typing next starts.
    if (typing_ < 0 || !ev.press) return false;
    if (ev.key == '\r' || ev.key == '\n')
        commitTyped();
    else if (ev.key == DGL_NAMESPACE::kKeyEscape)
        typing_ = -1;
    else if (ev.key == DGL_NAMESPACE::kKeyBackspace && !typed_.empty())
        typed_.pop_back();
    return true;
}

bool EditorFace::character(const DGL_NAMESPACE::Widget::CharacterInputEvent& ev)
{
    // Control characters are turned away because Enter, Backspace and Escape are handled as keys,
    // and must not end up in the text.
    if (typing_ < 0 || ev.character < 0x20 || ev.character == 0x7f || typed_.size() >= 24) return false;
    typed_ += ev.string;
    return true;
}

}  // namespace morvane::editor
