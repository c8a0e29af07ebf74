/*
 * Asks the window manager, through client messages sent to the root window, to show a widget's
 * window on every desktop and keep it sticky, and tells whether a compositing manager owns the
 * screen-0 compositing selection. Both use the shared connection and atom lookup. Each gives up
 * quietly, doing nothing or returning false, when the connection, the screen or an atom is
 * missing.
 */
#include "System/X11/X11Window.h"

#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace meterlark::x11 {

namespace {

constexpr uint32_t kAllDesktops = 0xFFFFFFFF;

// Window managers take these requests from the root window with the substructure redirect and
// notify masks; propagate is 0.
void sendToRoot(xcb_connection_t* c, xcb_window_t window, xcb_atom_t type, const uint32_t (&data)[5]) {
    xcb_screen_t* screen = defaultScreen(c);
    if (!screen || type == XCB_ATOM_NONE) return;
    xcb_client_message_event_t event;
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    for (int i = 0; i < 5; ++i)
        event.data.data32[i] = data[i];
    xcb_send_event(c, 0, screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
}

}  // namespace

void requestOnAllDesktops(QWidget* window) {
    xcb_connection_t* c = connection();
    if (!c || !window) return;
    const auto id = static_cast<xcb_window_t>(window->winId());
    constexpr uint32_t kSourceApplication = 1;
    constexpr uint32_t kStateAdd = 1;
    sendToRoot(c, id, atom(c, "_NET_WM_DESKTOP"), {kAllDesktops, kSourceApplication, 0, 0, 0});
    // Data order is the action, the first property, no second property, then the source.
    sendToRoot(c, id, atom(c, "_NET_WM_STATE"),
               {kStateAdd, atom(c, "_NET_WM_STATE_STICKY"), 0, kSourceApplication, 0});
    // xcb buffers requests, so without this flush both messages could stay unsent.
    xcb_flush(c);
}

bool hasCompositingManager() {
    xcb_connection_t* c = connection();
    if (!c) return false;
    // Screen 0: Qt drives every monitor through one X screen.
    const xcb_atom_t selection = atom(c, "_NET_WM_CM_S0");
    if (selection == XCB_ATOM_NONE) return false;
    // The reply is allocated by xcb and freed with free; it is null on error.
    xcb_get_selection_owner_reply_t* reply =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
    if (!reply) return false;
    const bool owned = reply->owner != XCB_WINDOW_NONE;
    std::free(reply);
    return owned;
}

}  // namespace meterlark::x11
