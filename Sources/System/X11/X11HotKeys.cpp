/*
 * Turns registered shortcuts into passive key grabs on the root window and reports presses through
 * the dispatch callback. installHandler must run first: it reads the root window and which Mod
 * bits carry Alt, Super and Num Lock, then joins the shared event filter. registerKey fails until
 * then. Each stored modifier mask is translated to X bits and grabbed once per lock variant.
 * handleXEvent matches root presses against grabs_, drops auto-repeats and queues the dispatch;
 * keymap changes queue one regrabAll, which rereads the Mod bits.
 */
#include "System/X11/X11HotKeys.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <xkbcommon/xkbcommon.h>
#include "System/X11/XkbProtocol.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "System/Logger.h"
#include "System/X11/KeyCodes.h"

namespace meterlark {

namespace {

const Logger& logger() {
    static const Logger shared("HotKey");
    return shared;
}

std::string executablePath() {
    const QString path = QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
    return path.isEmpty() ? std::string("unknown") : path.toStdString();
}

// The core protocol's BadAccess error code, which a grab receives when another client already
// holds the combination.
constexpr uint8_t kBadAccess = 10;
constexpr uint16_t kFirstModN = 3;  // Mod1 is the fourth modifier of the core map

// Frees xcb replies, which are allocated with malloc, when the pointer leaves scope.
template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

// Whether the key types anything at all in the core map: grabbing an unmapped key would succeed
// and never fire.
bool isMapped(xcb_connection_t* c, uint8_t key) {
    const xcb_setup_t* setup = xcb_get_setup(c);
    // Key codes outside the server's range cannot be queried and count as unmapped.
    if (key < setup->min_keycode || key > setup->max_keycode) return false;
    ReplyPtr<xcb_get_keyboard_mapping_reply_t> reply(
        xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, key, 1), nullptr), std::free);
    if (!reply) return false;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply.get());
    const int count = xcb_get_keyboard_mapping_keysyms_length(reply.get());
    // Any level with a keysym counts, for example a key whose only symbol sits on its shifted
    // level.
    for (int i = 0; i < count; ++i) {
        if (syms[i] != XKB_KEY_NoSymbol) return true;
    }
    return false;
}

}  // namespace

X11HotKeys::X11HotKeys(Dispatch dispatch) : dispatch_(std::move(dispatch)) {}

X11HotKeys::~X11HotKeys() {
    *alive_ = false;
    // alive_ is already false, so any regrab still queued does nothing. The listener leaves the
    // filter before the grabs are released and flushed.
    x11::removeEventListener(this);
    if (xcb_connection_t* c = x11::connection()) {
        for (const auto& [reference, grabbed] : grabs_)
            ungrab(c, grabbed.key, grabbed.xModifiers);
        xcb_flush(c);
    }
}

int32_t X11HotKeys::installHandler() {
    int32_t status = kHotKeyStatusOK;
    xcb_connection_t* c = x11::connection();
    // On either failure installed_ stays false, so every later registerKey returns
    // kHotKeyStatusBadParameter.
    if (!c) {
        logger().notice("System-wide shortcuts need an X11 display");
        status = kHotKeyStatusBadParameter;
    } else if (x11::isWaylandSession(c)) {
        logger().notice("System-wide shortcuts are not available in a Wayland session");
        status = kHotKeyStatusBadParameter;
    } else {
        // Sets XKB up once per connection; keyboardChange needs the returned code, and a negative
        // value also marks XKB as absent.
        xkbEvent_ = x11::selectKeyboardEvents(c);
        constexpr uint32_t kDetectable = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
        // An XKB request on a server without XKB would close the connection.
        ReplyPtr<xcb_xkb_per_client_flags_reply_t> flags(
            xkbEvent_ < 0
                ? nullptr
                : xcb_xkb_per_client_flags_reply(
                      c,
                      xcb_xkb_per_client_flags(c, XCB_XKB_ID_USE_CORE_KBD, kDetectable, kDetectable, 0, 0, 0),
                      nullptr),
            std::free);
        // handleXEvent copes either way. With detectable auto-repeat, releases are withheld while
        // the key is held; without it, a repeat arrives as a release and a press carrying the same
        // timestamp.
        if (!flags || !(flags->value & kDetectable))
            logger().notice("The X server keeps auto-repeat undetectable; repeats are told by their time");
        // root_ and bits_ are set before the listener joins, so the first event already sees them.
        root_ = x11::rootWindow(c);
        bits_ = readModifierBits(c);
        x11::addEventListener(this);
        installed_ = true;
    }
    logger().notice("X11 handler status={} executable={}", status, executablePath());
    return status;
}

