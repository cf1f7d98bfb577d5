// The description records, read field by field at the byte offsets a host
// of this platform reads them: on 32-bit Windows every field is 4 bytes; on
// 64-bit Windows the fields that hold addresses (with the host's fields 10
// and 15 and the trailing zero) are 8, each at its natural alignment, and the
// others stay 4.
#include <cstdint>
#include <cstring>
#include <string>

#include "check_groups.h"
#include "checks.h"
#include "expected_description.h"

namespace morvane::winhost {

namespace {

struct Field {
    int offset;
    int bytes;
};

constexpr int kAddress = sizeof(Word);
constexpr bool kWide = kAddress == 8;

// MachineInfo's fields 1..15 and the trailing sixteenth zero.
constexpr Field kInfoFields[16] = {
    {0, 4},
    {4, 4},
    {8, 4},
    {12, 4},
    {16, 4},
    {20, 4},
    {24, 4},
    {kWide ? 32 : 28, kAddress},
    {kWide ? 40 : 32, 4},
    {kWide ? 48 : 36, kAddress},
    {kWide ? 56 : 40, kAddress},
    {kWide ? 64 : 44, kAddress},
    {kWide ? 72 : 48, kAddress},
    {kWide ? 80 : 52, kAddress},
    {kWide ? 88 : 56, kAddress},
    {kWide ? 96 : 60, kAddress},
};

// ParameterInfo: type, name, description, minimum, maximum, no-value marker,
// flags, default.
constexpr Field kParameterFields[8] = {
    {0, 4},
    {kAddress, kAddress},
    {2 * kAddress, kAddress},
    {3 * kAddress, 4},
    {3 * kAddress + 4, 4},
    {3 * kAddress + 8, 4},
    {3 * kAddress + 12, 4},
    {3 * kAddress + 16, 4},
};

Word read(Word record, Field f)
{
    std::uint64_t value = 0;
    std::memcpy(&value, reinterpret_cast<const unsigned char*>(record) + f.offset, f.bytes);
    return Word(value);
}

std::string text(Word address) { return address ? reinterpret_cast<const char*>(address) : "(null)"; }

void checkParameter(int index, Word p)
{
    const testing::ExpectedParameter& e = testing::kExpectedParameters[index];
    const auto field = [p](int i) { return std::int32_t(read(p, kParameterFields[i])); };
    const auto textField = [p](int i) { return text(read(p, kParameterFields[i])); };
    CHECK_EQ(field(0), e.type) << "parameter " << index << " type";
    CHECK_EQ(textField(1), e.name) << "parameter " << index << " name";
    CHECK_EQ(textField(2), e.description) << "parameter " << index << " description";
    CHECK_EQ(field(3), e.minimum) << "parameter " << index << " minimum";
    CHECK_EQ(field(4), e.maximum) << "parameter " << index << " maximum";
    CHECK_EQ(field(5), e.noValue) << "parameter " << index << " no-value marker";
    CHECK_EQ(field(6), e.flags) << "parameter " << index << " flags";
    CHECK_EQ(field(7), e.defaultValue) << "parameter " << index << " default";
}

}  // namespace

void checkDescription(const GroupContext& c)
{
    const ProbeResult first = callExport(c.library.getInfo());
    const ProbeResult second = callExport(c.library.getInfo());
    CHECK_EQ(first.stackDelta, 0);
    CHECK(first.result != 0);
    CHECK_EQ(second.result, first.result) << "GetInfo gives the same record every time";
    if (!first.result) return;

    const Word info = first.result;
    const auto field = [info](int number) { return read(info, kInfoFields[number - 1]); };
    const struct {
        int number;
        Word value;
    } numbers[] = {
        {1, 2}, {2, 15}, {3, 16}, {4, 0},  {5, 0},  {6, testing::kExpectedParameterCount},
        {7, 0}, {9, 0},  {10, 0}, {15, 0}, {16, 0},
    };
    for (const auto& n : numbers) CHECK_EQ(field(n.number), n.value) << "field " << n.number;
    CHECK_EQ(text(field(11)), "kv morvane2");
    CHECK_EQ(text(field(12)), "morvane");
    CHECK(field(13) && !text(field(13)).empty()) << "the author text";
    CHECK_EQ(text(field(14)), "About kv morvane2...");

    const Word table = field(8);
    CHECK(table != 0) << "the parameter table";
    if (!table) return;
    for (int i = 0; i < testing::kExpectedParameterCount; ++i) {
        const Word parameter = read(table, {i * kAddress, kAddress});
        CHECK(parameter != 0) << "parameter " << i;
        if (parameter) checkParameter(i, parameter);
    }
}

}  // namespace morvane::winhost
