// A user of the JACK standalone's editor, on the X display:
//
//   standalone_user NAME=V
//
// finds the editor's window (titled "kv morvane2", waiting up to five
// seconds for it), clicks NAME's value text and types V's value text and
// Enter.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "editor/face_layout.h"
#include "params/parameter_description.h"
#include "plugin/parameter_texts.h"
#include "tests/x_user.h"

namespace {

using namespace morvane;

// Looks only at the root's direct children, so the editor has to be a top-level window that no
// window manager has put inside a frame of its own. Gives 0 when the last try finds nothing.
Window editorWindow(Display* display)
{
    for (int tries = 0; tries < 50; ++tries) {
        Window root, parent, *children = nullptr;
        unsigned count = 0;
        XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count);
        Window found = 0;
        for (unsigned i = 0; i < count && !found; ++i) {
            char* name = nullptr;
            if (XFetchName(display, children[i], &name) && name) {
                if (std::strcmp(name, "kv morvane2") == 0) found = children[i];
                XFree(name);
            }
        }
        // Xlib allocates the list of children anew at each try, so it is freed before either
        // returning or trying again.
        if (children) XFree(children);
        if (found) return found;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return 0;
}

// Searches the machine's parameters alone, by exact name, and gives -1 for any other name.
int parameterNamed(const std::string& name)
{
    for (int i = 0; i < params::kParameterCount; ++i)
        if (name == morvane::params::parameter(i).name) return i;
    return -1;
}

}  // namespace

int main(int argc, char** argv)
{
    // A wrong count of arguments leaves this empty; then no '=' is found, param becomes -1 and the
    // usage text ends the run.
    const std::string setting = argc == 2 ? argv[1] : "";
    const std::size_t eq = setting.find('=');
    const int param = eq == std::string::npos ? -1 : parameterNamed(setting.substr(0, eq));
    Display* display = XOpenDisplay(nullptr);
    if (param < 0 || !display) {
        std::fprintf(stderr, "usage: standalone_user NAME=V, on an X display\n");
        return 2;
    }
    const Window window = editorWindow(display);
    XWindowAttributes at;
    if (!window || !XGetWindowAttributes(display, window, &at)) {
        std::fprintf(stderr, "standalone_user: no editor window\n");
        return 1;
    }
    // The layout is scaled to the window's present size, so the box is in window pixels. The
    // window's parent is the root, so adding at.x and at.y below turns the box's centre into a
    // point on the screen.
    const editor::Box text = editor::placementOn(at.width, at.height).onPixels(editor::valueTextArea(param));
    editor_testing::XUser user(display,
                               [](double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); });
    user.click(at.x + int(text.x + text.w / 2), at.y + int(text.y + text.h / 2));
    char shown[32];
    // V is a parameter value, not the text to type: for NAME=64, eq is 4, "64" is parsed as a
    // number, and the text shown for that value is typed.
    plugin::parameterText(param, std::stoi(setting.substr(eq + 1)), shown, sizeof shown);
    user.type(shown);
    XCloseDisplay(display);
    return 0;
}