X11HotKeys::Registered X11HotKeys::registerKey(uint32_t keyCode, uint32_t modifiers, uint32_t rawID) {
    Registered result{kHotKeyStatusBadParameter, std::nullopt};
    xcb_connection_t* c = x11::connection();
    const std::optional<uint8_t> key = keys::x11KeyCode(keyCode);
    const std::optional<uint16_t> xMods = xModifiers(modifiers, bits_);
    // If any check fails, the result keeps kHotKeyStatusBadParameter and has no reference.
    if (c && installed_ && key && xMods && isMapped(c, *key)) {
        result.status = grab(c, *key, *xMods);
        if (result.status == kHotKeyStatusOK) {
            // References start at 1 and advance only on success.
            const uint64_t reference = nextReference_++;
            // The stored mask is kept beside the X mask so regrabAll can translate it again after
            // a modifier change.
            grabs_[reference] = Grab{*key, modifiers, *xMods, rawID};
            result.reference = reference;
        }
    }
    logger().notice("X11 shortcut status={} hasReference={} executable={}", result.status,
                    result.reference.has_value(), executablePath());
    return result;
}

void X11HotKeys::unregisterKey(uint64_t reference) {
    const auto found = grabs_.find(reference);
    if (found == grabs_.end()) return;
    const Grab grabbed = found->second;
    grabs_.erase(found);
    // Forgets a held key of this registration, so its next press is not taken for a repeat.
    if (heldKey_ == grabbed.key) heldKey_.reset();
    if (xcb_connection_t* c = x11::connection()) {
        ungrab(c, grabbed.key, grabbed.xModifiers);
        xcb_flush(c);
    }
}

bool X11HotKeys::handleXEvent(xcb_generic_event_t* event) {
    const uint8_t type = event->response_type & 0x7f;
    if (type == XCB_KEY_PRESS) {
        const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(event);
        // Passive grabs report the root as the event window; presses on other windows belong to
        // the toolkit.
        if (press->event != root_) return false;
        // Lock, Num Lock and unused Mod bits are masked off. For example, Shift+Control with Caps
        // Lock on arrives as 0x7 and compares as 0x5, the grabbed Shift|Control.
        const uint16_t state = press->state & matchedBits();
        const Grab* matched = nullptr;
        for (const auto& [reference, grabbed] : grabs_) {
            if (grabbed.key == press->detail && grabbed.xModifiers == state) matched = &grabbed;
        }
        // A press matching no registration (one released while the event was on its way) is not ours.
        if (!matched) return false;
        // Without detectable auto-repeat a repeat is a release and a press at the same time.
        const bool repeat =
            heldKey_ == press->detail ||
            (lastRelease_ && lastRelease_->first == press->detail && lastRelease_->second == press->time);
        // Also set for repeats, so the key counts as held until its release.
        heldKey_ = press->detail;
        if (repeat) return true;
        // The action runs after this handler returns: it may unregister or replace its own key.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [dispatch = dispatch_, id = matched->rawID] { dispatch(id); },
            Qt::QueuedConnection);
        return true;
    }
    if (type == XCB_KEY_RELEASE) {
        const auto* release = reinterpret_cast<const xcb_key_release_event_t*>(event);
        if (release->event != root_ || heldKey_ != release->detail) return false;
        heldKey_.reset();
        lastRelease_ = std::make_pair(release->detail, release->time);
        return true;
    }
    // Only keymap changes matter, because group switches leave the modifier bits alone. Returns
    // false so other listeners still see the event.
    if (x11::keyboardChange(event, xkbEvent_) == x11::KeyboardChange::keymap) scheduleRegrab();
    return false;
}

