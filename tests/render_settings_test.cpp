// The render tool's settings in the plugins' words: what every 0.9.0
// command line becomes, the spellings it takes now, and the README's
// starting points against the factory presets they name.
#include <gtest/gtest.h>
#include <strings.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "params/parameter_description.h"
#include "plugin/parameter_texts.h"
#include "plugin/presets.h"
#include "tools/render/parameter_settings.h"
#include "tools/render/tool_error.h"

namespace {

namespace params = morvane::params;
namespace plugin = morvane::plugin;
namespace tools = morvane::tools;

// The byte a setting gives, or the message it is refused with.
struct Outcome {
    int byte = -1;
    std::string refusal;
};

Outcome outcomeOf(const std::string& setting)
{
    tools::ParameterBytes bytes = tools::defaultBytes();
    try {
        tools::applySetting(bytes, setting);
    } catch (const tools::ToolError& e) {
        return {-1, e.what()};
    }
    const std::string name = setting.substr(0, setting.find('='));
    for (int i = 0; i < params::kParameterCount; ++i)
        if (strcasecmp(params::parameter(i).name, name.c_str()) == 0) return {bytes[i], ""};
    return {};
}

// Every number 0.9.0 took for a parameter (0..128, Bypass 0..1) either means
// what it meant (Bypass) or is refused with a spelling that gives that very
// number back: no 0.9.0 command line is read on the new scale.
TEST(RenderSettings, EveryOldNumberMeansTheSameOrIsRefusedWithItsSpellingNow)
{
    for (int i = 0; i < params::kParameterCount; ++i) {
        const params::ParameterDescription& p = params::parameter(i);
        for (int v = p.minimum; v <= p.maximum; ++v) {
            const std::string old = std::string(p.name) + "=" + std::to_string(v);
            SCOPED_TRACE(old);
            const Outcome now = outcomeOf(old);
            if (p.isSwitch) {
                EXPECT_EQ(now.byte, v);
                continue;
            }
            const std::string spelled = tools::settingSpelling(i, v);
            EXPECT_EQ(now.refusal.rfind("'" + old + "' is 0.9.0's scale; write " + spelled, 0), 0u) << now.refusal;
            EXPECT_EQ(outcomeOf(spelled).byte, v) << spelled;
        }
    }
}

TEST(RenderSettings, TakeTheNewSpellingsAndRefuseWhatTheyCannotRead)
{
    const struct {
        const char* setting;
        int byte;
        const char* refusal;
    } cases[] = {
        // The README's and the 0.9.0 manual's command lines.
        {"Attack=96", -1, "'Attack=96' is 0.9.0's scale; write Attack=+32"},
        {"Release=40", -1, "'Release=40' is 0.9.0's scale; write Release=-24"},
        {"TC1a=86", -1, "'TC1a=86' is 0.9.0's scale; write TC1a=104Hz"},
        {"attack=100", -1, "'attack=100' is 0.9.0's scale; write Attack=+36"},
        {"Attack=64", -1, "'Attack=64' is 0.9.0's scale; write Attack=+0"},
        {"Attack=0", -1, "'Attack=0' is 0.9.0's scale; write Attack=-64 (or Attack=+0 for 0)"},
        {"MasterGain=0", -1, "'MasterGain=0' is 0.9.0's scale; write MasterGain=-24.0dB (or MasterGain=0.0dB for 0)"},
        {"TC1a=0", -1, "'TC1a=0' is 0.9.0's scale; write TC1a=1.00Hz"},
        {"MasterGain=56", -1, "'MasterGain=56' is 0.9.0's scale; write MasterGain=-3.0dB"},
        {"Delay=27", -1, "'Delay=27' is 0.9.0's scale; write Delay=2.47ms"},
        {"Bypass=1", 1, ""},
        // Now.
        {"Attack=+32", 96, ""},
        {"Attack=+0", 64, ""},
        {"Attack=-0", 64, ""},
        {"Release=-24", 40, ""},
        {"MasterGain=-3dB", 56, ""},
        {"MasterGain=0dB", 64, ""},
        {"MasterGain=+1.125 DB", 67, ""},
        {"tc1a=104hz", 86, ""},
        {"TC1a=100Hz", 85, ""},  // the nearest step, 98.2 Hz
        {"TC2a=0.1Hz", 0, ""},
        {"Ra=4.66ms", 56, ""},
        {"Rr=227ms", 128, ""},
        {"Delay=0.02ms", 0, ""},
        {"Bypass=ON", 1, ""},
        {"Bypass=off", 0, ""},
        // What it cannot read.
        {"MasterGain=-1dB", -1,
         "'MasterGain=-1dB': MasterGain moves in 0.9.0's steps here; write MasterGain=-1.125dB or "
         "MasterGain=-0.75dB"},
        {"MasterGain=+25dB", -1, "'MasterGain=+25dB': MasterGain takes dB, -24.0 dB..+24.0 dB"},
        {"MasterGain=-1.5", -1, "'MasterGain=-1.5': MasterGain takes dB, -24.0 dB..+24.0 dB"},
        {"Attack=+32.5", -1,
         "'Attack=+32.5': Attack takes a whole number with its sign, -64..+64 (0 neutral, written +0)"},
        {"Attack=+3dB", -1,
         "'Attack=+3dB': Attack takes a whole number with its sign, -64..+64 (0 neutral, written +0)"},
        {"TC1a=104ms", -1, "'TC1a=104ms': TC1a takes Hz, 1.00 Hz..1000 Hz"},
        {"TC1a=0.9Hz", -1, "'TC1a=0.9Hz': TC1a takes Hz, 1.00 Hz..1000 Hz"},
        {"Delay=12ms", -1, "'Delay=12ms': Delay takes ms, 0.02 ms..11.63 ms"},
        {"Bypass=2", -1, "'Bypass=2': Bypass takes 0, 1, off or on"},
        {"Ra=", -1, "'Ra=': Ra takes ms, 0.227 ms..227 ms"},
    };
    for (const auto& c : cases) {
        const Outcome o = outcomeOf(c.setting);
        EXPECT_EQ(o.byte, c.byte) << c.setting;
        EXPECT_EQ(o.refusal, c.refusal) << c.setting;
    }
}

// A preset that sets any of the plugins' own controls is refused, where the
// machine's parameters alone would sound otherwise.
TEST(RenderSettings, APresetSetsEveryParameterAndASetAfterItChangesIt)
{
    for (const plugin::Preset& preset : plugin::kPresets) {
        const bool machineAlone = std::equal(preset.values.begin() + params::kParameterCount, preset.values.end(),
                                             plugin::defaultBytes().begin() + params::kParameterCount);
        for (const std::string& name : {std::string(preset.name), std::string(preset.symbol)}) {
            tools::ParameterBytes bytes{};
            if (!machineAlone) {
                EXPECT_THROW(tools::applyPreset(bytes, name), tools::ToolError) << name;
                continue;
            }
            tools::applyPreset(bytes, name);
            EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), preset.values.begin())) << name;
        }
    }
    tools::ParameterBytes bytes = tools::defaultBytes();
    tools::applyPreset(bytes, "PUNCHIER ATTACKS");
    tools::applySetting(bytes, "Attack=+8");
    EXPECT_EQ(bytes[params::kAttack], 72);
    EXPECT_THROW(tools::applyPreset(bytes, "louder"), tools::ToolError);
}

