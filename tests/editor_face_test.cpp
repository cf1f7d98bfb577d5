// The editor's controls as a user works them, without a window: events at
// grid positions (a face not yet drawn maps pixels one to one), and the
// gestures that reach a recording model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "editor/editor_face.h"
#include "editor/editor_window.h"
#include "params/parameter_description.h"
#include "params/parameter_values.h"
#include "plugin/parameter_table.h"
#include "plugin/parameter_texts.h"
#include "plugin/presets.h"
#include "src/Resources.hpp"
#include "src/nanovg/stb_truetype.h"

namespace {

using namespace morvane;
using DGL_NAMESPACE::Widget;

class RecordingModel final : public editor::EditorModel {
public:
    RecordingModel()
    {
        for (int p = 0; p < plugin::kPluginParameterCount; ++p)
            values[p] = plugin::pluginParameter(p).facts.defaultValue;
    }
    float value(int param) const override { return values[param]; }
    void beginEdit(int param) override { log.push_back("begin " + std::to_string(param)); }
    void edit(int param, float v) override
    {
        values[param] = v;
        std::ostringstream line;
        line << "edit " << param << " " << std::setprecision(9) << v;
        log.push_back(line.str());
    }
    void endEdit(int param) override { log.push_back("end " + std::to_string(param)); }
    std::int32_t sampleRate() const override { return rate; }
    plugin::DisplayRing& displayRing() override { return ring; }

    float values[plugin::kPluginParameterCount];
    std::int32_t rate = 0;
    std::vector<std::string> log;
    plugin::DisplayRing ring;
};

using Log = std::vector<std::string>;

// Every test gets a fresh model and face. The model is declared before the face, which is built
// from it and so must not outlive it. `now` is the clock put into button events; it stands still
// unless a test moves it, which decides whether two presses count as a double click.
struct Face : ::testing::Test {
    RecordingModel model;
    editor::EditorFace face{model};
    std::uint32_t now = 1000;

