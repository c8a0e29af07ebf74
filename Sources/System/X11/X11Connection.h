#pragma once

#include <xcb/xcb.h>

#include <string_view>

namespace meterlark::x11 {

// Whether the application runs on the X11 (xcb) platform; every call below does nothing
// elsewhere.
bool isActive();

// The application's own X connection (the toolkit's), or null off X11. Events for everything
// the X11 pieces select arrive on it and pass through the one filter below.
xcb_connection_t* connection();
xcb_screen_t* defaultScreen(xcb_connection_t* c);
xcb_window_t rootWindow(xcb_connection_t* c);
xcb_atom_t atom(xcb_connection_t* c, std::string_view name);

// Whether this X server is XWayland, or the session is a Wayland one. There the server never
// hands keys pressed in native Wayland windows to X clients, so a root grab sees almost nothing.
bool isWaylandSession(xcb_connection_t* c);

// The first event code of an extension, or -1 when the server lacks it.
int firstEvent(xcb_connection_t* c, xcb_extension_t* extension);

// Sets XKB up on the connection (once) and selects what the X11 pieces follow: new keymaps, map
// changes and group changes, added to what the toolkit selected itself. The first XKB event code,
// or -1 without XKB.
int selectKeyboardEvents(xcb_connection_t* c);

enum class KeyboardChange { none, keymap, group };
// What an event says about the keyboard: a new keymap or modifier map (core or XKB), another
// group selected, or nothing.
KeyboardChange keyboardChange(const xcb_generic_event_t* event, int xkbFirstEvent);

// A receiver of the application's X events. Returning true consumes the event: the toolkit
// never sees it.
class EventListener {
  public:
    virtual ~EventListener();
    virtual bool handleXEvent(xcb_generic_event_t* event) = 0;
};

// The X11 pieces (hot keys, keyboard layouts, click-away) share one native event filter on the
// toolkit's connection; listeners are asked in the order they were added. Main thread only.
void addEventListener(EventListener* listener);
void removeEventListener(EventListener* listener);

}  // namespace meterlark::x11
