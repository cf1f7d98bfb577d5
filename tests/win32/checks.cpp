/*
 * A failing check is counted and printed by its report's destructor, at the end of the statement
 * that made it.
 */
#include "checks.h"

#include <cstdio>
#include <utility>

namespace morvane::winhost {

int& failedChecks()
{
    static int count = 0;
    return count;
}

CheckReport::CheckReport(bool passed, const char* file, int line, std::string what) : passed_(passed)
{
    if (!passed_) detail_ << file << ":" << line << ": check failed: " << what << " ";
}

CheckReport::~CheckReport()
{
    if (passed_) return;
    ++failedChecks();
    std::fprintf(stdout, "%s\n", detail_.str().c_str());
    // Flushed so that a later crash cannot lose the line.
    std::fflush(stdout);
}

}  // namespace morvane::winhost