    // Sends the left button's press, or its release with `down` false, at the current `now`.
    void press(double x, double y, bool down = true, std::uint32_t mod = 0)
    {
        Widget::MouseEvent ev;
        ev.button = 1;
        ev.press = down;
        ev.pos = {x, y};
        ev.mod = mod;
        ev.time = now;
        face.mouse(ev);
    }
    void move(double x, double y, std::uint32_t mod = 0)
    {
        Widget::MotionEvent ev;
        ev.pos = {x, y};
        ev.mod = mod;
        face.motion(ev);
    }
    void wheel(double x, double y, double dy)
    {
        Widget::ScrollEvent ev;
        ev.pos = {x, y};
        ev.delta = {0, dy};
        face.scroll(ev);
    }
    void type(const std::string& text)
    {
        for (char c : text) {
            Widget::CharacterInputEvent ev;
            // Through unsigned char, so that a character above 127 would not turn into a huge code
            // by sign extension.
            ev.character = static_cast<unsigned char>(c);
            ev.string[0] = c;
            face.character(ev);
        }
    }
    void key(std::uint32_t k)
    {
        Widget::KeyboardEvent ev;
        ev.press = true;
        ev.key = k;
        face.keyboard(ev);
    }
    // A control's middle and its value text's middle.
    static double midX(const editor::Box& b) { return b.x + b.w / 2; }
    static double midY(const editor::Box& b) { return b.y + b.h / 2; }
    static const editor::Control& control(int p) { return editor::controlOf(p); }
};

// The log holds parameter indices: Attack is 2. From 64, 12.5 units up give 8 steps (72) and 25
// give 16 (80), both inside one begin and end.
TEST_F(Face, ADragIsOneGestureAndShiftMakesItTenTimesFiner)
{
    const editor::Control& attack = control(params::kAttack);
    // 200 units of the grid cover the range of 128: 25 units up are 16 steps.
    press(attack.x, attack.y);
    move(attack.x, attack.y - 12.5);
    move(attack.x, attack.y - 25);
    press(attack.x, attack.y - 25, false);
    EXPECT_EQ(model.log, (Log{"begin 2", "edit 2 72", "edit 2 80", "end 2"}));

    model.log.clear();
    // Moves the clock on so that this press is not taken as the second half of a double click.
    now += 1000;
    press(attack.x, attack.y, true, DGL_NAMESPACE::kModifierShift);
    move(attack.x, attack.y - 25, DGL_NAMESPACE::kModifierShift);
    press(attack.x, attack.y - 25, false);
    // With Shift, 25 units are 1.6 steps: from 80 that makes 81.6, which rounds to 82.
    EXPECT_EQ(model.log, (Log{"begin 2", "edit 2 82", "end 2"}));
}

TEST_F(Face, ADragStopsAtTheRangesEnds)
{
    const editor::Control& release = control(params::kRelease);
    press(release.x, release.y);
    // 1000 units would be 640 steps, far past the end of the range, so the value stops at 128.
    move(release.x, release.y - 1000);
    move(release.x, release.y - 2000);
    // The button is let go back at the starting height, yet the value stays at 128: the release
    // ends the gesture without moving the control.
    press(release.x, release.y, false);
    EXPECT_EQ(model.values[params::kRelease], 128);
    EXPECT_EQ(model.log.back(), "end 3");
}

TEST_F(Face, TheWheelStepsByOneEachAGestureOfItsOwn)
{
    const editor::Control& delay = control(params::kDelay);
    wheel(delay.x, delay.y, 1);
    wheel(delay.x, delay.y, -1);
    wheel(delay.x, delay.y, -1);
    EXPECT_EQ(model.log, (Log{"begin 10", "edit 10 28", "end 10", "begin 10", "edit 10 27", "end 10", "begin 10",
                              "edit 10 26", "end 10"}));
    // At the top of the range a step up changes nothing, so not even an empty begin and end may
    // reach the host.
    model.values[params::kDelay] = 128;
    model.log.clear();
    wheel(delay.x, delay.y, 1);
    EXPECT_TRUE(model.log.empty()) << "no gesture past the range's end";
}

TEST_F(Face, ADoubleClickBringsBackTheDefaultASlowOneDoesNot)
{
    const editor::Control& tc1a = control(params::kFastAttackSmoothing);
    model.values[params::kFastAttackSmoothing] = 10;
    press(tc1a.x, tc1a.y);
    press(tc1a.x, tc1a.y, false);
    now += 1000;
    press(tc1a.x, tc1a.y);
    press(tc1a.x, tc1a.y, false);
    EXPECT_EQ(model.values[params::kFastAttackSmoothing], 10);
    now += 100;
    press(tc1a.x, tc1a.y);
    EXPECT_EQ(model.values[params::kFastAttackSmoothing],
              morvane::params::parameter(params::kFastAttackSmoothing).defaultValue);
    EXPECT_EQ(model.log.back(), "end 4");
}

TEST_F(Face, ATypedValueIsReadAsAHostReadsItEscapeLeavesIt)
{
    const editor::Box text = editor::valueTextArea(params::kDelay);
    press(midX(text), midY(text));
    type("5 ms");
    key('\r');
    // (4 * 55 + 1) samples at 44.1 kHz are 5.01 ms, 54's 4.92 ms.
    EXPECT_EQ(model.log, (Log{"begin 10", "edit 10 55", "end 10"}));

    model.log.clear();
    now += 1000;
    press(midX(text), midY(text));
    type("5");
    key(DGL_NAMESPACE::kKeyEscape);
    now += 1000;
    press(midX(text), midY(text));
    type("nonsense");
    key('\r');
    EXPECT_TRUE(model.log.empty());
}

// A Delay typed in samples is as long as the plugin runs: 442 samples are
// 5.01 ms at 88.2 kHz (step 55), and at 44.1 kHz, where no rate is known,
// 10.02 ms (step 110).
TEST_F(Face, ADelayTypedInSamplesIsReadAtTheRunningRate)
{
    const editor::Box text = editor::valueTextArea(params::kDelay);
    for (const auto& [rate, step] : {std::pair{88200, 110 / 2}, std::pair{0, 110}}) {
        model.rate = rate;
        model.log.clear();
        now += 1000;
        press(midX(text), midY(text));
        type("442 samples");
        key('\r');
        EXPECT_EQ(model.log, (Log{"begin 10", "edit 10 " + std::to_string(step), "end 10"})) << rate << " Hz";
    }
}

// Master Gain takes values between its steps (0.375 dB apart): what is
// typed is what it gets, a drag lands on tenths of a dB and the wheel moves
// it by one; each shows its text as the host does.
float masterGainAt(double db) { return float(params::kMasterGainUnity + db / params::kMasterGainStepDb); }

std::string masterGainText(float value)
{
    char text[plugin::kParameterTextCapacity];
    plugin::parameterText(params::kMasterGain, value, text, sizeof text);
    return text;
}

TEST_F(Face, MasterGainTakesWhatIsTypedBetweenItsSteps)
{
    const struct {
        const char* typed;
        double db;
        const char* shown;
    } cases[] = {
        {"-1.0 dB", -1.0, "-1.0 dB"}, {"+0.1 dB", 0.1, "+0.1 dB"},
        {"-23.9", -23.9, "-23.9 dB"}, {"-1.125 dB", -1.125, "-1.125 dB"},  // a step's own value
        {"-24 dB", -24, "-24.0 dB"},  {"+24 dB", 24, "+24.0 dB"},
    };
    const editor::Box text = editor::valueTextArea(params::kMasterGain);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        now += 1000;
        press(midX(text), midY(text));
        type(c.typed);
        key('\r');
        EXPECT_EQ(model.values[params::kMasterGain], masterGainAt(c.db));
        EXPECT_EQ(masterGainText(model.values[params::kMasterGain]), c.shown);
    }
}

