/*
 * Translates between the app's virtual key codes and characters using XKB keymaps.
 * currentAsciiCapableLayout reads the server's keymap through xkbcommon-x11 and caches it until a
 * keymap-change event marks the cache stale. It then picks a group that types all 26 Latin
 * letters, preferring the active group. lockedState turns that keymap and group into a state with
 * only the group locked; LayoutTranslator and KeyboardLayoutNames query that state for first-level
 * symbols, reaching X key codes through the virtual key table. KeyboardLayoutNotice::shared
 * installs a listener that marks the cache stale on keymap changes and emits changed once per
 * burst of keymap or group changes.
 */
#include "System/X11/KeyboardLayout.h"

#include <QChar>
#include <QMetaObject>

#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <array>
#include <cstdlib>

#include "System/X11/KeyCodes.h"
#include "System/X11/X11Connection.h"
#include "System/X11/XkbProtocol.h"

namespace meterlark {

namespace {

// When a character is mapped back to a key, virtual codes 0 through 127 are searched; every code
// in the key table lies in this range.
constexpr uint32_t kHighestTranslatedKeyCode = 127;

// The context can be null if creation fails; both callers check it.
xkb_context* context() {
    // Kept for the life of the process; compiling from names needs the default include paths.
    static xkb_context* shared = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    return shared;
}

// A state of `layout` with its group locked and no modifier held: first-level symbols.
std::shared_ptr<xkb_state> lockedState(const KeymapGroup& layout) {
    if (!layout.keymap) return nullptr;
    std::shared_ptr<xkb_state> state(xkb_state_new(layout.keymap.get()), xkb_state_unref);
    if (!state) return nullptr;
    // The arguments are depressed, latched and locked modifiers, then base, latched and locked
    // layout; only the locked layout is set, so the effective group is `group`.
    xkb_state_update_mask(state.get(), 0, 0, 0, 0, 0, layout.group);
    return state;
}

std::optional<char32_t> characterOf(xkb_state* state, uint32_t keyCode) {
    // Keys with no X key code, such as Fn and keypad Clear, yield nothing before the state is
    // consulted.
    const std::optional<uint8_t> key = keys::x11KeyCode(keyCode);
    if (!state || !key) return std::nullopt;
    const xkb_keysym_t sym = xkb_state_key_get_one_sym(state, *key);
    if (sym == XKB_KEY_NoSymbol) return std::nullopt;
    // Keysyms that type no character, such as Shift or F1, convert to 0 and yield nothing.
    const uint32_t c = xkb_keysym_to_utf32(sym);
    if (c == 0) return std::nullopt;
    return static_cast<char32_t>(c);
}

std::optional<QString> nameOf(xkb_state* state, uint32_t keyCode) {
    const std::optional<uint8_t> key = keys::x11KeyCode(keyCode);
    if (!state || !key) return std::nullopt;
    std::array<char, 64> buffer{};
    const int length = xkb_state_key_get_utf8(state, *key, buffer.data(), buffer.size());
    // The length excludes the terminator; a length that fills the buffer means the text was
    // truncated, and 0 means the key types no text, so both yield nothing.
    if (length <= 0 || static_cast<size_t>(length) >= buffer.size()) return std::nullopt;
    return QString::fromUtf8(buffer.data(), length);
}

// The keymap read from the server, kept until the keyboard notice sees a new one.
struct ServerKeymap {
    std::shared_ptr<xkb_keymap> keymap;
    // Starts stale so the first call reads the server's keymap.
    bool stale = true;
};

ServerKeymap& serverKeymap() {
    static ServerKeymap cached;
    return cached;
}

class NoticeListener final : public x11::EventListener {
  public:
    explicit NoticeListener(KeyboardLayoutNotice* notice) : notice_(notice) {}

