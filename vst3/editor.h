// The VST3 plugin's editor view: an IPlugView that holds the editor in the
// host's window (X11 on Linux, HWND on Windows) and draws on the timer of the
// host's run loop, or on the window's own where the host has none (Windows).
// The single component is its own controller, so the view's model edits
// through the host's component handler (begin, perform and end edit) on the
// host's main thread and reads the values the host set there.
#pragma once

#include <travesty/view.h>

#include "editor/editor_model.h"

namespace morvane::vst3 {

// The model a view draws, kept alive by the view's references on it.
class ViewModel : public editor::EditorModel {
public:
    // [UI] Each tick of the host's run loop's timer: what the controller
    // has to tell the host on the UI thread.
    virtual void tick() = 0;
    virtual void retain() = 0;
    virtual void release() = 0;
};

// A new view with one reference, the host's, or null where memory for it
// could not be obtained.
v3_plugin_view** createEditorView(ViewModel& model);

}  // namespace morvane::vst3