TEST_F(Face, MasterGainDragsOntoTenthsOfADecibel)
{
    const editor::Control& gain = control(params::kMasterGain);
    // 200 units cover 48 dB: 0.24 dB a unit, 0.024 with Shift.
    const struct {
        double up;
        bool shift;
        double db;
    } drags[] = {{-4, false, -1.0}, {5, true, 0.1}, {-95.5, false, -22.9}, {300, false, 24}, {-300, false, -24}};
    for (const auto& d : drags) {
        SCOPED_TRACE(::testing::Message() << d.up << (d.shift ? " with Shift" : ""));
        model.values[params::kMasterGain] = masterGainAt(0);
        const std::uint32_t mod = d.shift ? DGL_NAMESPACE::kModifierShift : 0;
        now += 1000;
        press(gain.x, gain.y, true, mod);
        move(gain.x, gain.y - d.up, mod);
        press(gain.x, gain.y - d.up, false);
        EXPECT_EQ(model.values[params::kMasterGain], masterGainAt(d.db));
    }
    // However far a drag goes, every value it gives is a tenth of a dB.
    model.log.clear();
    model.values[params::kMasterGain] = masterGainAt(-24);
    now += 1000;
    press(gain.x, gain.y);
    for (double y = gain.y; y > gain.y - 210; y -= 0.7) move(gain.x, y);
    press(gain.x, gain.y - 210, false);
    EXPECT_EQ(model.values[params::kMasterGain], masterGainAt(24));
    EXPECT_GT(model.log.size(), 200u);
    for (const std::string& line : model.log)
        if (line.starts_with("edit")) {
            const double tenths = plugin::quantityOf(params::kMasterGain, std::stof(line.substr(7))) * 10;
            EXPECT_NEAR(tenths, std::round(tenths), 1e-4) << line;
        }
}

