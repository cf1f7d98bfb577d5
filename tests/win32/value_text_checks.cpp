// Value texts through position 14, byte for byte against the native build
// and the same code compiled into this program.
#include <cstdint>
#include <optional>
#include <string>

#include "check_groups.h"
#include "checks.h"
#include "hosted_machine.h"
#include "params/value_text.h"

namespace morvane::winhost {

namespace {

// Copies the characters at once, so later comparisons do not depend on how long the text stays at
// that address. A null address becomes nullopt, which stays distinct from an empty string.
std::optional<std::string> textAt(Word address)
{
    if (!address) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(address));
}

// The quotes tell a text that reads null from a missing one.
std::string shown(const std::optional<std::string>& text) { return text ? "\"" + *text + "\"" : "null"; }

}  // namespace

// The two counts passed in are those of this program's own scenarios and text cases. On failure it
// records a failed check and returns nullopt, so callers only need to stop.
std::optional<testing::ReferenceOutputs> readOutputsFile(const GroupContext& c)
{
    std::optional<testing::ReferenceOutputs> r = testing::readReferenceOutputs(
        c.referencePath.c_str(), testing::audioScenarios().size(), testing::valueTextCases().size());
    CHECK(r.has_value()) << "the outputs file \"" << c.referencePath << "\" is missing or does not fit";
    return r;
}

void checkValueTexts(const GroupContext& c)
{
    const std::optional<testing::ReferenceOutputs> native = readOutputsFile(c);
    if (!native) return;
    HostedMachine h(c.library);
    CHECK(h.machine.object != nullptr);
    if (!h.machine.object) return;
    const auto cases = testing::valueTextCases();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto [param, value] = cases[i];
        const ProbeResult r = h.machine.call(14, {int32Argument(param), int32Argument(value)});
        const std::optional<std::string> text = textAt(r.result);
        char buffer[params::kTextCapacity];
        // formatValueText writes with the caller's buffer, which lives for one turn of the loop;
        // textAt copies the result before that ends.
        const std::optional<std::string> here = textAt(word(params::formatValueText(param, value, buffer)));
        CHECK_EQ(r.stackDelta, 0) << "ValueText(" << param << ", " << value << ")";
        // Case i is matched with stored text i, so the order of valueTextCases must be the one the
        // outputs file was written in. Two nulls compare equal, and a null never equals a text,
        // not even an empty one.
        CHECK(text == native->texts[i]) << "ValueText(" << std::dec << param << ", " << value << ") gives "
                                        << shown(text) << ", the native build " << shown(native->texts[i]);
        CHECK(text == here) << "ValueText(" << std::dec << param << ", " << value << ") gives " << shown(text)
                            << ", this program's copy " << shown(here);
    }
    h.machine.call(0, {1});
}

}  // namespace morvane::winhost