X11HotKeys::ModifierBits X11HotKeys::readModifierBits(xcb_connection_t* c) {
    ModifierBits bits;
    const xcb_setup_t* setup = xcb_get_setup(c);
    const uint8_t first = setup->min_keycode;
    // Spans every key code: 8 to 255 gives 248 keys, which fits the request's 8-bit count.
    const int count = setup->max_keycode - setup->min_keycode + 1;
    ReplyPtr<xcb_get_modifier_mapping_reply_t> modifiers(
        xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr), std::free);
    ReplyPtr<xcb_get_keyboard_mapping_reply_t> keyboard(
        xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, first, static_cast<uint8_t>(count)),
                                       nullptr),
        std::free);
    // When a reply fails all bits stay zero, and Option or Command shortcuts then cannot be
    // translated.
    if (!modifiers || !keyboard) return bits;
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(modifiers.get());
    const int perModifier = modifiers->keycodes_per_modifier;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(keyboard.get());
    const int symCount = xcb_get_keyboard_mapping_keysyms_length(keyboard.get());
    const int perKey = keyboard->keysyms_per_keycode;
    for (uint16_t modifier = kFirstModN; modifier < 8; ++modifier) {
        const auto bit = static_cast<uint16_t>(1u << modifier);
        for (int j = 0; j < perModifier; ++j) {
            // The reply lists perModifier key codes for each of the eight modifiers in order;
            // empty slots hold 0, which the check below skips.
            const xcb_keycode_t code = codes[modifier * perModifier + j];
            if (code < first) continue;
            for (int s = 0; s < perKey; ++s) {
                // Keysyms run perKey to a key, starting at the first key code: key 64 with first 8
                // and perKey 4 starts at index 224.
                const int at = (code - first) * perKey + s;
                if (at >= symCount) break;
                switch (syms[at]) {
                    case XKB_KEY_Alt_L:
                    case XKB_KEY_Alt_R:
                        bits.alt |= bit;
                        break;
                    case XKB_KEY_Super_L:
                    case XKB_KEY_Super_R:
                        bits.super |= bit;
                        break;
                    case XKB_KEY_Num_Lock:
                        bits.numLock |= bit;
                        break;
                    default:
                        break;
                }
            }
        }
    }
    return bits;
}

std::optional<uint16_t> X11HotKeys::xModifiers(uint32_t modifiers, const ModifierBits& bits) {
    constexpr uint32_t kKnown = keys::kCommand | keys::kShift | keys::kOption | keys::kControl;
    // Bits outside the four known modifiers make the mask untranslatable.
    if (modifiers & ~kKnown) return std::nullopt;
    uint16_t x = 0;
    if (modifiers & keys::kShift) x |= XCB_MOD_MASK_SHIFT;
    if (modifiers & keys::kControl) x |= XCB_MOD_MASK_CONTROL;
    if (modifiers & keys::kOption) {
        // Option and Command need their modifier mapped on some Mod bit; Command+Shift with Super
        // on Mod4 gives 0x40 | 0x1 = 0x41.
        if (!bits.alt) return std::nullopt;
        x |= bits.alt;
    }
    if (modifiers & keys::kCommand) {
        if (!bits.super) return std::nullopt;
        x |= bits.super;
    }
    return x;
}

