// The editor in a window of DGL's: in a host's window (`parent`, a native
// handle: an X11 window on Linux, an HWND on Windows) or in one of its own
// (`parent` 0, the standalone's). Each idle step, some 60 a second, takes the
// display points that arrived and draws them. Either the thread that made the
// window calls idle() on a timer of its host's, which also handles the
// window's events, or the window keeps its own timer (Windows only), whose
// messages the host's message loop brings to the window on that thread.
#pragma once

#include <cstdint>
#include <memory>

#include "editor/editor_model.h"
#include "editor/face_layout.h"

namespace morvane::editor {

class EditorFace;

// The window's size at a scale factor of 1: the face's grid, a pixel a unit.
// Hosts may make it as small as half that each way.
inline constexpr unsigned kDefaultWidth = unsigned(kWidth), kDefaultHeight = unsigned(kHeight);

// The content scales a host may ask the editor for: from a quarter of its
// size (still a face one can read and work) to eight times (beyond any
// screen's density); a scale outside them, or not a number, is refused.
inline bool isContentScale(double scale) { return scale >= 0.25 && scale <= 8.0; }
// The display moves a point each 5 ms; 60 pictures a second show it smoothly.
inline constexpr unsigned kIdleMs = 16;

// Who makes the idle steps: the host, calling idle(), or the window's timer.
enum class Idling { kByHost, kByWindow };
// A Win32 window's timer messages arrive through any host's message loop; an
// X11 window's timers run only inside idle(), so there the host must call it.
#ifdef _WIN32
inline constexpr bool kWindowCanIdle = true;
#else
inline constexpr bool kWindowCanIdle = false;
#endif

class EditorWindow {
public:
    EditorWindow(EditorModel& model, std::uintptr_t parent, double scaleFactor, Idling idling = Idling::kByHost);
    ~EditorWindow();
    EditorWindow(const EditorWindow&) = delete;
    EditorWindow& operator=(const EditorWindow&) = delete;

    void show();
    void hide();
    // False once hidden, or closed by the user.
    bool visible() const;
    // With Idling::kByHost, every kIdleMs on the thread that made the window.
    void idle();
    // The pictures drawn so far: an idle step draws one only where the
    // window's system asks for it.
    std::uint64_t picturesDrawn() const;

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
