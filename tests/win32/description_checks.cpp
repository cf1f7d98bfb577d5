// The description records, read field by field as 32-bit words.
#include <cstdint>
#include <string>

#include "check_groups.h"
#include "checks.h"
#include "expected_description.h"

namespace morvane::winhost {

namespace {

const Word* words(Word address) { return reinterpret_cast<const Word*>(address); }
std::string text(Word address) { return address ? reinterpret_cast<const char*>(address) : "(null)"; }

void checkParameter(int index, const Word* p)
{
    const testing::ExpectedParameter& e = testing::kExpectedParameters[index];
    const auto field = [p](int i) { return std::int32_t(p[i]); };
    CHECK_EQ(field(0), e.type) << "parameter " << index << " type";
    CHECK_EQ(text(p[1]), e.name) << "parameter " << index << " name";
    CHECK_EQ(text(p[2]), e.description) << "parameter " << index << " description";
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
    CHECK(first.eax != 0);
    CHECK_EQ(second.eax, first.eax) << "GetInfo gives the same record every time";
    if (!first.eax) return;

    // Fields 1..15 (index 0..14) and the trailing sixteenth zero.
    const Word* info = words(first.eax);
    const struct { int index; Word value; } numbers[] = {
        {0, 2}, {1, 15}, {2, 16}, {3, 0}, {4, 0}, {5, 11}, {6, 0}, {8, 0}, {9, 0}, {14, 0}, {15, 0},
    };
    for (const auto& n : numbers) CHECK_EQ(info[n.index], n.value) << "field " << n.index + 1;
    CHECK_EQ(text(info[10]), "kv morvane2");
    CHECK_EQ(text(info[11]), "morvane");
    CHECK(info[12] && !text(info[12]).empty()) << "the author text";
    CHECK_EQ(text(info[13]), "About kv morvane2...");

    CHECK(info[7] != 0) << "the parameter table";
    if (!info[7]) return;
    const Word* table = words(info[7]);
    for (int i = 0; i < testing::kExpectedParameterCount; ++i) {
        CHECK(table[i] != 0) << "parameter " << i;
        if (table[i]) checkParameter(i, words(table[i]));
    }
}

}  // namespace morvane::winhost
