/*
 * Probes for an X display, then runs the editor window on the calling thread. An edit passes
 * through plugin::heldValue into the edits_ ring, and takeEdits() later writes it over the
 * client's values on the audio side. The window reads shown_ instead, so the two threads share no
 * parameter array.
 */
#include "jack/editor.h"

#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "editor/editor_window.h"
#include "plugin/settings.h"

namespace morvane::jack {

bool displayFound()
{
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) {
        std::fputs("kv-morvane2-jack: the editor needs a display, and DISPLAY is not set\n", stderr);
        return false;
    }
    Display* display = XOpenDisplay(name);
    if (!display) {
        std::fprintf(stderr, "kv-morvane2-jack: the editor needs a display, and %s cannot be opened\n", name);
        return false;
    }
    XCloseDisplay(display);
    return true;
}

StandaloneEditor::StandaloneEditor(const float (&values)[plugin::kPluginParameterCount])
{
    for (int i = 0; i < plugin::kPluginParameterCount; ++i) shown_[i] = plugin::heldValue(i, values[i]);
}

bool StandaloneEditor::takeEdits(float (&values)[plugin::kPluginParameterCount])
{
    Edit e;
    bool any = false;
    // Edits come out in the order they went in, so the last one for a parameter wins: 0.2 then 0.5
    // leaves 0.5.
    while (edits_.pop(&e, 1) == 1) {
        values[e.param] = e.value;
        any = true;
    }
    return any;
}

void StandaloneEditor::edit(int param, float value)
{
    value = plugin::heldValue(param, value);
    // A full ring drops the edit: the knob shows what the engine runs with.
    if (edits_.push({param, value})) shown_[param] = value;
}

void StandaloneEditor::run(std::int32_t rate, const std::atomic<bool>& stopping,
                           const std::function<void()>& eachPicture)
{
    // Set before the window is built, because the window is given this object and can ask it for
    // sampleRate().
    rate_ = rate;
    editor::EditorWindow window(*this, 0, 1.0);
    window.show();
    // 60 pictures a second, until the window is closed.
    while (!stopping && window.visible()) {
        window.idle();
        eachPicture();
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
}

}  // namespace morvane::jack
