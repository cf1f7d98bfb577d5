// The render tool's settings in the plugins' words: what every 0.9.0
// command line becomes, the spellings it takes now for every parameter, the
// plugins' own too, and the README's starting points against the factory
// presets they name.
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
    tools::PluginBytes bytes = tools::defaultBytes();
    try {
        tools::applySetting(bytes, setting);
    } catch (const tools::ToolError& e) {
        return {-1, e.what()};
    }
    const std::string name = setting.substr(0, setting.find('='));
    for (int i = 0; i < plugin::kPluginParameterCount; ++i)
        if (strcasecmp(plugin::pluginParameter(i).facts.name, name.c_str()) == 0) return {bytes[i], ""};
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
        // The plugins' own controls: words in any case, quantities with their
        // unit, the nearest step; no bare number, as for the others.
        {"Mix=50%", 50, ""},
        {"mix=50 %", 50, ""},
        {"Mix=0%", 0, ""},
        {"Mix=50.4%", 50, ""},
        {"Mix=50", -1, "'Mix=50': Mix takes %, 0 %..100 %"},
        {"Mix=101%", -1, "'Mix=101%': Mix takes %, 0 %..100 %"},
        {"Ceiling=on", 1, ""},
        {"CEILING=Off", 0, ""},
        {"Ceiling=1", 1, ""},
        {"Ceiling=yes", -1, "'Ceiling=yes': Ceiling takes 0, 1, off or on"},
        {"CeilingLevel=-1dB", 230, ""},
        {"CeilingLevel=-24dB", 0, ""},
        {"ceilinglevel=0 DB", 240, ""},
        {"CeilingLevel=-0.34dB", 237, ""},
        {"CeilingLevel=+0.1dB", -1, "'CeilingLevel=+0.1dB': CeilingLevel takes dB, -24.0 dB..0.0 dB"},
        {"CeilingLevel=-1", -1, "'CeilingLevel=-1': CeilingLevel takes dB, -24.0 dB..0.0 dB"},
        {"StereoMode=linked", 0, ""},
        {"StereoMode=Unlinked", 1, ""},
        {"stereomode=MID/SIDE", 2, ""},
        {"StereoMode=2", -1, "'StereoMode=2': StereoMode takes linked, unlinked or mid/side"},
        {"StereoMode=mid", -1, "'StereoMode=mid': StereoMode takes linked, unlinked or mid/side"},
        {"DetectorHP=off", 0, ""},
        {"DetectorHP=20Hz", 1, ""},
        {"DetectorHP=150Hz", 57, ""},  // 152 Hz; 147 Hz lies farther on the log scale
        {"DetectorHP=2000Hz", 128, ""},
        {"DetectorHP=10Hz", -1, "'DetectorHP=10Hz': DetectorHP takes Hz, 20.0 Hz..2000 Hz, or off"},
        {"DetectorHP=0Hz", -1, "'DetectorHP=0Hz': DetectorHP takes Hz, 20.0 Hz..2000 Hz, or off"},
        {"DetectorHP=2kHz", -1, "'DetectorHP=2kHz': DetectorHP takes Hz, 20.0 Hz..2000 Hz, or off"},
        {"DetectorLP=OFF", 128, ""},
        {"DetectorLP=500Hz", 0, ""},
        {"DetectorLP=20000Hz", 127, ""},
        {"DetectorLP=30000Hz", -1, "'DetectorLP=30000Hz': DetectorLP takes Hz, 500 Hz..20000 Hz, or off"},
        {"DetectorListen=on", 1, ""},
        {"DeltaListen=ON", 1, ""},
        {"DeltaListen=2", -1, "'DeltaListen=2': DeltaListen takes 0, 1, off or on"},
    };
    for (const auto& c : cases) {
        const Outcome o = outcomeOf(c.setting);
        EXPECT_EQ(o.byte, c.byte) << c.setting;
        EXPECT_EQ(o.refusal, c.refusal) << c.setting;
    }
}

// Whatever --set writes (in the settings printed, the plot's title, the
// README, a refusal's advice) it reads back as the same step, for every step
// of every parameter.
TEST(RenderSettings, EverySpellingReadsBackAsItsStep)
{
    for (int i = 0; i < plugin::kPluginParameterCount; ++i) {
        const params::ParameterDescription& p = plugin::pluginParameter(i).facts;
        for (int v = p.minimum; v <= p.maximum; ++v) {
            const std::string spelled = tools::settingSpelling(i, v);
            const Outcome read = outcomeOf(spelled);
            EXPECT_EQ(read.byte, v) << spelled << ": " << read.refusal;
        }
    }
}

TEST(RenderSettings, APresetSetsEveryParameterAndASetAfterItChangesIt)
{
    for (const plugin::Preset& preset : plugin::kPresets)
        for (const std::string& name : {std::string(preset.name), std::string(preset.symbol)}) {
            tools::PluginBytes bytes{};
            tools::applyPreset(bytes, name);
            EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), preset.values.begin())) << name;
        }
    tools::PluginBytes bytes = tools::defaultBytes();
    tools::applySetting(bytes, "Mix=20%");
    tools::applyPreset(bytes, "PUNCHIER ATTACKS");
    EXPECT_EQ(bytes[plugin::kMix], plugin::kPresets[*plugin::presetNamed("punchier-attacks")].values[plugin::kMix]);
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

// Each factory preset is a row, in their order, with its name, its --preset
// symbol and the settings it changes as --set writes them.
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
                settings += (settings.empty() ? "" : " ") + tools::settingSpelling(p, preset.values[p]);
        EXPECT_EQ(rows[i][2], settings.empty() ? "defaults" : "`" + settings + "`");
    }
}

}  // namespace