TEST_F(Face, TheWheelMovesMasterGainByATenthOfADecibel)
{
    const editor::Control& gain = control(params::kMasterGain);
    const struct {
        double from;
        double delta;
        double to;
    } notches[] = {{-1.0, 1, -0.9}, {-1.0, -1, -1.1}, {-1.125, 1, -1.0}, {0, -1, -0.1}, {-23.9, -1, -24}};
    for (const auto& n : notches) {
        SCOPED_TRACE(::testing::Message() << n.from << " dB by " << n.delta);
        model.values[params::kMasterGain] = masterGainAt(n.from);
        wheel(gain.x, gain.y, n.delta);
        EXPECT_EQ(model.values[params::kMasterGain], masterGainAt(n.to));
    }
    model.values[params::kMasterGain] = masterGainAt(24);
    model.log.clear();
    wheel(gain.x, gain.y, 1);
    EXPECT_TRUE(model.log.empty()) << "no gesture past the range's end";
}

TEST_F(Face, APresetSetsWhatDiffersEachByAGesture)
{
    model.values[params::kRelease] = 100;
    // "Punchier attacks": the second of the row.
    press(midX(editor::presetButton(1)), midY(editor::presetButton(1)));
    const plugin::PluginBytes& bytes = plugin::kPresets[1].values;
    EXPECT_EQ(model.log, (Log{"begin 2", "edit 2 " + std::to_string(bytes[params::kAttack]), "end 2", "begin 3",
                              "edit 3 " + std::to_string(bytes[params::kRelease]), "end 3"}));
}

// A press anywhere on a preset's button, to its edges, chooses that preset;
// one just past its right or lower edge chooses none.
TEST_F(Face, APressOnAPresetsButtonChoosesThatPresetAndOnlyThere)
{
    using Values = std::vector<int>;
    const Values none(plugin::kPluginParameterCount, 0);  // the settings of no preset
    for (std::size_t i = 0; i < std::size(plugin::kPresets); ++i) {
        const plugin::Preset& preset = plugin::kPresets[i];
        SCOPED_TRACE(preset.name);
        ASSERT_NE(Values(preset.values.begin(), preset.values.end()), none);
        const editor::Box b = editor::presetButton(i);
        const struct {
            double x, y;
            bool chooses;
        } presses[] = {
            {b.x, b.y, true},
            {b.x + b.w - 0.01, b.y + b.h - 0.01, true},
            {midX(b), midY(b), true},
            {b.x + b.w, midY(b), false},
            {midX(b), b.y + b.h, false},
        };
        for (const auto& at : presses) {
            SCOPED_TRACE(::testing::Message() << "at " << at.x << ", " << at.y);
            std::copy(none.begin(), none.end(), model.values);
            now += 1000;
            press(at.x, at.y);
            press(at.x, at.y, false);
            EXPECT_EQ(Values(std::begin(model.values), std::end(model.values)),
                      at.chooses ? Values(preset.values.begin(), preset.values.end()) : none);
        }
    }
}

