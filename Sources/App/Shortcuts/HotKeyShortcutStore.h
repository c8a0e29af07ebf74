#pragma once

#include <memory>

#include "App/Shortcuts/HotKeyShortcut.h"

namespace meterlark {

class UserDefaults;

// Where the toggle shortcut is kept: a JSON text under "hotkey.toggleShortcut". Main thread.
class HotKeyShortcutStore {
  public:
    static constexpr const char* kKey = "hotkey.toggleShortcut";

    explicit HotKeyShortcutStore(std::shared_ptr<UserDefaults> defaults);

    // The stored shortcut, or the default when none is stored, the stored value does not
    // decode, or it names a key outside the table or lacks both Super and Control (logged; the
    // stored value is left as it is). The reserved and system-shortcut rules are not applied.
    HotKeyShortcut current() const;
    void save(const HotKeyShortcut& shortcut);

  private:
    std::shared_ptr<UserDefaults> defaults_;
};

}  // namespace meterlark
