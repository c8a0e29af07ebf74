#pragma once

#include <functional>
#include <memory>

#include "System/X11/X11Connection.h"

namespace meterlark {

// Watches left and right button presses anywhere on the display (XInput 2 raw events on the
// root window) and calls the handler, queued on the main thread, for each press that lands
// outside the application's own windows (panel, tips, menus, the tray icon) while none of its
// menus is open. Destroying the monitor stops the watch.
class ClickAwayMonitor final : public x11::EventListener {
  public:
    using Handler = std::function<void()>;

    // Nothing off X11 or when the server lacks XInput 2.
    static std::unique_ptr<ClickAwayMonitor> install(Handler handler);
    ~ClickAwayMonitor() override;
    ClickAwayMonitor(const ClickAwayMonitor&) = delete;
    ClickAwayMonitor& operator=(const ClickAwayMonitor&) = delete;

    bool handleXEvent(xcb_generic_event_t* event) override;

  private:
    ClickAwayMonitor(Handler handler, uint8_t opcode, xcb_window_t root);
    void select(bool on) const;
    bool pointerIsOverOwnWindow() const;

    Handler handler_;
    uint8_t opcode_;
    xcb_window_t root_;
};

}  // namespace meterlark
