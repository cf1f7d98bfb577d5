/*
 * Puts the plugin's editor in a window the host owns, through hand-built tables of function
 * pointers in place of C++ virtual classes. One View object stands behind three interfaces: the
 * plug view, the content scale and the timer handler. Each call finds its View through the face it
 * came in on, and all three share one reference count. A host normally sets the frame and the
 * scale first, then attaches, which opens the window and registers the timer that ticks the model
 * and draws. Removal, or the last release, undoes the attaching.
 */
#include "vst3/editor.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "editor/editor_window.h"

namespace morvane::vst3 {

namespace {

// An X11 window on Linux, an HWND on Windows.
constexpr char kPlatform[] = V3_VIEW_PLATFORM_TYPE_NATIVE;

bool sameId(const v3_tuid a, const v3_tuid b) { return std::memcmp(a, b, sizeof(v3_tuid)) == 0; }

struct View;

// The view's interfaces: the host's pointer points at `table`.
struct ViewFace {
    const void* table;
    View* view;
};

// Works for a pointer to whichever face, since each carries its View beside the table; a face must
// therefore be filled in before its pointer goes out.
View& viewOf(void* self) { return *static_cast<ViewFace*>(self)->view; }

// Lives until its count reaches zero, and holds the model, the frame and the run loop by
// references of its own.
struct View {
    explicit View(ViewModel& m) : model(m) { model.retain(); }
    ~View()
    {
        // The window draws from the model, so it goes first; left to the member's own destructor,
        // it would outlive the reference released next.
        closeWindow();
        model.release();
    }

    void closeWindow()
    {
        // The timer is unregistered before the window goes and while the run loop is still
        // referenced. Clearing the pointer lets this run twice, as when removed() is followed by
        // the last release.
        if (runLoop) {
            v3_cpp_obj(runLoop)->unregister_timer(runLoop, reinterpret_cast<v3_timer_handler**>(&timer));
            v3_cpp_obj_unref(runLoop);
            runLoop = nullptr;
        }
        window.reset();
    }