// The cells of the README's table under "## Starting points", a row each.
std::vector<std::vector<std::string>> startingPoints()
{
    std::ifstream in(MORVANE_SOURCE_DIR "/README.md");
    std::vector<std::vector<std::string>> rows;
    bool inSection = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("## ", 0) == 0) inSection = line == "## Starting points";
        if (!inSection || line.rfind("| ", 0) != 0 || line.rfind("| preset ", 0) == 0) continue;
        std::vector<std::string> cells;
        std::istringstream row(line.substr(1));
        for (std::string cell; std::getline(row, cell, '|');) cells.push_back(cell.substr(1, cell.size() - 2));
        rows.push_back(cells);
    }
    return rows;
}

std::string unquoted(const std::string& cell) { return cell.size() > 1 ? cell.substr(1, cell.size() - 2) : cell; }

// How the README writes a setting: the machine's as --set writes them, the
// plugins' own controls as their value texts, without spaces.
std::string readmeSpelling(int param, int value)
{
    if (param < params::kParameterCount) return tools::settingSpelling(param, value);
    char text[64];
    plugin::parameterText(param, value, text, sizeof text);
    std::string spelled = text;
    spelled.erase(std::remove(spelled.begin(), spelled.end(), ' '), spelled.end());
    return std::string(plugin::pluginParameter(param).facts.name) + "=" + spelled;
}

// Each factory preset is a row, in their order, with its name, its --preset
// symbol and the settings it changes.
TEST(RenderSettings, TheReadmesStartingPointsAreTheFactoryPresets)
{
    const std::vector<std::vector<std::string>> rows = startingPoints();
    ASSERT_EQ(rows.size(), std::size(plugin::kPresets));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const plugin::Preset& preset = plugin::kPresets[i];
        SCOPED_TRACE(preset.name);
        ASSERT_GE(rows[i].size(), 3u);
        EXPECT_EQ(rows[i][0], preset.name);
        EXPECT_EQ(unquoted(rows[i][1]), preset.symbol);
        std::string settings;
        for (int p = 0; p < plugin::kPluginParameterCount; ++p)
            if (preset.values[p] != plugin::pluginParameter(p).facts.defaultValue)
                settings += (settings.empty() ? "" : " ") + readmeSpelling(p, preset.values[p]);
        EXPECT_EQ(rows[i][2], settings.empty() ? "defaults" : "`" + settings + "`");
    }
}

}  // namespace
