#include "System/X11/ClickAwayMonitor.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>
#include <QWindow>

#include <xcb/xinput.h>

#include <cstdlib>
#include <set>

namespace meterlark {

namespace {

// The left and the right button; the middle button and the wheel do not count as clicks.
constexpr uint32_t kLeftButton = 1;
constexpr uint32_t kRightButton = 3;
constexpr uint32_t kSelectedEvents = XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS;

struct RawEventMask {
    xcb_input_event_mask_t head;
    uint32_t mask;
};

}  // namespace

std::unique_ptr<ClickAwayMonitor> ClickAwayMonitor::install(Handler handler) {
    xcb_connection_t* c = x11::connection();
    if (!c) return nullptr;
    const xcb_query_extension_reply_t* input = xcb_get_extension_data(c, &xcb_input_id);
    if (!input || !input->present) return nullptr;
    // Raw events of master devices need XInput 2.1 or later (the toolkit asks for 2.2 already).
    auto* version = xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2), nullptr);
    const bool usable = version && (version->major_version > 2 ||
                                    (version->major_version == 2 && version->minor_version >= 1));
    std::free(version);
    if (!usable) return nullptr;
    std::unique_ptr<ClickAwayMonitor> monitor(
        new ClickAwayMonitor(std::move(handler), input->major_opcode, x11::rootWindow(c)));
    monitor->select(true);
    x11::addEventListener(monitor.get());
    return monitor;
}

ClickAwayMonitor::ClickAwayMonitor(Handler handler, uint8_t opcode, xcb_window_t root)
    : handler_(std::move(handler)), opcode_(opcode), root_(root) {}

ClickAwayMonitor::~ClickAwayMonitor() {
    x11::removeEventListener(this);
    select(false);
}

void ClickAwayMonitor::select(bool on) const {
    xcb_connection_t* c = x11::connection();
    if (!c) return;
    // Master devices only: the toolkit's own selection on the root window is made for all
    // devices, and a selection replaces the earlier one for the same device id.
    RawEventMask mask{};
    mask.head.deviceid = XCB_INPUT_DEVICE_ALL_MASTER;
    mask.head.mask_len = 1;
    mask.mask = on ? kSelectedEvents : 0;
    xcb_input_xi_select_events(c, root_, 1, &mask.head);
    xcb_flush(c);
}

bool ClickAwayMonitor::handleXEvent(xcb_generic_event_t* event) {
    if ((event->response_type & 0x7f) != XCB_GE_GENERIC) return false;
    const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
    if (generic->extension != opcode_ || generic->event_type != XCB_INPUT_RAW_BUTTON_PRESS) return false;
    const auto* press = reinterpret_cast<const xcb_input_raw_button_press_event_t*>(event);
    const bool clickAway =
        (press->detail == kLeftButton || press->detail == kRightButton) && !pointerIsOverOwnWindow();
    if (clickAway)
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [handler = handler_] { handler(); }, Qt::QueuedConnection);
    return false;  // never taken from the toolkit, whatever it selected itself
}

bool ClickAwayMonitor::pointerIsOverOwnWindow() const {
    std::set<xcb_window_t> own;
    for (QWindow* window : QGuiApplication::allWindows()) {
        // Only windows that exist on the display; asking others for an id would create them.
        if (!window->handle() || !window->isVisible()) continue;
        // A click that closes one of our menus belongs to that menu.
        if (window->type() == Qt::Popup) return true;
        own.insert(static_cast<xcb_window_t>(window->winId()));
    }
    if (own.empty()) return false;
    xcb_connection_t* c = x11::connection();
    if (!c) return false;
    // Walk from the root down the windows under the pointer: window-manager frames first, then
    // the client window, then its children.
    xcb_window_t window = root_;
    for (int depth = 0; depth < 16 && window != XCB_WINDOW_NONE; ++depth) {
        if (own.count(window)) return true;
        auto* reply = xcb_query_pointer_reply(c, xcb_query_pointer(c, window), nullptr);
        if (!reply) return false;
        window = reply->child;
        std::free(reply);
    }
    return false;
}

}  // namespace meterlark
