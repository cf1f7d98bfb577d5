/*
 * Blocks the caller until the user dismisses the message box.
 */
#include <windows.h>

#include "host/about_box.h"

namespace morvane::host {

void showMessageBox(const char* text, const char* caption) { MessageBoxA(nullptr, text, caption, MB_OK); }

}  // namespace morvane::host