bool overlap(const editor::Box& a, const editor::Box& b)
{
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

bool inside(const editor::Box& a, const editor::Box& b)
{
    return a.x >= b.x && a.y >= b.y && a.x + a.w <= b.x + b.w && a.y + a.h <= b.y + b.h;
}

constexpr editor::Box kFace = {0, 0, editor::kWidth, editor::kHeight};

TEST(FaceLayout, EveryPresetsButtonIsOnTheFaceClearOfTheTitleTheOtherButtonsAndTheRest)
{
    std::vector<editor::Box> taken = {editor::kTitle, editor::kLevelPanel, editor::kGainPanel};
    for (const editor::Group& g : editor::kGroups) taken.push_back(g.box);
    for (const editor::Control& c : editor::kControls) taken.push_back(editor::controlArea(c.param));
    for (std::size_t i = 0; i < std::size(plugin::kPresets); ++i) {
        SCOPED_TRACE(plugin::kPresets[i].name);
        const editor::Box b = editor::presetButton(i);
        EXPECT_TRUE(inside(b, kFace)) << b.x << ", " << b.y << ", " << b.w << " x " << b.h;
        for (const editor::Box& other : taken) EXPECT_FALSE(overlap(b, other)) << other.x << ", " << other.y;
        taken.push_back(b);
    }
}

// The group each control belongs in, where it has one: the face's design.
const editor::Group* groupOf(int param)
{
    switch (param) {
    case params::kAttack:
    case params::kRelease:
    case params::kMasterGain:
    case params::kBypass: return nullptr;
    case plugin::kStereoMode:
    case plugin::kDetectorHighPass:
    case plugin::kDetectorLowPass:
    case plugin::kDetectorListen: return &editor::kStereoGroup;
    case plugin::kMix:
    case plugin::kDeltaListen:
    case plugin::kCeiling:
    case plugin::kCeilingLevel: return &editor::kOutputGroup;
    default: return &editor::kDetectorGroup;  // the machine's detector settings and Delay
    }
}

// Each control's heading, words, knob (or a choice's buttons) and value
// text, as one area, clear of every other control's and of the panels;
// inside its group under the group's title, clear of the other groups. The
// groups and the output's lights on the face and clear of each other and of
// the panels, the lights in the output group's title row, right of its
// title. The face scales as a whole, so what is clear on the grid is clear
// at every size.
TEST(FaceLayout, EveryControlsLinesAreClearOfTheOthers)
{
    for (const editor::Control& c : editor::kControls) {
        const editor::Box area = editor::controlArea(c.param);
        SCOPED_TRACE(plugin::pluginParameter(c.param).facts.name);
        EXPECT_TRUE(inside(area, kFace));
        for (const editor::Box& panel : {editor::kLevelPanel, editor::kGainPanel}) EXPECT_FALSE(overlap(area, panel));
        const editor::Group* mine = groupOf(c.param);
        for (const editor::Group& g : editor::kGroups) {
            SCOPED_TRACE(g.title);
            if (mine && std::string_view(mine->title) == g.title) {
                EXPECT_TRUE(inside(area, g.underTitle()));
            } else {
                EXPECT_FALSE(overlap(area, g.box));
            }
        }
        std::vector<editor::Box> lines = {c.wordsBox()};
        if (c.isKnob()) lines.insert(lines.end(), {c.headingBox(), c.knobBox(), c.textBox()});
        if (c.isSwitch()) lines.push_back(c.switchBox());
        if (c.kind == editor::Kind::kChoice) {
            lines.push_back(c.headingBox());
            for (int step = 0; step < c.options(); ++step) lines.push_back(c.optionBox(step));
            EXPECT_FALSE(overlap(c.wordsBox(), c.optionBox(0)));
        }
        for (const editor::Box& line : lines) EXPECT_TRUE(inside(line, area));
        EXPECT_TRUE(inside(c.hitBox(), area));
        for (const editor::Control& other : editor::kControls) {
            if (other.param != c.param) {
                EXPECT_FALSE(overlap(area, editor::controlArea(other.param))) << other.param;
            }
        }
    }
    for (const editor::Group& g : editor::kGroups) {
        EXPECT_TRUE(inside(g.box, kFace)) << g.title;
        for (const editor::Box& panel : {editor::kLevelPanel, editor::kGainPanel}) EXPECT_FALSE(overlap(g.box, panel));
        for (const editor::Group& other : editor::kGroups) {
            if (&other != &g) {
                EXPECT_FALSE(overlap(g.box, other.box)) << g.title << ", " << other.title;
            }
        }
    }
    const editor::Box titleRow = editor::kOutputGroup.titleRow();
    const editor::Box title = {titleRow.x, titleRow.y, 100, titleRow.h};  // "Mix & output" at the row's left
    for (const editor::Light* light : {&editor::kCeilingLight, &editor::kOverLight}) {
        EXPECT_TRUE(inside(light->box, titleRow)) << light->words;
        EXPECT_FALSE(overlap(light->box, title)) << light->words;
    }
    EXPECT_FALSE(overlap(editor::kCeilingLight.box, editor::kOverLight.box));
}

// The face's font (DGL's, which the face loads) and the width NanoVG gives a
// line of it: each letter's advance and the kerning between, at `size`
// units from its descent to its ascent.
class FaceFont {
public:
    FaceFont()
    {
        const auto* data = reinterpret_cast<const unsigned char*>(dpf_resources::dejavusans_ttf);
        ok_ = stbtt_InitFont(&font_, data, stbtt_GetFontOffsetForIndex(data, 0)) != 0;
    }
    bool ok() const { return ok_; }

    double width(const std::string& text, double size) const
    {
        const double scale = stbtt_ScaleForPixelHeight(&font_, float(size));
        double units = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            int advance = 0, bearing = 0;
            stbtt_GetCodepointHMetrics(&font_, text[i], &advance, &bearing);
            units += advance + (i > 0 ? stbtt_GetCodepointKernAdvance(&font_, text[i - 1], text[i]) : 0);
        }
        return units * scale;
    }

private:
    stbtt_fontinfo font_{};
    bool ok_ = false;
};

