/*
 * Gives the X11 pieces the toolkit's own xcb connection, small lookups on it (screen, root window,
 * atoms, extensions), XKB event selection and one shared native event filter. Listeners join a
 * vector held by a single SharedFilter, which Qt calls for each native event. Each xcb event goes
 * to the listeners in order until one consumes it. keyboardChange needs the first XKB event code
 * that selectKeyboardEvents returns, so that call has to come first.
 */
#include "System/X11/X11Connection.h"

#include "System/X11/XkbProtocol.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>

#include <xkbcommon/xkbcommon-x11.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace meterlark::x11 {

namespace {

// Qt native filter that hands xcb events to listeners; the first listener returning true ends the
// loop and hides the event from Qt.
class SharedFilter final : public QAbstractNativeEventFilter {
  public:
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t" || listeners.empty()) return false;
        auto* event = static_cast<xcb_generic_event_t*>(message);
        // A listener may remove itself (or another) while it runs.
        const std::vector<EventListener*> snapshot = listeners;
        // A listener that an earlier one removed during this pass is skipped by the lookup in the
        // live vector; one added during the pass is asked only from the next event on.
        for (EventListener* listener : snapshot) {
            if (std::find(listeners.begin(), listeners.end(), listener) == listeners.end()) continue;
            if (listener->handleXEvent(event)) return true;
        }
        return false;
    }

    std::vector<EventListener*> listeners;
};

SharedFilter& sharedFilter() {
    // Installed once and kept for the life of the application object.
    static SharedFilter* filter = [] {
        auto* made = new SharedFilter;
        if (QCoreApplication* app = QCoreApplication::instance()) app->installNativeEventFilter(made);
        return made;
    }();
    return *filter;
}

bool serverHasExtension(xcb_connection_t* c, std::string_view name) {
    // Each call is a blocking round trip to the server; xcb allocates the reply with malloc and it
    // is freed here.
    const auto cookie = xcb_query_extension(c, static_cast<uint16_t>(name.size()), name.data());
    xcb_query_extension_reply_t* reply = xcb_query_extension_reply(c, cookie, nullptr);
    if (!reply) return false;
    const bool present = reply->present != 0;
    std::free(reply);
    return present;
}

}  // namespace

EventListener::~EventListener() = default;

bool isActive() {
    // qGuiApp is null before a QGuiApplication exists, which counts as not X11.
    return qGuiApp && QGuiApplication::platformName() == QLatin1String("xcb");
}

xcb_connection_t* connection() {
    if (!isActive()) return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_screen_t* defaultScreen(xcb_connection_t* c) {
    if (!c) return nullptr;
    // Takes the first screen in the setup's root list; null when that list is empty.
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    return it.rem > 0 ? it.data : nullptr;
}

xcb_window_t rootWindow(xcb_connection_t* c) {
    xcb_screen_t* screen = defaultScreen(c);
    return screen ? screen->root : static_cast<xcb_window_t>(XCB_WINDOW_NONE);
}

xcb_atom_t atom(xcb_connection_t* c, std::string_view name) {
    // only_if_exists is 0, so the server creates the atom when it is missing; XCB_ATOM_NONE comes
    // back only when the reply fails.
    const auto cookie = xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.data());
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
    if (!reply) return XCB_ATOM_NONE;
    const xcb_atom_t result = reply->atom;
    std::free(reply);
    return result;
}

bool isWaylandSession(xcb_connection_t* c) {
    // The environment check needs no round trip; the server is queried only when the variable is
    // unset.
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) return true;
    return c && serverHasExtension(c, "XWAYLAND");
}

int firstEvent(xcb_connection_t* c, xcb_extension_t* extension) {
    if (!c) return -1;
    const xcb_query_extension_reply_t* data = xcb_get_extension_data(c, extension);
    return data && data->present ? static_cast<int>(data->first_event) : -1;
}

int selectKeyboardEvents(xcb_connection_t* c) {
    // Remembers the last connection set up. selectedOn is assigned before setup, so a failed setup
    // keeps returning -1 for that connection without trying again.
    static xcb_connection_t* selectedOn = nullptr;
    static int xkbFirstEvent = -1;
    if (!c) return -1;
    if (selectedOn == c) return xkbFirstEvent;
    selectedOn = c;
    if (!xkb_x11_setup_xkb_extension(c, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                     XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr,
                                     nullptr)) {
        xkbFirstEvent = -1;
        return xkbFirstEvent;
    }
    xkbFirstEvent = firstEvent(c, &xcb_xkb_id);
    xcb_xkb_select_events_details_t details{};
    details.affectState = XCB_XKB_STATE_PART_GROUP_STATE;
    details.stateDetails = XCB_XKB_STATE_PART_GROUP_STATE;
    // New-keyboard and map notifies are selected with all their details; state notifies only for
    // the group-state part named in details.
    constexpr uint16_t kEvery = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY;
    xcb_xkb_select_events_aux(c, XCB_XKB_ID_USE_CORE_KBD, kEvery | XCB_XKB_EVENT_TYPE_STATE_NOTIFY, 0, kEvery,
                              0, 0, &details);
    xcb_flush(c);
    return xkbFirstEvent;
}

KeyboardChange keyboardChange(const xcb_generic_event_t* event, int xkbFirstEvent) {
    // The 0x7f mask drops the bit that marks SendEvent events, so those are classified like real
    // ones.
    const uint8_t type = event->response_type & 0x7f;
    if (type == XCB_MAPPING_NOTIFY) {
        const uint8_t request = reinterpret_cast<const xcb_mapping_notify_event_t*>(event)->request;
        // Core MappingNotify covers modifier, keyboard and pointer maps; only a pointer change
        // leaves the keyboard alone.
        return request == XCB_MAPPING_POINTER ? KeyboardChange::none : KeyboardChange::keymap;
    }
    if (xkbFirstEvent < 0 || type != xkbFirstEvent) return KeyboardChange::none;
    // Every XKB event starts with the same header; its second byte is the kind.
    const uint8_t kind = reinterpret_cast<const uint8_t*>(event)[1];
    if (kind == XCB_XKB_NEW_KEYBOARD_NOTIFY || kind == XCB_XKB_MAP_NOTIFY) return KeyboardChange::keymap;
    if (kind == XCB_XKB_STATE_NOTIFY) {
        constexpr uint16_t kGroupParts = XCB_XKB_STATE_PART_GROUP_STATE | XCB_XKB_STATE_PART_GROUP_BASE |
                                         XCB_XKB_STATE_PART_GROUP_LATCH | XCB_XKB_STATE_PART_GROUP_LOCK;
        if (reinterpret_cast<const xcb_xkb_state_notify_event_t*>(event)->changed & kGroupParts)
            return KeyboardChange::group;
    }
    return KeyboardChange::none;
}

void addEventListener(EventListener* listener) {
    SharedFilter& filter = sharedFilter();
    // Adding the same listener twice keeps a single entry, so it is asked once per event.
    if (std::find(filter.listeners.begin(), filter.listeners.end(), listener) == filter.listeners.end())
        filter.listeners.push_back(listener);
}

void removeEventListener(EventListener* listener) {
    SharedFilter& filter = sharedFilter();
    // Removes every entry of the listener; removing one that was never added does nothing.
    filter.listeners.erase(std::remove(filter.listeners.begin(), filter.listeners.end(), listener),
                           filter.listeners.end());
}

}  // namespace meterlark::x11
