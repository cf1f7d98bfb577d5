/*
 * Writes a message to stderr, or hands it to the observer instead while one is set.
 */
#include <cstdio>

#include "host/about_box.h"

namespace morvane::host {

namespace {

MessageBoxObserver observer = nullptr;

}  // namespace

// Passing null brings back the output to stderr.
void setMessageBoxObserver(MessageBoxObserver newObserver) { observer = newObserver; }

void showMessageBox(const char* text, const char* caption)
{
    if (observer) {
        observer(text, caption);
        return;
    }
    std::fprintf(stderr, "[%s]\n%s", caption, text);
}

}  // namespace morvane::host