namespace {

std::vector<uint16_t> lockVariants(uint16_t numLock) {
    // With Num Lock on Mod2 (0x10) this gives 0, 0x2, 0x10 and 0x12; with no Num Lock, or with it
    // on the Lock bit, only the first two.
    std::vector<uint16_t> variants{0, XCB_MOD_MASK_LOCK};
    if (numLock != 0 && numLock != XCB_MOD_MASK_LOCK) {
        variants.push_back(numLock);
        variants.push_back(static_cast<uint16_t>(numLock | XCB_MOD_MASK_LOCK));
    }
    return variants;
}

}  // namespace

int32_t X11HotKeys::grab(xcb_connection_t* c, uint8_t key, uint16_t xMods) const {
    std::vector<xcb_void_cookie_t> cookies;
    // Every request is queued before the first check, so the checks wait on one exchange rather
    // than one round trip per variant.
    for (const uint16_t lock : lockVariants(bits_.numLock)) {
        // owner_events off: the press reaches the root even while one of our windows has focus.
        cookies.push_back(xcb_grab_key_checked(c, 0, root_, static_cast<uint16_t>(xMods | lock), key,
                                               XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    }
    int32_t status = kHotKeyStatusOK;
    for (const xcb_void_cookie_t cookie : cookies) {
        if (xcb_generic_error_t* error = xcb_request_check(c, cookie)) {
            // The first error decides the status; later errors are only freed.
            if (status == kHotKeyStatusOK)
                status = error->error_code == kBadAccess ? kHotKeyStatusInUse : kHotKeyStatusBadParameter;
            std::free(error);
        }
    }
    // All or nothing: a key that is only partly ours would fire with one lock state only.
    if (status != kHotKeyStatusOK) ungrab(c, key, xMods);
    xcb_flush(c);
    return status;
}

void X11HotKeys::ungrab(xcb_connection_t* c, uint8_t key, uint16_t xMods) const {
    // Releases only this client's grabs; another client's grab of the same key stays.
    for (const uint16_t lock : lockVariants(bits_.numLock))
        xcb_ungrab_key(c, key, root_, static_cast<uint16_t>(xMods | lock));
}

uint16_t X11HotKeys::matchedBits() const {
    // The bits that take part in matching: lock keys and Mod bits carrying neither Alt nor Super
    // are ignored.
    return static_cast<uint16_t>(XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | bits_.alt | bits_.super);
}

void X11HotKeys::scheduleRegrab() {
    // Several X events from one change lead to a single queued regrab.
    if (regrabPending_) return;
    regrabPending_ = true;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [this, alive = std::weak_ptr<bool>(alive_)] {
            const std::shared_ptr<bool> still = alive.lock();
            if (!still || !*still) return;
            regrabPending_ = false;
            regrabAll();
        },
        Qt::QueuedConnection);
}

void X11HotKeys::regrabAll() {
    xcb_connection_t* c = x11::connection();
    if (!c) return;
    // The new modifier map is read before any grab is touched, and a grab whose modifiers mean the
    // same bits afterwards stays as it is: a key pressed while the keyboard changes (a layout
    // switch, a tool that remaps a spare key to type) must not fall into a moment with no grab.
    bits_ = readModifierBits(c);
    for (auto& [reference, grabbed] : grabs_) {
        const std::optional<uint16_t> xMods = xModifiers(grabbed.modifiers, bits_);
        if (xMods == grabbed.xModifiers) continue;
        ungrab(c, grabbed.key, grabbed.xModifiers);
        const int32_t status = xMods ? grab(c, grabbed.key, *xMods) : kHotKeyStatusBadParameter;
        // When no X mask exists any more, the old grab is released and xModifiers keeps its old
        // value, so a later pass compares against that old mask again.
        if (xMods) grabbed.xModifiers = *xMods;
        if (status != kHotKeyStatusOK)
            logger().error("X11 shortcut could not be renewed after a keyboard change: status={}", status);
    }
    xcb_flush(c);
}

}  // namespace meterlark
