// The plugins' texts for their values and their reading of what a user
// types: the scales' formulas at chosen steps, every step's text read back
// as that step whatever the locale, and what a user may type besides.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "params/parameter_block.h"
#include "plugin/parameter_table.h"
#include "plugin/parameter_texts.h"

namespace {

namespace params = morvane::params;
namespace plugin = morvane::plugin;

std::string textOf(int param, double value, std::int32_t rate = 0)
{
    char text[plugin::kParameterTextCapacity];
    plugin::parameterText(param, value, text, sizeof text, rate);
    return text;
}

// The texts from the scales' formulas: (v - 64) * 0.375 dB; v - 64;
// 1000^(v/128) Hz; 0.1 * 100^(v/128) Hz; 10 * 1000^(v/128) samples at
// 44.1 kHz in ms; v * 4 + 1 samples at 44.1 kHz in ms, and at a rate r
// v * 4 * r / 44100 + 1 of them (truncated).
TEST(ParameterTexts, ReadEachScaleInItsUnit)
{
    const struct {
        int param;
        double value;
        std::int32_t rate;
        const char* text;
    } cases[] = {
        {params::kMasterGain, 64, 0, "0.0 dB"},
        {params::kMasterGain, 68, 0, "+1.5 dB"},
        {params::kMasterGain, 67, 0, "+1.125 dB"},  // every step exactly
        {params::kMasterGain, 1, 0, "-23.625 dB"},
        {params::kMasterGain, 0, 0, "-24.0 dB"},
        {params::kMasterGain, 64 - 8.0 / 3, 0, "-1.0 dB"},  // between the steps
        {params::kMasterGain, 64.0001, 0, "0.0 dB"},        // no sign on what rounds to 0
        {params::kMasterGain, 200, 0, "+24.0 dB"},
        {params::kBypass, 0, 0, "Off"},
        {params::kBypass, 1, 0, "On"},
        {params::kAttack, 96, 0, "+32"},
        {params::kAttack, 64, 0, "0"},
        {params::kRelease, 0, 0, "-64"},
        {params::kRelease, 27.4, 0, "-37"},  // a stepped value reads as its nearest step
        {params::kFastAttackSmoothing, 0, 0, "1.00 Hz"},
        {params::kFastAttackSmoothing, 86, 0, "104 Hz"},
        {params::kFastReleaseSmoothing, 128, 0, "1000 Hz"},
        {params::kSlowAttackSmoothing, 0, 0, "0.100 Hz"},
        {params::kSlowAttackSmoothing, 1, 0, "0.104 Hz"},  // 0.9.0 read both "0.10"
        {params::kSlowReleaseSmoothing, 64, 0, "1.00 Hz"},
        {params::kSlowReleaseSmoothing, 128, 0, "10.0 Hz"},
        {params::kAttackDetectorDecay, 0, 0, "0.227 ms"},
        {params::kReleaseDetectorDecay, 99, 0, "47.4 ms"},
        {params::kReleaseDetectorDecay, 128, 0, "227 ms"},
        {params::kDelay, 27, 0, "2.47 ms"},
        {params::kDelay, 27, 44100, "2.47 ms (109 samples)"},
        {params::kDelay, 27, 48000, "2.47 ms (118 samples)"},
        {params::kDelay, 0, 96000, "0.02 ms (1 sample)"},
        {params::kDelay, 128, 0, "11.63 ms"},
        {params::kAttack, NAN, 0, "not finite"},
        {params::kMasterGain, INFINITY, 0, "not finite"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(textOf(c.param, c.value, c.rate), c.text) << c.param << " " << c.value << " at " << c.rate;
    char meter[plugin::kParameterTextCapacity];
    for (const auto& [db, text] : {std::pair{6.0, "+6.0 dB"}, {-12.34, "-12.3 dB"}, {NAN, "not finite"}}) {
        plugin::meterText(db, meter, sizeof meter);
        EXPECT_STREQ(meter, text);
    }
}

// Sets the process's locale for the life of the object, and the C locale
// back after it. A locale the machine has not generated is made with
// localedef (from Debian's locales) into a folder of this process's own,
// removed afterwards.
class ProcessLocale {
public:
    explicit ProcessLocale(const std::string& name)
    {
        if (std::setlocale(LC_ALL, name.c_str())) return;
        std::string folder = (std::filesystem::temp_directory_path() / "morvane-locales-XXXXXX").string();
        if (!::mkdtemp(folder.data())) return;
        made_ = folder;
        const std::string source = name.substr(0, name.find('.'));
        const std::string make =
            "localedef -i " + source + " -f UTF-8 '" + (made_ / name).string() + "' >/dev/null 2>&1";
        if (std::system(make.c_str()) == 0) {
            ::setenv("LOCPATH", made_.c_str(), 1);
            std::setlocale(LC_ALL, name.c_str());
        }
    }
    ~ProcessLocale()
    {
        std::setlocale(LC_ALL, "C");
        if (!made_.empty()) {
            ::unsetenv("LOCPATH");
            std::filesystem::remove_all(made_);
        }
    }

private:
    std::filesystem::path made_;
};

// Every step's text, at no rate and at one, reads back as that step, so no
// two steps share a text; in the C locale and in one whose decimal point is
// a comma alike.
TEST(ParameterTexts, EveryStepsTextReadsBackAsItInEveryLocale)
{
    for (const char* locale : {"C", "de_DE.UTF-8"}) {
        SCOPED_TRACE(locale);
        const ProcessLocale set(locale);
        ASSERT_STREQ(std::setlocale(LC_NUMERIC, nullptr), locale);
        if (std::string(locale) != "C") {
            ASSERT_STREQ(std::localeconv()->decimal_point, ",");
        }
        for (const plugin::PluginParameter& p : plugin::kPluginParameters)
            for (const std::int32_t rate : {0, 48000}) {
                std::set<std::string> seen;
                for (std::int32_t v = p.facts.minimum; v <= p.facts.maximum; ++v) {
                    const std::string text = textOf(p.index, v, rate);
                    SCOPED_TRACE(std::string(p.facts.name) + " " + std::to_string(v) + " \"" + text + "\"");
                    EXPECT_EQ(text.find(','), std::string::npos);
                    EXPECT_TRUE(seen.insert(text).second);
                    EXPECT_EQ(plugin::parameterValueOf(p.index, text.c_str(), rate), double(v));
                }
            }
        EXPECT_EQ(plugin::parameterValueOf(params::kMasterGain, "+1.50 dB"), 68.0);
    }
}

// A user may type a number in the parameter's unit with or without the unit,
// in any letter case, with a typographic minus; Master Gain takes any dB
// between its steps, the others the nearest step (on a log scale where the
// scale is one). Anything else is no value, and so is a number beyond the
// range by half a step or more: 0.9.0's numbers typed as they were ("96"
// for Attack) change nothing.
TEST(ParameterTexts, ReadWhatAUserTypes)
{
    const struct {
        int param;
        const char* typed;
        std::int32_t rate;
        double value;
    } cases[] = {
        {params::kMasterGain, " +1.5 dB ", 0, 68},
        {params::kMasterGain, "-1 dB", 0, 64 - 8.0 / 3},
        {params::kMasterGain,
         "\xE2\x88\x92"
         "1 dB",
         0, 64 - 8.0 / 3},
        {params::kMasterGain, "3", 0, 72},
        {params::kMasterGain, "-0.1DB", 0, 64 - 0.8 / 3},
        {params::kBypass, "on", 0, 1},
        {params::kBypass, "OFF", 0, 0},
        {params::kAttack, "+32", 0, 96},
        {params::kAttack, "32", 0, 96},
        {params::kAttack, "-64.4", 0, 0},                 // less than half a step beyond the end
        {params::kFastAttackSmoothing, "100 Hz", 0, 85},  // 98.2 Hz is nearer than 103.7 Hz, as ratios
        {params::kFastAttackSmoothing, "104hz", 0, 86},
        {params::kAttackDetectorDecay, "4.66 MS", 0, 56},
        {params::kDelay, "2.5", 0, 27},
        {params::kDelay, "109 samples", 0, 27},
        {params::kDelay, "118 smp", 48000, 27},
        {params::kDelay, "11.65", 0, 128},
    };
    for (const auto& c : cases)
        EXPECT_EQ(plugin::parameterValueOf(c.param, c.typed, c.rate), c.value) << c.param << " " << c.typed;
    for (const auto& [param, typed] : {std::pair{params::kAttack, "loud"},
                                       {params::kAttack, "+3 dB"},
                                       {params::kFastAttackSmoothing, "5 kHz"},
                                       {params::kMasterGain, "1,5 dB"},
                                       {params::kMasterGain, "inf dB"},
                                       {params::kMasterGain, "+-1 dB"},
                                       {params::kMasterGain, "+24.2 dB"},
                                       {params::kAttack, "96"},
                                       {params::kAttack, "-64.6"},
                                       {params::kBypass, "2"},
                                       {params::kSlowReleaseSmoothing, "0"},
                                       {params::kDelay, "100000"},
                                       {params::kDelay, "600 samples"},
                                       {params::kDelay, ""}})
        EXPECT_EQ(plugin::parameterValueOf(param, typed), std::nullopt) << param << " " << typed;
}

}  // namespace
