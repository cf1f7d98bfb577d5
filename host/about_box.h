// The machine's About command, shown through the platform's message box.
#pragma once

namespace morvane::host {

inline constexpr char kAboutText[] = "kv morvane2 v2.00 beta 1\n\n";
inline constexpr char kAboutCaption[] = "About kv morvane2";

// A modal box with no owner window, an OK button only and no icon; returns
// when the user closes it.
void showMessageBox(const char* text, const char* caption);

#ifndef _WIN32
// Without a Windows desktop the box is written to stderr, or handed to an
// observer where one is set (tools and tests).
using MessageBoxObserver = void (*)(const char* text, const char* caption);
void setMessageBoxObserver(MessageBoxObserver observer);
#endif

}  // namespace morvane::host
