/*
 * Joins the editor window to a CLAP host: the gui and timer callbacks at the end reach an
 * EditorLink through linkOf and forward to it. Edits from the window go into a queue, and
 * takeEdits later drains them into the caller's values and the host's output events, while the
 * values to show are kept apart in atomics. The host calls create first, then setParent for an
 * embedded window or show for a floating one. Only then does a window exist, taking the scale and
 * size stored until that point. destroy undoes all of this and allows another create.
 */
#include "clap/editor.h"

#include <clap/ext/params.h>

#include <cmath>
#include <cstring>

#include "editor/editor_window.h"
#include "plugin/parameter_table.h"
#include "plugin/settings.h"

namespace morvane::clap {

namespace {

// The windows the editor lives in: an X11 window on Linux, an HWND on Windows.
#ifdef _WIN32
constexpr const char* kWindowApi = CLAP_WINDOW_API_WIN32;
std::uintptr_t handleOf(const clap_window_t& w) { return reinterpret_cast<std::uintptr_t>(w.win32); }
#else
constexpr const char* kWindowApi = CLAP_WINDOW_API_X11;
std::uintptr_t handleOf(const clap_window_t& w) { return w.x11; }
#endif

// Null when the host lacks the extension, so callers test the result. The cast is unchecked:
// Extension must be the struct that belongs to id.
template <class Extension>
const Extension* hostExtension(const clap_host_t* host, const char* id)
{
    return static_cast<const Extension*>(host->get_extension(host, id));
}

}  // namespace

EditorLink::EditorLink(const clap_host_t* host, const std::optional<plugin::PluginProcessor>& shaper)
    : host_(host), shaper_(shaper), width_(editor::kDefaultWidth), height_(editor::kDefaultHeight)
{
    show(plugin::defaultSettings());
}

EditorLink::~EditorLink() { destroy(); }

void EditorLink::show(const plugin::PluginSettings& settings)
{
    // Relaxed order is enough because each value stands alone; a reader may see some new values
    // beside old ones while this loop runs.
    for (int i = 0; i < plugin::kPluginParameterCount; ++i) shown_[i].store(settings[i], std::memory_order_relaxed);
}

// Drains the queue in the order the edits were made, so a gesture's begin, values and end reach
// the host in that sequence. Several values for one parameter each become an event, and the last
// one stays in values. The result is true even if only gestures were queued and values is
// unchanged. A null out drops the events but still updates values.
bool EditorLink::takeEdits(float (&values)[plugin::kPluginParameterCount], const clap_output_events_t* out)
{
    bool any = false;
    Edit e;
    while (edits_.pop(&e, 1) == 1) {
        any = true;
        const clap_id id = plugin::pluginParameter(e.param).id;
        if (e.kind == Edit::kValue) {
            values[e.param] = e.value;
            clap_event_param_value_t event{};
            event.header = {sizeof event, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
            event.param_id = id;
            event.note_id = -1;
            // In CLAP, -1 is a wildcard: the value applies to the parameter as a whole, not to a
            // single note, port, channel or key.
            event.port_index = event.channel = event.key = -1;
            event.value = e.value;
            if (out) out->try_push(out, &event.header);
        } else {
            clap_event_param_gesture_t event{};
            const std::uint16_t type =
                e.kind == Edit::kBegin ? CLAP_EVENT_PARAM_GESTURE_BEGIN : CLAP_EVENT_PARAM_GESTURE_END;
            event.header = {sizeof event, 0, CLAP_CORE_EVENT_SPACE_ID, type, 0};
            event.param_id = id;
            if (out) out->try_push(out, &event.header);
        }
    }
    return any;
}

void EditorLink::send(const Edit& e)
{
    // Queued before the flush is requested, so that the flush finds it. With a host that offers no
    // params extension the edit waits for the next takeEdits.
    edits_.push(e);
    if (const auto* params = hostExtension<clap_host_params_t>(host_, CLAP_EXT_PARAMS)) params->request_flush(host_);
}

void EditorLink::beginEdit(int param) { send({Edit::kBegin, std::uint8_t(param), 0}); }
void EditorLink::edit(int param, float value)
{
    // The value as heldValue returns it is both shown and queued, so the window and the host get
    // the same number.
    value = plugin::heldValue(param, value);
    shown_[param].store(value, std::memory_order_relaxed);
    send({Edit::kValue, std::uint8_t(param), value});
}
void EditorLink::endEdit(int param) { send({Edit::kEnd, std::uint8_t(param), 0}); }

bool EditorLink::create(bool floating)
{
    if (created_) return false;
    created_ = true;
    floating_ = floating;
    const auto* timers = hostExtension<clap_host_timer_support_t>(host_, CLAP_EXT_TIMER_SUPPORT);
    // An invalid id marks "no host timer" from here on: open, destroy and onTimer all go by it.
    if (!(timers && timers->register_timer(host_, editor::kIdleMs, &timer_))) timer_ = CLAP_INVALID_ID;
    // Without the host's timer only a window that keeps its own time draws.
    if (timer_ == CLAP_INVALID_ID && !editor::kWindowCanIdle) created_ = false;
    return created_;
}

void EditorLink::destroy()
{
    // The window goes before its timer. Resetting timer_ and created_ makes a second call
    // harmless, as when the destructor follows the host's own destroy. Scale and size are kept for
    // the next window.
    window_.reset();
    if (timer_ != CLAP_INVALID_ID)
        if (const auto* timers = hostExtension<clap_host_timer_support_t>(host_, CLAP_EXT_TIMER_SUPPORT))
            timers->unregister_timer(host_, timer_);
    timer_ = CLAP_INVALID_ID;
    created_ = false;
}

bool EditorLink::setScale(double scale)
{
    // The scale is handed over when the window is constructed, so it is refused once one is open.
    // Accepting it replaces any size set earlier: a default side of 601 at 1.5 gives 901.5,
    // rounded to 902.
    if (!editor::isContentScale(scale) || window_) return false;
    scale_ = scale;
    width_ = std::uint32_t(std::lround(editor::kDefaultWidth * scale));
    height_ = std::uint32_t(std::lround(editor::kDefaultHeight * scale));
    return true;
}

bool EditorLink::size(std::uint32_t* width, std::uint32_t* height) const
{
    *width = window_ ? window_->width() : width_;
    *height = window_ ? window_->height() : height_;
    return true;
}

bool EditorLink::setSize(std::uint32_t width, std::uint32_t height)
{
    // Stored even without a window, since open applies the stored size.
    width_ = width;
    height_ = height;
    if (window_) window_->setSize(width, height);
    return true;
}

bool EditorLink::open(std::uintptr_t parent)
{
    const auto idling = timer_ != CLAP_INVALID_ID ? editor::Idling::kByHost : editor::Idling::kByWindow;
    window_ = std::make_unique<editor::EditorWindow>(*this, parent, scale_, idling);
    window_->setSize(width_, height_);
    return true;
}

bool EditorLink::setParent(const clap_window_t* window)
{
    // Embedded only, and one window per create. The null test must precede the read of
    // window->api.
    if (!created_ || floating_ || window_ || !window || std::strcmp(window->api, kWindowApi) != 0) return false;
    return open(handleOf(*window));
}

bool EditorLink::showWindow()
{
    if (!created_) return false;
    // A floating window is opened here on the first show, with 0 for no parent; an embedded one
    // must already have come from setParent.
    if (!window_ && !(floating_ && open(0))) return false;
    window_->show();
    return true;
}

bool EditorLink::hideWindow()
{
    if (window_) window_->hide();
    return window_ != nullptr;
}

void EditorLink::onTimer(clap_id timer)
{
    // Ticks that arrive between create and open find no window and do nothing.
    if (timer == timer_ && window_) window_->idle();
}

namespace {

bool guiApiSupported(const clap_plugin_t*, const char* api, bool) { return std::strcmp(api, kWindowApi) == 0; }
bool guiPreferredApi(const clap_plugin_t*, const char** api, bool* floating)
{
    *api = kWindowApi;
    *floating = false;
    return true;
}
bool guiCreate(const clap_plugin_t* p, const char* api, bool floating)
{
    return guiApiSupported(p, api, floating) && linkOf(p).create(floating);
}
void guiDestroy(const clap_plugin_t* p) { linkOf(p).destroy(); }
bool guiSetScale(const clap_plugin_t* p, double scale) { return linkOf(p).setScale(scale); }
bool guiGetSize(const clap_plugin_t* p, std::uint32_t* w, std::uint32_t* h) { return linkOf(p).size(w, h); }
bool guiCanResize(const clap_plugin_t*) { return true; }
bool guiResizeHints(const clap_plugin_t*, clap_gui_resize_hints_t* hints)
{
    *hints = {true, true, false, 0, 0};
    return true;
}
bool guiAdjustSize(const clap_plugin_t*, std::uint32_t* w, std::uint32_t* h)
{
    *w = std::max(*w, editor::kDefaultWidth / 2);
    *h = std::max(*h, editor::kDefaultHeight / 2);
    return true;
}
bool guiSetSize(const clap_plugin_t* p, std::uint32_t w, std::uint32_t h) { return linkOf(p).setSize(w, h); }
bool guiSetParent(const clap_plugin_t* p, const clap_window_t* window) { return linkOf(p).setParent(window); }
bool guiSetTransient(const clap_plugin_t*, const clap_window_t*) { return false; }
void guiSuggestTitle(const clap_plugin_t*, const char*) {}
bool guiShow(const clap_plugin_t* p) { return linkOf(p).showWindow(); }
bool guiHide(const clap_plugin_t* p) { return linkOf(p).hideWindow(); }

// Filled by position, so the order must follow clap_plugin_gui_t. Some neighbours share a
// signature, such as guiShow and guiHide, and swapping them would still compile.
constexpr clap_plugin_gui_t kGui = {guiApiSupported, guiPreferredApi, guiCreate,       guiDestroy,    guiSetScale,
                                    guiGetSize,      guiCanResize,    guiResizeHints,  guiAdjustSize, guiSetSize,
                                    guiSetParent,    guiSetTransient, guiSuggestTitle, guiShow,       guiHide};

void onTimer(const clap_plugin_t* p, clap_id timer) { linkOf(p).onTimer(timer); }
constexpr clap_plugin_timer_support_t kTimers = {onTimer};

}  // namespace

const clap_plugin_gui_t* guiExtension() { return &kGui; }
const clap_plugin_timer_support_t* timerExtension() { return &kTimers; }

}  // namespace morvane::clap
