// A user at the X server, through its XTest extension: moves the pointer,
// presses its first button and types, with a pause after each so that the
// editors under the pointer take it. `pause(seconds)` lets them run: a host
// drives their timers meanwhile, other processes just wait.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <functional>
#include <string>

namespace morvane::editor_testing {

class XUser {
public:
    XUser(Display* display, std::function<void(double)> pause) : display_(display), pause_(std::move(pause)) {}

    void pointer(int x, int y)
    {
        XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
        settle();
    }
    void button(bool press)
    {
        XTestFakeButtonEvent(display_, 1, press ? True : False, CurrentTime);
        settle();
    }
    void click(int x, int y)
    {
        pointer(x, y);
        button(true);
        button(false);
    }
    // Two clicks at once, however slowly the editors run.
    void doubleClick(int x, int y)
    {
        pointer(x, y);
        for (const bool press : {true, false, true, false})
            XTestFakeButtonEvent(display_, 1, press ? True : False, CurrentTime);
        settle();
    }
    // `text` ('\b' for Backspace), then Enter, to the window under the pointer.
    void type(const std::string& text)
    {
        for (char c : text) tap(c == '\b' ? XK_BackSpace : KeySym(c));
        tap(XK_Return);
    }

private:
    void settle()
    {
        XFlush(display_);
        pause_(0.03);
    }
    void tap(KeySym key)
    {
        for (const bool press : {true, false})
            XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, key), press ? True : False, CurrentTime);
        settle();
    }

    Display* display_;
    std::function<void(double)> pause_;
};

}  // namespace morvane::editor_testing