    bool handleXEvent(xcb_generic_event_t* event) override {
        // xkbEvent_ stays -1 until select() runs and holds whatever selectKeyboardEvents returned.
        switch (x11::keyboardChange(event, xkbEvent_)) {
            case x11::KeyboardChange::keymap:
                // Only a new keymap invalidates the cache; the cached keymap holds every group,
                // and currentAsciiCapableLayout reads the active group afresh on each call.
                serverKeymap().stale = true;
                post();
                break;
            case x11::KeyboardChange::group:
                post();
                break;
            case x11::KeyboardChange::none:
                break;
        }
        return false;  // the toolkit follows the keyboard too
    }

    void select(xcb_connection_t* c) { xkbEvent_ = x11::selectKeyboardEvents(c); }

  private:
    void post() {
        // Coalesces bursts: changes before the queued call runs add nothing, so observers get one
        // changed() per burst. pending_ is cleared inside the queued call, so a later change posts
        // again.
        if (pending_) return;
        pending_ = true;
        QMetaObject::invokeMethod(
            notice_,
            [this] {
                pending_ = false;
                emit notice_->changed();
            },
            Qt::QueuedConnection);
    }

    KeyboardLayoutNotice* notice_;
    int xkbEvent_ = -1;
    bool pending_ = false;
};

}  // namespace

LayoutTranslator LayoutTranslator::unavailable() {
    return LayoutTranslator{[](uint32_t) -> std::optional<char32_t> { return std::nullopt; },
                            [](char32_t) -> std::optional<uint32_t> { return std::nullopt; }};
}

LayoutTranslator LayoutTranslator::forKeymap(const KeymapGroup& layout) {
    std::shared_ptr<xkb_state> state = lockedState(layout);
    if (!state) return unavailable();
    LayoutTranslator translator;
    // Both lambdas hold the same state by shared_ptr, so it lives as long as any copy of the
    // translator.
    translator.character = [state](uint32_t keyCode) { return characterOf(state.get(), keyCode); };
    translator.keyCode = [state](char32_t c) -> std::optional<uint32_t> {
        // Matching ignores case, so 'A' finds the key whose first-level symbol is 'a'; codes are
        // tried upward, so if two keys type the same character the lower code wins.
        const char32_t wanted = QChar::toLower(c);
        for (uint32_t code = 0; code <= kHighestTranslatedKeyCode; ++code) {
            const std::optional<char32_t> typed = characterOf(state.get(), code);
            if (typed && QChar::toLower(*typed) == wanted) return code;
        }
        return std::nullopt;
    };
    return translator;
}

LayoutTranslator LayoutTranslator::current() {
    const std::optional<KeymapGroup> layout = currentAsciiCapableLayout();
    // With no layout that types all Latin letters, both directions return nothing.
    return layout ? forKeymap(*layout) : unavailable();
}

std::optional<QString> KeyboardLayoutNames::name(const KeymapGroup& layout, uint32_t keyCode) {
    std::shared_ptr<xkb_state> state = lockedState(layout);
    // A null state from lockedState makes nameOf return nothing.
    return nameOf(state.get(), keyCode);
}

std::optional<QString> KeyboardLayoutNames::current(uint32_t keyCode) {
    const std::optional<KeymapGroup> layout = currentAsciiCapableLayout();
    if (!layout) return std::nullopt;
    return name(*layout, keyCode);
}

std::shared_ptr<xkb_keymap> keymapFromNames(const char* layout, const char* variant) {
    xkb_rule_names names{};
    names.layout = layout;
    names.variant = variant;
    // Null fields of `names` take the library's defaults for rules, model and options.
    xkb_keymap* keymap =
        context() ? xkb_keymap_new_from_names(context(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS) : nullptr;
    if (!keymap) return nullptr;
    return std::shared_ptr<xkb_keymap>(keymap, xkb_keymap_unref);
}

std::optional<uint32_t> asciiCapableGroup(const xkb_keymap* keymap, uint32_t current) {
    if (!keymap) return std::nullopt;
    // The xkbcommon queries take a non-const keymap; none of those used here modifies it.
    auto* map = const_cast<xkb_keymap*>(keymap);
    const xkb_layout_index_t groups = xkb_keymap_num_layouts(map);
    const auto typesEveryLatinLetter = [map](xkb_layout_index_t group) {
        uint32_t seen = 0;
        for (xkb_keycode_t key = xkb_keymap_min_keycode(map); key <= xkb_keymap_max_keycode(map); ++key) {
            // Keys with fewer groups than `group` are skipped; only level 0, the unshifted symbol,
            // is read.
            if (group >= xkb_keymap_num_layouts_for_key(map, key)) continue;
            const xkb_keysym_t* syms = nullptr;
            const int count = xkb_keymap_key_get_syms_by_level(map, key, group, 0, &syms);
            for (int i = 0; i < count; ++i) {
                // Bit i stands for the letter 'a' + i, so 'c' sets bit 2; all 26 letters give (1
                // << 26) - 1, which is 67108863.
                if (syms[i] >= XKB_KEY_a && syms[i] <= XKB_KEY_z) seen |= 1u << (syms[i] - XKB_KEY_a);
            }
        }
        return seen == (1u << 26) - 1;
    };
    // The active group wins if it types every letter; otherwise the lowest-numbered group that
    // does, so an active group 1 lacking Latin letters with a Latin group 0 gives 0.
    if (current < groups && typesEveryLatinLetter(current)) return current;
    for (xkb_layout_index_t group = 0; group < groups; ++group) {
        if (typesEveryLatinLetter(group)) return group;
    }
    return std::nullopt;
}

std::optional<KeymapGroup> currentAsciiCapableLayout() {
    xcb_connection_t* c = x11::connection();
    if (!c || !context()) return std::nullopt;
    // Creates the notice and its listener before the cache is filled, so a keymap change after
    // this read marks the cache stale.
    KeyboardLayoutNotice::shared();                             // so a new keymap is noticed from now on
    // Called on every lookup; a negative result means the server has no XKB.
    if (x11::selectKeyboardEvents(c) < 0) return std::nullopt;  // no XKB on this server
    ServerKeymap& cached = serverKeymap();
    if (cached.stale || !cached.keymap) {
        const int32_t device = xkb_x11_get_core_keyboard_device_id(c);
        if (device < 0) return std::nullopt;
        xkb_keymap* keymap =
            xkb_x11_keymap_new_from_device(context(), c, device, XKB_KEYMAP_COMPILE_NO_FLAGS);
        if (!keymap) return std::nullopt;
        cached.keymap.reset(keymap, xkb_keymap_unref);
        cached.stale = false;
    }
    // If the state request fails, group 0 is assumed.
    uint32_t group = 0;
    if (xcb_xkb_get_state_reply_t* state =
            xcb_xkb_get_state_reply(c, xcb_xkb_get_state(c, XCB_XKB_ID_USE_CORE_KBD), nullptr)) {
        group = state->group;
        std::free(state);
    }
    const std::optional<uint32_t> ascii = asciiCapableGroup(cached.keymap.get(), group);
    if (!ascii) return std::nullopt;
    return KeymapGroup{cached.keymap, *ascii};
}

KeyboardLayoutNotice::KeyboardLayoutNotice() = default;

KeyboardLayoutNotice& KeyboardLayoutNotice::shared() {
    // Lives as long as the process; the listener is never removed.
    static KeyboardLayoutNotice* notice = [] {
        auto* made = new KeyboardLayoutNotice;
        // Without a connection no listener is installed, and the notice never emits.
        if (xcb_connection_t* c = x11::connection()) {
            auto* listener = new NoticeListener(made);
            listener->select(c);
            x11::addEventListener(listener);
        }
        return made;
    }();
    return *notice;
}

}  // namespace meterlark