    ViewModel& model;
    std::atomic<std::uint32_t> references{1};
    ViewFace view{};
    ViewFace scale{};
    ViewFace timer{};
    v3_plugin_frame** frame = nullptr;
    v3_run_loop** runLoop = nullptr;
    double scaleFactor = 1.0;
    // The size to open with; while a window is open, getSize answers with the window's own.
    std::uint32_t width = editor::kDefaultWidth, height = editor::kDefaultHeight;
    std::unique_ptr<editor::EditorWindow> window;
};

v3_result V3_API query(void* self, const v3_tuid iid, void** out);

std::uint32_t V3_API addReference(void* self) { return ++viewOf(self).references; }

std::uint32_t V3_API release(void* self)
{
    View& v = viewOf(self);
    const std::uint32_t left = --v.references;
    if (left == 0) {
        if (v.frame) v3_cpp_obj_unref(v.frame);
        delete &v;
    }
    return left;
}

v3_result V3_API platformSupported(void*, const char* type)
{
    return type && std::strcmp(type, kPlatform) == 0 ? V3_OK : V3_FALSE;
}

v3_result V3_API attached(void* self, void* parent, const char* type)
{
    View& v = viewOf(self);
    if (v.window || !parent || platformSupported(self, type) != V3_OK) return V3_FALSE;
    // The host's run loop (Linux hosts have one) drives the editor; without
    // one only a window that keeps its own time draws.
    v3_run_loop** loop = nullptr;
    // A successful query hands over a reference, which closeWindow gives back; after a failed one
    // the pointer is not relied on.
    if (!v.frame || v3_cpp_obj_query_interface(v.frame, v3_run_loop_iid, &loop) != V3_OK) loop = nullptr;
    if (!loop && !editor::kWindowCanIdle) return V3_FALSE;
    v.runLoop = loop;
    const auto idling = loop ? editor::Idling::kByHost : editor::Idling::kByWindow;
    v.window = std::make_unique<editor::EditorWindow>(v.model, reinterpret_cast<std::uintptr_t>(parent), v.scaleFactor,
                                                      idling);
    v.window->setSize(v.width, v.height);
    v.window->show();
    if (loop) v3_cpp_obj(loop)->register_timer(loop, reinterpret_cast<v3_timer_handler**>(&v.timer), editor::kIdleMs);
    return V3_OK;
}

v3_result V3_API removed(void* self)
{
    viewOf(self).closeWindow();
    return V3_OK;
}

v3_result V3_API onWheel(void*, float) { return V3_FALSE; }

// Many Linux hosts hand keys to the view rather than to its window: VST3's
// virtual key codes for Backspace, Enter and Escape, characters as such.
std::uint32_t keyOf(std::int16_t character, std::int16_t code)
{
    constexpr std::int16_t kBack = 1, kReturn = 4, kEscape = 6, kEnter = 19;
    // Code 19 gives '\r' as code 4 does; code 0 with character 97 gives 97. Other codes give 0,
    // which onKey reports as not handled, so the host may use the key itself.
    switch (code) {
    case kBack: return 0x08;
    case kReturn:
    case kEnter: return '\r';
    case kEscape: return 0x1b;
    default: return code == 0 && character > 0 ? std::uint32_t(character) : 0;
    }
}

v3_result V3_API onKey(void* self, std::int16_t character, std::int16_t code, bool press)
{
    View& v = viewOf(self);
    const std::uint32_t key = keyOf(character, code);
    return v.window && key && v.window->key(key, press) ? V3_TRUE : V3_FALSE;
}
v3_result V3_API onKeyDown(void* self, std::int16_t character, std::int16_t code, std::int16_t)
{
    return onKey(self, character, code, true);
}
v3_result V3_API onKeyUp(void* self, std::int16_t character, std::int16_t code, std::int16_t)
{
    return onKey(self, character, code, false);
}

v3_result V3_API getSize(void* self, v3_view_rect* rect)
{
    View& v = viewOf(self);
    if (!rect) return V3_INVALID_ARG;
    *rect = {0, 0, std::int32_t(v.window ? v.window->width() : v.width),
             std::int32_t(v.window ? v.window->height() : v.height)};
    return V3_OK;
}

v3_result V3_API onSize(void* self, v3_view_rect* rect)
{
    View& v = viewOf(self);
    // An empty or inverted rectangle is refused before the unsigned casts: left 10 and right 4
    // would otherwise become a width of 4294967290.
    if (!rect || rect->right <= rect->left || rect->bottom <= rect->top) return V3_INVALID_ARG;
    v.width = std::uint32_t(rect->right - rect->left);
    v.height = std::uint32_t(rect->bottom - rect->top);
    if (v.window) v.window->setSize(v.width, v.height);
    return V3_OK;
}

v3_result V3_API onFocus(void*, v3_bool) { return V3_OK; }

v3_result V3_API setFrame(void* self, v3_plugin_frame** frame)
{
    View& v = viewOf(self);
    // The new frame is referenced before the old one is let go, so setting the same frame again
    // cannot drop its last reference. Null just clears it.
    if (frame) v3_cpp_obj_ref(frame);
    if (v.frame) v3_cpp_obj_unref(v.frame);
    v.frame = frame;
    return V3_OK;
}

v3_result V3_API canResize(void*) { return V3_TRUE; }

v3_result V3_API checkSizeConstraint(void*, v3_view_rect* rect)
{
    if (!rect) return V3_INVALID_ARG;
    // Only the right and bottom edges move, out to at least half the default size; there is no
    // upper limit and no fixed proportion.
    rect->right = std::max(rect->right, rect->left + std::int32_t(editor::kDefaultWidth / 2));
    rect->bottom = std::max(rect->bottom, rect->top + std::int32_t(editor::kDefaultHeight / 2));
    return V3_OK;
}

v3_result V3_API setContentScale(void* self, float factor)
{
    View& v = viewOf(self);
    if (!editor::isContentScale(factor)) return V3_INVALID_ARG;
    if (v.window) return V3_FALSE;  // the size follows the host's next on_size
    v.scaleFactor = factor;
    // Scaled from the defaults, not the current size, so calls do not compound: 1.5 and then 2.0
    // gives twice the default. A size set earlier by onSize is overwritten.
    v.width = std::uint32_t(std::lround(editor::kDefaultWidth * factor));
    v.height = std::uint32_t(std::lround(editor::kDefaultHeight * factor));
    return V3_OK;
}

void V3_API onTimer(void* self)
{
    View& v = viewOf(self);
    v.model.tick();
    // Checked after the tick, which can call into the host.
    if (v.window) v.window->idle();
}

const v3_plugin_view_cpp kViewTable = {{query, addReference, release},
                                       {platformSupported, attached, removed, onWheel, onKeyDown, onKeyUp, getSize,
                                        onSize, onFocus, setFrame, canResize, checkSizeConstraint}};
const v3_plugin_view_content_scale_cpp kScaleTable = {{query, addReference, release}, {setContentScale}};
const v3_timer_handler_cpp kTimerTable = {{query, addReference, release}, {onTimer}};

v3_result V3_API query(void* self, const v3_tuid iid, void** out)
{
    View& v = viewOf(self);
    ViewFace* face = nullptr;
    // The base interface gives the same face whichever one is asked, as hosts may compare these
    // pointers to tell objects apart.
    if (sameId(iid, v3_funknown_iid) || sameId(iid, v3_plugin_view_iid))
        face = &v.view;
    else if (sameId(iid, v3_plugin_view_content_scale_iid))
        face = &v.scale;
    else if (sameId(iid, v3_timer_handler_iid))
        face = &v.timer;
    if (!face) {
        *out = nullptr;
        return V3_NO_INTERFACE;
    }
    ++v.references;
    *out = face;
    return V3_OK;
}

}  // namespace

v3_plugin_view** createEditorView(ViewModel& model)
{
    auto* v = new (std::nothrow) View(model);
    if (!v) return nullptr;
    // The faces point back at the View, so they are filled once its address is known. The count
    // already stands at one, which is the caller's reference.
    v->view = {&kViewTable, v};
    v->scale = {&kScaleTable, v};
    v->timer = {&kTimerTable, v};
    return reinterpret_cast<v3_plugin_view**>(&v->view);
}

}  // namespace morvane::vst3