std::string textOf(int param, std::int32_t value, std::int32_t rate)
{
    char text[plugin::kParameterTextCapacity];
    plugin::parameterText(param, value, text, sizeof text, rate);
    return text;
}

// Every line the face draws fits its place, a unit clear of it on each
// side: each control's heading and words their column, every step's value
// text its box at every rate a host runs at (and at none), a switch's
// heading and value its switch, a choice's steps their buttons; the groups'
// titles their title row (the output group's left of its lights), the
// lights' words their box, the presets' names their buttons. The face
// scales as a whole, so what fits on the grid fits at every size.
TEST(FaceLayout, EveryLineFitsItsPlace)
{
    const FaceFont font;
    ASSERT_TRUE(font.ok());
    struct Line {
        std::string text;
        double size, room;
    };
    std::vector<Line> lines;
    for (const editor::Control& c : editor::kControls) {
        const plugin::PluginParameter& p = plugin::pluginParameter(c.param);
        lines.push_back({p.words, c.wordsSize(), c.wordsBox().w});
        for (std::int32_t rate : {0, 22050, 44100, 48000, 96000, 192000, 384000})
            for (std::int32_t v = p.facts.minimum; v <= p.facts.maximum; ++v) {
                const std::string text = textOf(c.param, v, rate);
                if (c.isSwitch())
                    lines.push_back({c.headingText() + std::string(": ") + text, c.kSwitchTextSize, c.switchBox().w});
                else if (c.kind == editor::Kind::kChoice)
                    lines.push_back({text, c.textSize(), c.optionBox(v).w});
                else
                    lines.push_back({text, c.textSize(), c.textBox().w});
            }
        if (!c.isSwitch()) lines.push_back({c.headingText(), c.headingSize(), c.headingBox().w});
    }
    for (const editor::Group& g : editor::kGroups) {
        const double end =
            std::string_view(g.title) == editor::kOutputGroup.title ? editor::kCeilingLight.box.x : g.box.x + g.box.w;
        lines.push_back({g.title, g.kTitleSize, end - g.box.x - g.kTitleInset});
    }
    for (const editor::Light* light : {&editor::kCeilingLight, &editor::kOverLight})
        lines.push_back({light->words, light->kWordsSize, light->box.w - light->kWordsInset});
    for (std::size_t i = 0; i < std::size(plugin::kPresets); ++i)
        lines.push_back({plugin::kPresets[i].name, editor::kPresetSize, editor::presetButton(i).w});
    for (const Line& l : lines)
        EXPECT_LE(font.width(l.text, l.size), l.room - 2) << '"' << l.text << "\" at " << l.size;
}

