/*
 * Sends window-manager requests and compositing queries to the X server through Qt's xcb
 * connection. Each public call first fetches that connection, which is null off the xcb platform,
 * and then does nothing. Atom names are interned with a server round trip on every call. Requests
 * go to the first root window as 32-bit client messages for the window manager to act on.
 */
#include "App/X11Window.h"

#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace meterlark::x11 {


namespace {

constexpr uint32_t kAllDesktops = 0xFFFFFFFF;

xcb_connection_t* connection() {
    if (!isActive()) return nullptr;
    // Null when Qt offers no native X11 interface.
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    // With only_if_exists set to 0, the server creates the atom if needed; the reply is awaited
    // synchronously and freed with free, as xcb requires.
    const auto cookie = xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
    if (!reply) return XCB_ATOM_NONE;
    const xcb_atom_t result = reply->atom;
    std::free(reply);
    return result;
}

xcb_screen_t* defaultScreen(xcb_connection_t* c) {
    // Takes the first screen listed in the connection setup.
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    return it.rem > 0 ? it.data : nullptr;
}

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
    // Sent to the root with both substructure masks, the form window managers listen for;
    // propagate is 0.
    xcb_send_event(c, 0, screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
}

}  // namespace

bool isActive() {
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

void requestOnAllDesktops(QWidget* window) {
    xcb_connection_t* c = connection();
    if (!c || !window) return;
    // winId creates the native window if the widget has none yet.
    const auto id = static_cast<xcb_window_t>(window->winId());
    constexpr uint32_t kSourceApplication = 1;
    constexpr uint32_t kStateAdd = 1;
    sendToRoot(c, id, atom(c, "_NET_WM_DESKTOP"), {kAllDesktops, kSourceApplication, 0, 0, 0});
    sendToRoot(c, id, atom(c, "_NET_WM_STATE"),
               {kStateAdd, atom(c, "_NET_WM_STATE_STICKY"), 0, kSourceApplication, 0});
    // xcb buffers requests, so flushing sends both messages now.
    xcb_flush(c);
}

bool hasCompositingManager() {
    xcb_connection_t* c = connection();
    if (!c) return false;
    // Screen 0: Qt drives every monitor through one X screen.
    const xcb_atom_t selection = atom(c, "_NET_WM_CM_S0");
    if (selection == XCB_ATOM_NONE) return false;
    xcb_get_selection_owner_reply_t* reply =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
    if (!reply) return false;
    // The selection has an owner only while a compositing manager runs.
    const bool owned = reply->owner != XCB_WINDOW_NONE;
    std::free(reply);
    return owned;
}


}  // namespace meterlark::x11
