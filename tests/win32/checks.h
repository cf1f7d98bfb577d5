// The Windows test host's checks: each failing check prints where and what,
// and the group's run fails when any did.
#pragma once

#include <sstream>
#include <string>
#include <type_traits>

namespace morvane::winhost {

// Counts failed checks of the running group.
int& failedChecks();

// One check's report: written out, with whatever the caller streams into
// it, when the check failed.
class CheckReport {
public:
    CheckReport(bool passed, const char* file, int line, std::string what);
    ~CheckReport();
    CheckReport(const CheckReport&) = delete;
    CheckReport& operator=(const CheckReport&) = delete;

    template <typename T>
    CheckReport& operator<<(const T& value)
    {
        if (!passed_) detail_ << value;
        return *this;
    }

private:
    bool passed_;
    std::ostringstream detail_;
};

template <typename A, typename B>
CheckReport checkEqual(const A& actual, const B& expected, const char* file, int line, const char* what)
{
    const bool passed = actual == expected;
    std::ostringstream s;
    if (!passed) {
        // Addresses and argument words read best in hex, counts and deltas in decimal.
        if constexpr (std::is_unsigned_v<A>) s << std::hex << std::showbase;
        s << what << ": got " << actual << ", expected " << expected;
    }
    return CheckReport(passed, file, line, s.str());
}

}  // namespace morvane::winhost

#define CHECK(...) ::morvane::winhost::CheckReport(bool(__VA_ARGS__), __FILE__, __LINE__, #__VA_ARGS__)
#define CHECK_EQ(actual, expected) \
    ::morvane::winhost::checkEqual((actual), (expected), __FILE__, __LINE__, #actual " == " #expected)
