// The editor in a window of DGL's: in a host's window (`parent`, a native
// handle) or in one of its own (`parent` 0, the standalone's). The thread
// that made it calls idle() some 60 times a second: each idle step takes the
// display points that arrived, draws them, and handles the window's events.
#pragma once

#include <cstdint>
#include <memory>

#include "editor/editor_model.h"

namespace morvane::editor {

class EditorFace;

// The window's size at a scale factor of 1.
inline constexpr unsigned kDefaultWidth = 920, kDefaultHeight = 560;

class EditorWindow {
public:
    EditorWindow(EditorModel& model, std::uintptr_t parent, double scaleFactor);
    ~EditorWindow();
    EditorWindow(const EditorWindow&) = delete;
    EditorWindow& operator=(const EditorWindow&) = delete;

    void show();
    void hide();
    // False once hidden, or closed by the user.
    bool visible() const;
    void idle();

    // A key the host hands over rather than the window: `key` a character
    // (ASCII) or one of '\r', Escape (0x1b) and Backspace (0x08). Whether
    // the editor took it (while a value is typed).
    bool key(std::uint32_t key, bool press);

    // The host changed a value: drawn at once.
    void valuesChanged();
    void setSize(unsigned width, unsigned height);
    unsigned width() const;
    unsigned height() const;
    std::uintptr_t nativeHandle() const;

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

}  // namespace morvane::editor
