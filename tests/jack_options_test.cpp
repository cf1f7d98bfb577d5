// The JACK program's command line, read as its main reads it: what each
// accepted one runs, and what each refused one says.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "jack/options.h"
#include "morvane_version.h"

namespace {

using morvane::jack::Exit;
using morvane::jack::Options;
using morvane::jack::parseCommandLine;

// Matched two ways below: a refused option or a missing value must give exactly this text, and the
// help must begin with it. It names --editor whether or not the program has an editor.
constexpr char kUsage[] = "usage: kv-morvane2-jack [--mono] [--preset NAME] [--name CLIENT] [--editor]\n";
// JACK takes client names of up to 63 bytes (jack_client_name_size() - 1).
const std::string kLongestName(63, 'n');
// 64 bytes, the shortest length that must be refused. With kLongestName accepted at 63, the two
// hold the limit from both sides.
const std::string kTooLongName = kLongestName + "n";
// 32 letters of two bytes each: 64 bytes.
const std::string kTooLongUtf8 = [] {
    std::string name;
    // The two bytes per letter hold where plain string literals are encoded as UTF-8. In a
    // one-byte character set the name would be 32 bytes long and within the limit.
    for (int i = 0; i < 32; ++i) name += "\u00e9";
    return name;
}();

// Takes its list by value because it adds to it. The pointers are only borrowed, so the strings
// behind them must outlive the call.
std::variant<Options, Exit> parse(std::vector<const char*> args, bool withEditor = true)
{
    // Fills argv[0], so an empty list is parsed with a count of 1. No null pointer follows the
    // last argument, so the parser has to stop by the count.
    args.insert(args.begin(), "kv-morvane2-jack");
    return parseCommandLine(int(args.size()), args.data(), withEditor);
}

// Brackets each argument so that empty ones and ones with spaces stay visible in a failure
// message: --name with an empty value shows as "[--name] []".
std::string shown(const std::vector<const char*>& args)
{
    std::string line;
    for (const char* a : args) line += std::string(line.empty() ? "" : " ") + "[" + a + "]";
    return line;
}

TEST(JackOptions, AcceptedCommandLinesAskForTheirClient)
{
    const struct {
        std::vector<const char*> args;
        int channels;
        // The preset's display name, also in rows that ask by symbol: softer-attacks must find
        // "Softer attacks".
        const char* preset;
        const char* clientName;
        bool exactName;
        bool editor;
    } cases[] = {
        {{}, 2, "Neutral", "kv-morvane2", false, false},
        {{"--mono"}, 1, "Neutral", "kv-morvane2", false, false},
        {{"--preset", "Tighter tails"}, 2, "Tighter tails", "kv-morvane2", false, false},
        {{"--preset", "softer-attacks"}, 2, "Softer attacks", "kv-morvane2", false, false},
        {{"--preset", "neutral", "--preset", "Punchier attacks"}, 2, "Punchier attacks", "kv-morvane2", false, false},
        {{"--name", "studio-b"}, 2, "Neutral", "studio-b", true, false},
        // The default name, given, is as exact as any other.
        {{"--name", "kv-morvane2"}, 2, "Neutral", "kv-morvane2", true, false},
        {{"--name", kLongestName.c_str()}, 2, "Neutral", kLongestName.c_str(), true, false},
        // A value is taken as it stands, even one that looks like an option.
        {{"--name", "--mono"}, 2, "Neutral", "--mono", true, false},
        {{"--editor"}, 2, "Neutral", "kv-morvane2", false, true},
        {{"--editor", "--name", "x", "--mono", "--preset", "punchier-attacks"}, 1, "Punchier attacks", "x", true, true},
    };
    for (const auto& c : cases) {
        const auto parsed = parse(c.args);
        // The message is evaluated only when the check fails, so std::get<Exit> doesn't throw on
        // an accepted line.
        ASSERT_TRUE(std::holds_alternative<Options>(parsed)) << shown(c.args) << ": " << std::get<Exit>(parsed).err;
        const Options& o = std::get<Options>(parsed);
        EXPECT_EQ(o.channels, c.channels) << shown(c.args);
        EXPECT_STREQ(o.preset->name, c.preset) << shown(c.args);
        EXPECT_EQ(o.clientName, c.clientName) << shown(c.args);
        EXPECT_EQ(o.exactName, c.exactName) << shown(c.args);
        EXPECT_EQ(o.editor, c.editor) << shown(c.args);
    }
}

// Arguments count from left to right and the first that ends the program decides: "--mono --help
// --bogus" gives the help with status 0, "--bogus --help" the usage with status 2.
TEST(JackOptions, EndsWithTheTextTheFirstHelpVersionOrFaultAsksFor)
{
    const std::string version = std::string("kv-morvane2-jack (kv morvane2) ") + morvane::kVersion + "\n";
    // Taken from the parser itself, so the rows below show only that the same help comes back; the
    // next test looks at its content.
    const std::string help = std::get<Exit>(parse({"--help"})).out;
    const struct {
        std::vector<const char*> args;
        // False in the one row where --editor must be refused like an unknown option.
        bool withEditor;
        int status;
        std::string out;
        std::string err;
    } cases[] = {
        {{"--help"}, true, 0, help, ""},
        {{"--mono", "--help", "--bogus"}, true, 0, help, ""},
        {{"--version"}, true, 0, version, ""},
        {{"--version", "--help"}, true, 0, version, ""},
        {{"--bogus"}, true, 2, "", kUsage},
        {{"--bogus", "--help"}, true, 2, "", kUsage},
        {{"-h"}, true, 2, "", kUsage},
        {{"--mono=1"}, true, 2, "", kUsage},
        {{"in.wav"}, true, 2, "", kUsage},
        {{"--preset"}, true, 2, "", kUsage},
        {{"--mono", "--name"}, true, 2, "", kUsage},
        {{"--editor"}, false, 2, "", kUsage},
        {{"--preset", "nope", "--help"}, true, 2, "", "kv-morvane2-jack: no preset named nope\n"},
        // Names and symbols are matched exactly.
        {{"--preset", "tighter tails"}, true, 2, "", "kv-morvane2-jack: no preset named tighter tails\n"},
        // Names JACK would refuse, or read as a client and a port.
        {{"--name", ""}, true, 2, "", "kv-morvane2-jack: the client's name is empty\n"},
        {{"--name", "a:b"}, true, 2, "", "kv-morvane2-jack: a client's name cannot hold ':'\n"},
        {{"--name", ":"}, true, 2, "", "kv-morvane2-jack: a client's name cannot hold ':'\n"},
        {{"--name", kTooLongName.c_str(), "--help"},
         true,
         2,
         "",
         "kv-morvane2-jack: a client's name is at most 63 bytes long\n"},
        // Bytes, not letters.
        {{"--name", kTooLongUtf8.c_str()}, true, 2, "", "kv-morvane2-jack: a client's name is at most 63 bytes long\n"},
    };
    for (const auto& c : cases) {
        const auto parsed = parse(c.args, c.withEditor);
        ASSERT_TRUE(std::holds_alternative<Exit>(parsed)) << shown(c.args);
        const Exit& e = std::get<Exit>(parsed);
        EXPECT_EQ(e.status, c.status) << shown(c.args);
        EXPECT_EQ(e.out, c.out) << shown(c.args);
        EXPECT_EQ(e.err, c.err) << shown(c.args);
    }
}

TEST(JackOptions, HelpNamesEveryPresetAndTheEditorWhereThereIsOne)
{
    for (const bool withEditor : {false, true}) {
        const std::string help = std::get<Exit>(parse({"--help"}, withEditor)).out;
        // Searching backwards from position 0 can match only at the very start, so this asks that
        // the help begin with the usage line.
        EXPECT_EQ(help.rfind(kUsage, 0), 0u) << help;
        for (const morvane::plugin::Preset& p : morvane::plugin::kPresets)
            EXPECT_NE(help.find(std::string(" ") + p.name + " (" + p.symbol + ")\n"), std::string::npos) << p.name;
        // The line break and the spaces tie the match to the option's own line. A search for
        // "--editor" alone would always succeed, since the usage line holds it in both cases.
        EXPECT_EQ(help.find("\n  --editor ") != std::string::npos, withEditor) << help;
    }
}

}  // namespace
