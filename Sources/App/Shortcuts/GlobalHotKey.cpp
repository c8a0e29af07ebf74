#include "App/Shortcuts/GlobalHotKey.h"

#include <memory>

#include "System/X11/X11HotKeys.h"

namespace meterlark {

std::string GlobalHotKey::RegistrationFailure::text() const {
    const char* name = kind == Kind::eventHandler ? "eventHandler" : "shortcut";
    return std::string(name) + "(" + std::to_string(status) + ")";
}

GlobalHotKey::Backend GlobalHotKey::Backend::live(std::function<void(uint32_t)> dispatch) {
    // The grabs live as long as the backend's operations do.
    auto keys = std::make_shared<X11HotKeys>(std::move(dispatch));
    Backend backend;
    backend.installHandler = [keys] { return keys->installHandler(); };
    backend.registerKey = [keys](uint32_t keyCode, uint32_t modifiers, uint32_t rawID) {
        const X11HotKeys::Registered registered = keys->registerKey(keyCode, modifiers, rawID);
        return Registered{registered.status, registered.reference};
    };
    backend.unregisterKey = [keys](uint64_t reference) { keys->unregisterKey(reference); };
    return backend;
}

GlobalHotKey& GlobalHotKey::shared() {
    // Kept for the life of the process, as the handler it installs is.
    static GlobalHotKey* registry =
        new GlobalHotKey(Backend::live([](uint32_t rawID) { shared().dispatch(rawID); }));
    return *registry;
}

GlobalHotKey::GlobalHotKey(Backend backend) : backend_(std::move(backend)) {}

GlobalHotKey::~GlobalHotKey() {
    unregisterAll();
}

std::optional<GlobalHotKey::RegistrationFailure> GlobalHotKey::registerShortcut(
    const HotKeyShortcut& shortcut, HotKeyID id, Action action) {
    const uint32_t rawID = static_cast<uint32_t>(id);
    // The key `id` already holds keeps its grab: letting go and taking it again would drop a press
    // that falls in between (a keyboard change registers the settings key again, for one).
    if (const auto held = registrations_.find(rawID);
        held != registrations_.end() && held->second.shortcut == shortcut) {
        held->second.action = std::move(action);
        return std::nullopt;
    }
    unregister(id);
    if (!handlerInstalled_) {
        const int32_t status = backend_.installHandler();
        if (status != 0) return RegistrationFailure{RegistrationFailure::Kind::eventHandler, status};
        handlerInstalled_ = true;
    }
    const Backend::Registered registered =
        backend_.registerKey(shortcut.keyCode, shortcut.carbonModifiers, rawID);
    if (registered.status == 0) {
        if (!registered.reference)
            return RegistrationFailure{RegistrationFailure::Kind::shortcut, kHotKeyStatusBadParameter};
        registrations_[rawID] = Registration{*registered.reference, shortcut, std::move(action)};
        return std::nullopt;
    }
    if (registered.reference) backend_.unregisterKey(*registered.reference);
    return RegistrationFailure{RegistrationFailure::Kind::shortcut, registered.status};
}

void GlobalHotKey::unregister(HotKeyID id) {
    const auto found = registrations_.find(static_cast<uint32_t>(id));
    if (found == registrations_.end()) return;
    const uint64_t reference = found->second.reference;
    registrations_.erase(found);
    backend_.unregisterKey(reference);
}

void GlobalHotKey::unregisterAll() {
    std::map<uint32_t, Registration> released;
    released.swap(registrations_);
    for (const auto& [rawID, registration] : released)
        backend_.unregisterKey(registration.reference);
}

void GlobalHotKey::dispatch(uint32_t rawID) {
    const auto found = registrations_.find(rawID);
    if (found == registrations_.end()) return;
    // A copy: the action may unregister or replace its own registration while it runs.
    const Action action = found->second.action;
    if (action) action();
}

}  // namespace meterlark
