#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "App/Shortcuts/HotKeyShortcut.h"

namespace meterlark {

// The process-wide registry of system-wide shortcuts: one action per hot-key id, registered
// through a backend (X11 grabs in the app, a fake in tests). Main thread only.
class GlobalHotKey {
  public:
    enum class HotKeyID : uint32_t {
        toggle = 1,    // shows or hides the usage panel
        settings = 2,  // opens settings; registered only while the panel shows
    };

    struct Backend {
        // 0 when the key-event handler is installed, else the failure status.
        std::function<int32_t()> installHandler;
        struct Registered {
            int32_t status = 0;
            std::optional<uint64_t> reference;
        };
        // Key code, modifier mask, raw id.
        std::function<Registered(uint32_t, uint32_t, uint32_t)> registerKey;
        std::function<void(uint64_t reference)> unregisterKey;

        // X11 grabs; `dispatch` receives the raw id of a pressed key, queued on the main thread.
        static Backend live(std::function<void(uint32_t rawID)> dispatch);
    };

    struct RegistrationFailure {
        enum class Kind { eventHandler, shortcut };
        Kind kind = Kind::shortcut;
        int32_t status = 0;

        // "shortcut(-9878)", for log lines.
        std::string text() const;
        friend bool operator==(const RegistrationFailure&, const RegistrationFailure&) = default;
    };

    using Action = std::function<void()>;

    // The live registry, created on first use.
    static GlobalHotKey& shared();

    explicit GlobalHotKey(Backend backend);
    ~GlobalHotKey();
    GlobalHotKey(const GlobalHotKey&) = delete;
    GlobalHotKey& operator=(const GlobalHotKey&) = delete;

    // Replaces whatever `id` held: the earlier key is released first, even when the new one
    // then fails. The key `id` already holds stays grabbed and only takes the new action.
    // Nothing on success.
    std::optional<RegistrationFailure> registerShortcut(const HotKeyShortcut& shortcut, HotKeyID id,
                                                        Action action);
    void unregister(HotKeyID id);
    // Releases every key; the handler stays installed.
    void unregisterAll();
    // Runs the action registered under `rawID`, if any.
    void dispatch(uint32_t rawID);

    bool isRegistered(HotKeyID id) const { return registrations_.count(static_cast<uint32_t>(id)) > 0; }

  private:
    struct Registration {
        uint64_t reference = 0;
        HotKeyShortcut shortcut;
        Action action;
    };

    Backend backend_;
    bool handlerInstalled_ = false;
    std::map<uint32_t, Registration> registrations_;
};

}  // namespace meterlark
