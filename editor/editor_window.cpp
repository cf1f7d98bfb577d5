/*
 * Puts an EditorFace in a DGL window and keeps its picture current. An idle step, made by the host
 * or by the window's timer, lets the face take in new points and values and asks for a repaint
 * only where something changed; DGL then calls the widget back to draw. Input events take the same
 * path through the face. Parts owns the DGL objects, whose making and unmaking depend on order and
 * on a current OpenGL context.
 */
#include "editor/editor_window.h"

#include "Application.hpp"
#include "NanoVG.hpp"
#include "Window.hpp"
#include "editor/editor_face.h"

namespace morvane::editor {

using namespace DGL_NAMESPACE;

namespace {

class FaceWidget : public NanoTopLevelWidget {
public:
    // Loads DGL's built-in font into this widget's NanoVG context, so the window's OpenGL context
    // must be current here.
    FaceWidget(Window& window, EditorModel& model) : NanoTopLevelWidget(window), face(model) { loadSharedResources(); }

    void refresh()
    {
        if (face.refresh()) repaint();
    }

    EditorFace face;
    std::uint64_t pictures = 0;

protected:
    void onNanoDisplay() override
    {
        // A Win32 window may be exposed before it has its size.
        if (getWidth() == 0 || getHeight() == 0) return;
        face.draw(*this, getWidth(), getHeight());
        ++pictures;
    }
    bool onMouse(const MouseEvent& ev) override { return repaintIf(face.mouse(ev)); }
    bool onMotion(const MotionEvent& ev) override { return repaintIf(face.motion(ev)); }
    bool onScroll(const ScrollEvent& ev) override { return repaintIf(face.scroll(ev)); }
    bool onKeyboard(const KeyboardEvent& ev) override { return repaintIf(face.keyboard(ev)); }
    bool onCharacterInput(const CharacterInputEvent& ev) override { return repaintIf(face.character(ev)); }

private:
    bool repaintIf(bool changed)
    {
        // The result also tells DGL whether the event was taken, so one that changes nothing can
        // go on to other handlers.
        if (changed) repaint();
        return changed;
    }
};

// The window's own timer, where the host calls no idle(): it only draws, as
// the host's message loop brings the window its events.
class WindowTimer : public IdleCallback {
public:
    explicit WindowTimer(FaceWidget& widget) : widget_(widget) {}
    void idleCallback() override { widget_.refresh(); }

private:
    FaceWidget& widget_;
};

}  // namespace

struct EditorWindow::Parts {
    // Without a parent the application runs as a standalone one. The size follows the scale: at
    // 1.5 the window opens at 1380 x 840 pixels.
    Parts(EditorModel& model, std::uintptr_t parent, double scale, Idling idling)
        : app(parent == 0),
          window(app, parent, unsigned(kDefaultWidth * scale), unsigned(kDefaultHeight * scale), scale, true)
    {
        // The widget's NanoVG context is made in the window's OpenGL context.
        {
            const Window::ScopedGraphicsContext context(window);
            widget = std::make_unique<FaceWidget>(window, model);
        }
        if (kWindowCanIdle && idling == Idling::kByWindow) {
            timer = std::make_unique<WindowTimer>(*widget);
            window.addIdleCallback(timer.get(), kIdleMs);
        }
        window.setTitle("kv morvane2");
        // The smallest size is half the default, 460 x 280 at scale 1. The aspect ratio stays free
        // because the face centres itself in whatever shape it gets.
        window.setGeometryConstraints(unsigned(kDefaultWidth * scale / 2), unsigned(kDefaultHeight * scale / 2), false,
                                      false);
    }
    ~Parts()
    {
        // The timer refers to the widget, so it must stop before the widget goes.
        if (timer) window.removeIdleCallback(timer.get());
        {
            // Freeing the NanoVG context deletes OpenGL objects, which needs the window's context
            // current again.
            const Window::ScopedGraphicsContext context(window);
            widget.reset();
        }
        // DGL expects its application to be quitting, its windows hidden.
        window.hide();
        app.quit();
    }

    Application app;
    Window window;
    std::unique_ptr<FaceWidget> widget;
    std::unique_ptr<WindowTimer> timer;
};

EditorWindow::EditorWindow(EditorModel& model, std::uintptr_t parent, double scaleFactor, Idling idling)
    : parts_(std::make_unique<Parts>(model, parent, scaleFactor, idling))
{}

// Defaulted here, where Parts is a complete type, as unique_ptr needs to delete it.
EditorWindow::~EditorWindow() = default;

void EditorWindow::show() { parts_->window.show(); }
void EditorWindow::hide() { parts_->window.hide(); }
bool EditorWindow::visible() const { return parts_->window.isVisible(); }
void EditorWindow::idle()
{
    // Refreshing first lets a repaint asked for now be handled by the event pass that follows.
    parts_->widget->refresh();
    parts_->app.idle();
}
bool EditorWindow::key(std::uint32_t key, bool press)
{
    Widget::KeyboardEvent k;
    k.press = press;
    k.key = key;
    bool changed = parts_->widget->face.keyboard(k);
    // Printable ASCII also arrives as a character on its press: 0x41 goes to both handlers, while
    // 0x0d goes to the keyboard handler alone.
    if (press && key >= 0x20 && key != 0x7f && key < 0x80) {
        Widget::CharacterInputEvent c;
        c.character = key;
        c.string[0] = char(key);
        // The call stands left of the || so that a change already seen cannot skip it.
        changed = parts_->widget->face.character(c) || changed;
    }
    if (changed) parts_->widget->repaint();
    return changed;
}

std::uint64_t EditorWindow::picturesDrawn() const { return parts_->widget->pictures; }
void EditorWindow::valuesChanged() { parts_->widget->repaint(); }
void EditorWindow::setSize(unsigned width, unsigned height) { parts_->window.setSize(width, height); }
unsigned EditorWindow::width() const { return parts_->window.getWidth(); }
unsigned EditorWindow::height() const { return parts_->window.getHeight(); }
std::uintptr_t EditorWindow::nativeHandle() const { return parts_->window.getNativeWindowHandle(); }

}  // namespace morvane::editor
