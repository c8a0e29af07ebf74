#include "App/Shortcuts/HotKeyShortcutStore.h"

#include <string>

#include "System/Logger.h"
#include "System/UserDefaults.h"

namespace meterlark {

namespace {

const Logger& logger() {
    static const Logger shared("HotKeyShortcut");
    return shared;
}

}  // namespace

HotKeyShortcutStore::HotKeyShortcutStore(std::shared_ptr<UserDefaults> defaults)
    : defaults_(std::move(defaults)) {}

HotKeyShortcut HotKeyShortcutStore::current() const {
    const std::optional<UserDefaults::Value> stored = defaults_->value(kKey);
    if (!stored) return HotKeyShortcut::defaultToggle();
    // Only a text can hold the JSON; a number or a Boolean under the key is as unreadable as bad JSON.
    const auto* text = std::get_if<std::string>(&*stored);
    const std::optional<HotKeyShortcut> decoded = text ? HotKeyShortcut::fromJson(*text) : std::nullopt;
    if (!decoded) {
        logger().error("Stored toggle shortcut is undecodable; using default");
        return HotKeyShortcut::defaultToggle();
    }
    // Only the key and modifier rules: a stored shortcut that another rule refuses was accepted
    // when it was recorded and still works.
    const std::optional<HotKeyShortcut::Rejection> rejection =
        decoded->validate(LayoutTranslator::unavailable());
    if (rejection == HotKeyShortcut::Rejection::unsupportedKey ||
        rejection == HotKeyShortcut::Rejection::needsCommandOrControl) {
        logger().error("Stored toggle shortcut is not allowed ({}); using default",
                       rejectionName(*rejection));
        return HotKeyShortcut::defaultToggle();
    }
    return *decoded;
}

void HotKeyShortcutStore::save(const HotKeyShortcut& shortcut) {
    defaults_->set(kKey, shortcut.json());
}

}  // namespace meterlark