// A light stays lit while any of the last kLightHoldPoints points showed it,
// and goes out with the point after; each light by itself.
TEST(DisplayHistory, HoldsEachLightForItsPointsAndNoLonger)
{
    editor::DisplayHistory history;
    plugin::DisplayRing ring;
    const auto push = [&](std::size_t points, plugin::OutputLights lights) {
        for (std::size_t i = 0; i < points; ++i) ASSERT_TRUE(ring.push({0.5f, 0.5f, dsp::kUnityGain, lights}));
        history.drain(ring);
    };
    constexpr std::size_t kHold = editor::kLightHoldPoints;
    EXPECT_FALSE(history.heldLights().ceilingActed || history.heldLights().overFullScale);
    // The ceiling's point, then the over's, kHold - 1 points after it.
    push(1, {true, false});
    push(kHold - 2, plugin::kNoLights);
    push(1, {false, true});
    EXPECT_TRUE(history.heldLights().ceilingActed && history.heldLights().overFullScale);
    push(1, plugin::kNoLights);
    EXPECT_FALSE(history.heldLights().ceilingActed);
    EXPECT_TRUE(history.heldLights().overFullScale);
    push(kHold - 2, plugin::kNoLights);
    EXPECT_TRUE(history.heldLights().overFullScale);
    push(1, plugin::kNoLights);
    EXPECT_FALSE(history.heldLights().overFullScale);
}

// A host's content scale: a tiny or absurd one would give a window of no
// size, so both formats refuse what the editor cannot be drawn at.
TEST(EditorWindow, TakesContentScalesItCanBeDrawnAt)
{
    const struct {
        double scale;
        bool taken;
    } cases[] = {{1.0, true},  {0.25, true},  {2.5, true},   {8.0, true},  {0.24, false},    {1e-30, false},
                 {0.0, false}, {-1.0, false}, {8.01, false}, {NAN, false}, {INFINITY, false}};
    for (const auto& c : cases) EXPECT_EQ(editor::isContentScale(c.scale), c.taken) << c.scale;
}

// A parameter added to the plugins' table needs its place on the face.
TEST(FaceLayout, EveryPluginParameterHasOneControl)
{
    for (const plugin::PluginParameter& p : plugin::kPluginParameters)
        EXPECT_EQ(std::count_if(std::begin(editor::kControls), std::end(editor::kControls),
                                [&](const editor::Control& c) { return c.param == p.index; }),
                  1)
            << p.title;
    EXPECT_EQ(std::size(editor::kControls), std::size(plugin::kPluginParameters));
}

// No release is sent between the presses, so the switch must flip on the press itself: 0 to 1,
// then back to 0, each in its own gesture.
TEST_F(Face, BypassTogglesWithAClick)
{
    const editor::Control& bypass = control(params::kBypass);
    press(bypass.x, bypass.y);
    now += 1000;
    press(bypass.x, bypass.y);
    EXPECT_EQ(model.log, (Log{"begin 1", "edit 1 1", "end 1", "begin 1", "edit 1 0", "end 1"}));
}

// A press on a choice's button, to its corner, chooses its step, one
// gesture each; on the step chosen, nothing.
TEST_F(Face, AChoicesButtonChoosesItsStep)
{
    const editor::Control& stereo = control(plugin::kStereoMode);
    ASSERT_EQ(stereo.kind, editor::Kind::kChoice);
    ASSERT_EQ(stereo.options(), 3);
    for (int step : {2, 0, 0, 1}) {
        const editor::Box b = stereo.optionBox(step);
        const std::int32_t before = model.values[plugin::kStereoMode];
        model.log.clear();
        now += 1000;
        press(b.x + 1, b.y + b.h - 1);
        press(b.x + 1, b.y + b.h - 1, false);
        const std::string p = std::to_string(plugin::kStereoMode);
        const Log expected =
            step == before ? Log{} : Log{"begin " + p, "edit " + p + " " + std::to_string(step), "end " + p};
        EXPECT_EQ(model.log, expected) << "step " << step;
        EXPECT_EQ(model.values[plugin::kStereoMode], step);
    }
}

}  // namespace
