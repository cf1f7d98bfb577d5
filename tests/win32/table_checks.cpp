// Every position of both operation tables, called as the host calls them:
// the stack balance, the result and the host calls each one makes.
#include <cstring>
#include <string>
#include <vector>

#include "check_groups.h"
#include "checks.h"
#include "hosted_machine.h"

namespace morvane::winhost {

namespace {

// Selects how much of the result register is compared: the low byte for boolean, the low 32 bits
// for int32, the whole register for word. The rest of the register is not the callee's to define
// for the narrower kinds. For text the register is an address and the characters are compared;
// none ignores it.
enum class Result { none, boolean, int32, word, text };

struct PositionCase {
    int position;
    std::vector<Word> args;
    Result result;
    Word expected = 0;  // a bool, a 32-bit integer, a word, or the address of the expected text
    // The exact host calls expected, in order. Left empty, it requires that the position makes no
    // host call at all.
    std::vector<HostCall> calls = {};
    int layerEntry = -1;  // the layer entry whose result is set first, if any
    Word layerResult = 0;
};

// Distinct argument words, telling position and place apart in the log.
std::vector<Word> arguments(int position, int count, Word tag)
{
    std::vector<Word> args;
    // With tag 0xa1000000, position 3 and count 3 this gives 0xa1000301, 0xa1000302 and 0xa1000303
    // on 32-bit Windows; on 64-bit the upper half is set too, so a truncated argument shows.
    for (int i = 0; i < count; ++i) args.push_back(kUpperHalf | tag | Word(position) << 8 | Word(i + 1));
    return args;
}

// Runs one case: sets the layer's answer if the case asks for one, empties the log, makes the
// call, then checks the stack, the result and the log. The layer must be the object the table
// under test forwards to, or the prepared answer is never seen.
void runCase(const void* object, HostedMachine& h, HostObject& layer, const PositionCase& c, const char* table)
{
    // The value stays set after the case. A later case that depends on the same entry has to set
    // its own, as the paired kTrue and kFalse cases do.
    if (c.layerEntry >= 0) layer.results[c.layerEntry] = c.layerResult;
    h.log.clear();
    const ProbeResult r = callPosition(object, c.position, c.args);
    CHECK_EQ(r.stackDelta, 0) << table << " position " << c.position;
    switch (c.result) {
    case Result::none: break;
    // boolean() reads the low byte only, and any nonzero value there becomes 1 before the
    // comparison.
    case Result::boolean: CHECK_EQ(Word(r.boolean()), c.expected) << table << " position " << c.position; break;
    case Result::int32: CHECK_EQ(Word(r.int32()), c.expected) << table << " position " << c.position; break;
    case Result::word: CHECK_EQ(r.result, c.expected) << table << " position " << c.position; break;
    case Result::text:
        // The null test comes first because strcmp must not be given a null pointer.
        CHECK(r.result &&
              std::strcmp(reinterpret_cast<const char*>(r.result), reinterpret_cast<const char*>(c.expected)) == 0)
            << table << " position " << c.position;
        break;
    }
    CHECK_EQ(h.log, c.calls) << table << " position " << c.position;
}

}  // namespace

void checkPrimaryTable(const GroupContext& c)
{
    HostedMachine h(c.library);
    CHECK(h.machine.object != nullptr);
    if (!h.machine.object) return;
    // Taken before the cases are built, since both the registration in Setup and position 19
    // itself are expected to give this same address.
    const ProbeResult secondary = h.machine.call(19);
    CHECK_EQ(secondary.stackDelta, 0);
    const Word s = secondary.result;
    const Word m = word(h.machine.object);
    float mono[16] = {};
    // Position 22 takes frames, so a count of 16 needs 32 floats here, against 16 for the mono
    // buffer.
    float stereo[32] = {};
    const Word monoAt = word(mono), stereoAt = word(stereo);
    const HostObject* cb = &h.callbacks;
    const HostObject* layer = &h.layer;
    const auto a = [](int position, int count) { return arguments(position, count, 0xa1000000u); };
    const auto n = int32Argument;

    // Setup first and Destroy last, as the host calls them; rate prepared
    // before any processing.
    const std::vector<PositionCase> cases = {
        {1,
         {kUpperHalf | 0x5e700001u},
         Result::none,
         0,
         {{cb, 16, {0xffffffffu, 0xffffffffu}}, {cb, 29, {s}}, {layer, 8, {kUpperHalf | 0x5e700001u}}}},
        {23, a(23, 1), Result::none},
        {2, {}, Result::none},
        {3, a(3, 3), Result::boolean, kTrue, {{layer, 6, a(3, 3)}}, 6, kTrue},
        {3, a(3, 3), Result::boolean, kFalse, {{layer, 6, a(3, 3)}}, 6, kFalse},
        {4, a(4, 4), Result::boolean, kTrue, {{layer, 7, a(4, 4)}}, 7, kTrue},
        {4, a(4, 4), Result::boolean, kFalse, {{layer, 7, a(4, 4)}}, 7, kFalse},
        {5, {}, Result::none},
        {6, a(6, 1), Result::none, 0, {{layer, 9, a(6, 1)}}},
        {7, {}, Result::none},
        {8, {n(1)}, Result::none},
        {9, a(9, 1), Result::none},
        {10, a(10, 1), Result::none},
        {11, a(11, 1), Result::boolean, kFalse},
        {12, a(12, 3), Result::none},
        {13, a(13, 1), Result::none},
        {14, {n(2), n(64)}, Result::text, word("0")},
        {14, {n(4), n(0)}, Result::text, word("1.00")},
        {14, {n(0), n(64)}, Result::word, 0},
        {15, {}, Result::int32, 0},
        {16, a(16, 3), Result::boolean, kFalse},
        {17, {}, Result::none},
        {18, a(18, 1), Result::int32, 0xffffffffu},
        {19, {}, Result::word, s},
        {20, a(20, 1), Result::none},
        {21, {monoAt, n(16), n(3)}, Result::boolean, kTrue},
        {21, {monoAt, n(16), n(0)}, Result::boolean, kFalse},
        {21, {monoAt, n(16), n(1)}, Result::boolean, kTrue},
        {21, {monoAt, n(16), n(2)}, Result::boolean, kFalse},
        {22, {stereoAt, n(16), n(3)}, Result::boolean, kTrue},
        {22, {stereoAt, n(16), n(0)}, Result::boolean, kFalse},
        {22, {stereoAt, n(16), n(1)}, Result::boolean, kTrue},
        {22, {stereoAt, n(16), n(2)}, Result::boolean, kFalse},
        {24, a(24, 1), Result::none},
        {0, {n(0)}, Result::word, m, {{layer, 0, {1}}}},
    };
    // All cases share one machine and run in list order, so state carries over: Setup must come
    // first, because the forwarding cases need the layer it links, and nothing can follow position
    // 0.
    for (const PositionCase& pc : cases) runCase(h.machine.object, h, h.layer, pc, "primary");
    CHECK(LoadedLibrary::takeMessageBoxCalls().empty()) << "no About box from any of these";
}

void checkSecondaryTable(const GroupContext& c)
{
    HostedMachine h(c.library);
    CHECK(h.machine.object != nullptr);
    if (!h.machine.object) return;
    // Setup links the machine's layer to the secondary interface; the check further down relies on
    // that before the field is replaced.
    CHECK_EQ(h.setUp(0x5e700002u), 0);
    const ProbeResult secondary = h.machine.call(19);
    CHECK(secondary.result != 0);
    if (!secondary.result) return;
    const MachineView s{reinterpret_cast<void*>(secondary.result)};

    // The secondary interface forwards through its own layer field: give it
    // a layer of its own to tell the two apart.
    HostObject own = makeLayer(h.log);
    // These results also differ from those of makeLayer: entry 3 returns 0x5ec00003 here and
    // 0x7e570003 there on 32-bit Windows. They must be set before the cases below, which copy them
    // as expected values.
    for (int entry = 0; entry < 10; ++entry) own.results[entry] = kUpperHalf + 0x5ec00000u + Word(entry);
    CHECK_EQ(s.field(kSecondaryLayerOffset), word(&h.layer));
    s.setField(kSecondaryLayerOffset, word(&own));

    const HostObject* layer = &own;
    const auto a = [](int position, int count) { return arguments(position, count, 0xb2000000u); };
    // Table positions and layer entries do not line up: 3, 4, 5, 6 and 8 forward to entries 1, 2,
    // 3, 5 and 4. Position 5, for example, must log entry 3 with 0xb2000501 and 0xb2000502 and
    // hand back 0x5ec00003, on 32-bit Windows.
    std::vector<PositionCase> cases = {
        {0, a(0, 1), Result::int32, 0},
        {1, a(1, 1), Result::boolean, kFalse},
        {2, a(2, 2), Result::none},
        {3, a(3, 2), Result::word, own.results[1], {{layer, 1, a(3, 2)}}},
        {4, a(4, 1), Result::word, own.results[2], {{layer, 2, a(4, 1)}}},
        {5, a(5, 2), Result::word, own.results[3], {{layer, 3, a(5, 2)}}},
        {6, a(6, 3), Result::word, own.results[5], {{layer, 5, a(6, 3)}}},
        {7, a(7, 3), Result::none},
        {8, a(8, 2), Result::word, own.results[4], {{layer, 4, a(8, 2)}}},
        {9, a(9, 3), Result::boolean, kFalse},
    };
    // Positions 10 to 41 are called with no arguments, so on 32-bit Windows one that popped any
    // would show a nonzero stack delta. They must make no host call either.
    for (int position = 10; position < 42; ++position) cases.push_back({position, {}, Result::none});
    for (const PositionCase& pc : cases) runCase(s.object, h, own, pc, "secondary");

    // Gives the interface its original layer back before Destroy, so that the machine ends in the
    // state Setup left and no longer refers to the local object.
    s.setField(kSecondaryLayerOffset, word(&h.layer));
    h.log.clear();
    CHECK_EQ(h.machine.call(0, {1}).result, word(h.machine.object));
    CHECK_EQ(h.log, (CallLog{{&h.layer, 0, {1}}})) << "Destroy ends the machine's layer";
}

}  // namespace morvane::winhost
