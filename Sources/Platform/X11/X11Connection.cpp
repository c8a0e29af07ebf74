#include "Platform/X11/X11Connection.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace meterlark::x11 {

namespace {

class SharedFilter final : public QAbstractNativeEventFilter {
  public:
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t" || listeners.empty()) return false;
        auto* event = static_cast<xcb_generic_event_t*>(message);
        // A listener may remove itself (or another) while it runs.
        const std::vector<EventListener*> snapshot = listeners;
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
    return qGuiApp && QGuiApplication::platformName() == QLatin1String("xcb");
}

xcb_connection_t* connection() {
    if (!isActive()) return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_screen_t* defaultScreen(xcb_connection_t* c) {
    if (!c) return nullptr;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    return it.rem > 0 ? it.data : nullptr;
}

xcb_window_t rootWindow(xcb_connection_t* c) {
    xcb_screen_t* screen = defaultScreen(c);
    return screen ? screen->root : static_cast<xcb_window_t>(XCB_WINDOW_NONE);
}

xcb_atom_t atom(xcb_connection_t* c, std::string_view name) {
    const auto cookie = xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.data());
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
    if (!reply) return XCB_ATOM_NONE;
    const xcb_atom_t result = reply->atom;
    std::free(reply);
    return result;
}

bool isWaylandSession(xcb_connection_t* c) {
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) return true;
    return c && serverHasExtension(c, "XWAYLAND");
}

int firstEvent(xcb_connection_t* c, xcb_extension_t* extension) {
    if (!c) return -1;
    const xcb_query_extension_reply_t* data = xcb_get_extension_data(c, extension);
    return data && data->present ? static_cast<int>(data->first_event) : -1;
}

void addEventListener(EventListener* listener) {
    SharedFilter& filter = sharedFilter();
    if (std::find(filter.listeners.begin(), filter.listeners.end(), listener) == filter.listeners.end())
        filter.listeners.push_back(listener);
}

void removeEventListener(EventListener* listener) {
    SharedFilter& filter = sharedFilter();
    filter.listeners.erase(std::remove(filter.listeners.begin(), filter.listeners.end(), listener),
                           filter.listeners.end());
}

}  // namespace meterlark::x11
