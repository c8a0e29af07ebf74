#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "System/X11/X11Connection.h"

namespace meterlark {

// Statuses of hot-key registration, the numbers the log reports; callers compare against these.
inline constexpr int32_t kHotKeyStatusOK = 0;
inline constexpr int32_t kHotKeyStatusBadParameter = -50;  // unknown or unmapped key, bad value
inline constexpr int32_t kHotKeyStatusInUse = -9878;       // another client holds the key

// System-wide keys as passive grabs on the root window. A key is grabbed once for every
// combination of Caps Lock and Num Lock, so either lock being on does not stop it. A held key
// fires once: the server is asked for detectable auto-repeat, and repeats before the key's
// release are dropped. Grabs follow the keyboard: when the modifier or keyboard map changes they
// are made again with the new modifier bits. Main thread only.
class X11HotKeys final : public x11::EventListener {
  public:
    // Called with a registration's id, queued on the main thread after the X event was handled.
    using Dispatch = std::function<void(uint32_t rawID)>;
    struct Registered {
        int32_t status = kHotKeyStatusOK;
        std::optional<uint64_t> reference;
    };

    explicit X11HotKeys(Dispatch dispatch);
    ~X11HotKeys() override;
    X11HotKeys(const X11HotKeys&) = delete;
    X11HotKeys& operator=(const X11HotKeys&) = delete;

    // Starts receiving key events; fails off X11 and in a Wayland session, where a root grab
    // would never fire for keys pressed in native windows. Logs its status.
    int32_t installHandler();
    // Grabs the key (stored virtual key code and modifier mask). Checked requests: a key another
    // client holds is known at once and nothing of it stays grabbed. Logs its status.
    Registered registerKey(uint32_t keyCode, uint32_t modifiers, uint32_t rawID);
    void unregisterKey(uint64_t reference);

    bool handleXEvent(xcb_generic_event_t* event) override;

  private:
    struct Grab {
        uint8_t key = 0;
        uint32_t modifiers = 0;  // the stored mask
        uint16_t xModifiers = 0;
        uint32_t rawID = 0;
    };
    struct ModifierBits {
        uint16_t alt = 0;
        uint16_t super = 0;
        uint16_t numLock = 0;
    };

    static ModifierBits readModifierBits(xcb_connection_t* c);
    static std::optional<uint16_t> xModifiers(uint32_t modifiers, const ModifierBits& bits);
    int32_t grab(xcb_connection_t* c, uint8_t key, uint16_t xModifiers) const;
    void ungrab(xcb_connection_t* c, uint8_t key, uint16_t xModifiers) const;
    void scheduleRegrab();
    void regrabAll();
    uint16_t matchedBits() const;

    Dispatch dispatch_;
    bool installed_ = false;
    int xkbEvent_ = -1;
    xcb_window_t root_ = XCB_WINDOW_NONE;
    ModifierBits bits_;
    std::map<uint64_t, Grab> grabs_;
    uint64_t nextReference_ = 1;
    std::optional<uint8_t> heldKey_;
    std::optional<std::pair<uint8_t, xcb_timestamp_t>> lastRelease_;
    bool regrabPending_ = false;
    // Queued work checks this, so it does nothing once the grabs are gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace meterlark
