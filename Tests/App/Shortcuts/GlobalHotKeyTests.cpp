/*
 * Checks GlobalHotKey, which ties each HotKeyID to one key grab and one action, by running it
 * against FakeBackend, whose three lambdas record every install, register and unregister call as a
 * string and return scripted answers. Each test builds a fresh fake and registry, registers
 * shortcuts, calls dispatch with raw ids, then compares the recorded calls and the action
 * counters. The expected strings show that the handler is installed before the first grab, that
 * the toggle id is passed as raw id 1, and that a key is released by the reference the backend
 * returned for it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "App/Shortcuts/GlobalHotKey.h"

namespace meterlark {
namespace {

using HotKeyID = GlobalHotKey::HotKeyID;
using Failure = GlobalHotKey::RegistrationFailure;

// Records every backend call; answers are scripted per call.
struct FakeBackend {
    // One entry per backend call in the order the calls arrive, such as "register 37/6400 id 1"
    // for key 37, modifiers 0x1900 and raw id 1. Tests compare either the whole list or single
    // entries by index.
    std::vector<std::string> calls;
    std::vector<int32_t> installAnswers;  // consumed in order; 0 when exhausted
    // Scripted register results, used front first. Once the list is empty, every call succeeds
    // with status 0 and the next reference from nextReference.
    std::vector<GlobalHotKey::Backend::Registered> registerAnswers;
    // First default reference, so the first successful key gets 100 and the second gets 101, which
    // is what the unregister strings expect.
    uint64_t nextReference = 100;

    // The lambdas capture this, so the fake must outlive the registry built from its backend. Each
    // test declares the fake first so that it is destroyed last.
    GlobalHotKey::Backend backend() {
        GlobalHotKey::Backend b;
        b.installHandler = [this] {
            calls.push_back("install");
            if (installAnswers.empty()) return int32_t{0};
            const int32_t status = installAnswers.front();
            // Erasing from the front keeps the answers in the order the test wrote them.
            installAnswers.erase(installAnswers.begin());
            return status;
        };
        b.registerKey = [this](uint32_t keyCode, uint32_t modifiers, uint32_t rawID) {
            calls.push_back("register " + std::to_string(keyCode) + "/" + std::to_string(modifiers) + " id " +
                            std::to_string(rawID));
            if (registerAnswers.empty()) return GlobalHotKey::Backend::Registered{0, nextReference++};
            const GlobalHotKey::Backend::Registered answer = registerAnswers.front();
            registerAnswers.erase(registerAnswers.begin());
            return answer;
        };
        b.unregisterKey = [this](uint64_t reference) {
            calls.push_back("unregister " + std::to_string(reference));
        };
        return b;
    }
};

// Key 37 with modifiers 0x1900, which prints as 6400 in the call strings and in the default
// toggle's JSON.
const HotKeyShortcut kToggle{37, 0x1900};
// 0x1100 prints as 4352.
const HotKeyShortcut kOther{40, 0x1100};

TEST(GlobalHotKey, RegisteredActionRunsOnDispatchOfItsIdOnly) {
    FakeBackend fake;
    GlobalHotKey registry(fake.backend());
    int toggled = 0;
    EXPECT_EQ(registry.registerShortcut(kToggle, HotKeyID::toggle, [&] { ++toggled; }), std::nullopt);
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"install", "register 37/6400 id 1"}));
    // Only raw id 1 has a registration; ids 2 and 99 must be ignored rather than run the toggle
    // action.
    registry.dispatch(1);
    registry.dispatch(2);  // the settings id has no registration
    registry.dispatch(99);
    EXPECT_EQ(toggled, 1);
}

TEST(GlobalHotKey, ReRegisteringAnIdReleasesTheEarlierKeyFirst) {
    FakeBackend fake;
    GlobalHotKey registry(fake.backend());
    int first = 0, second = 0;
    registry.registerShortcut(kToggle, HotKeyID::toggle, [&] { ++first; });
    // The earlier grab, reference 100, is released before the new key is registered, so the id is
    // not held by two keys at once.
    registry.registerShortcut(kOther, HotKeyID::toggle, [&] { ++second; });
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"install", "register 37/6400 id 1", "unregister 100",
                                                    "register 40/4352 id 1"}));
    registry.dispatch(1);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
}

TEST(GlobalHotKey, TheKeyAnIdAlreadyHoldsKeepsItsGrabAndTakesTheNewAction) {
    FakeBackend fake;
    GlobalHotKey registry(fake.backend());
    int first = 0, second = 0;
    registry.registerShortcut(kToggle, HotKeyID::toggle, [&] { ++first; });
    // Same key, same id: no unregister and register pair is issued, and only the stored action is
    // replaced.
    EXPECT_EQ(registry.registerShortcut(kToggle, HotKeyID::toggle, [&] { ++second; }), std::nullopt);
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"install", "register 37/6400 id 1"}));
    registry.dispatch(1);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
}

TEST(GlobalHotKey, AFailedReplacementStillReleasesTheEarlierKey) {
    FakeBackend fake;
    GlobalHotKey registry(fake.backend());
    int ran = 0;
    registry.registerShortcut(kToggle, HotKeyID::toggle, [&] { ++ran; });
    // The next register call fails with status -9878 and returns no reference.
    fake.registerAnswers = {{-9878, std::nullopt}};
    EXPECT_EQ(registry.registerShortcut(kOther, HotKeyID::toggle, [&] { ++ran; }),
              (Failure{Failure::Kind::shortcut, -9878}));
    // The earlier key was already released before the failing call, so the id is left with no
    // registration at all.
    EXPECT_FALSE(registry.isRegistered(HotKeyID::toggle));
    registry.dispatch(1);
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(fake.calls.back(), "register 40/4352 id 1");
    // Entry 2 comes right after the install and the first register, so the release happened before
    // the failed attempt.
    EXPECT_EQ(fake.calls[2], "unregister 100");
}

TEST(GlobalHotKey, BackendAnswersBecomeFailures) {
    struct Case {
        GlobalHotKey::Backend::Registered answer;
        Failure failure;
        bool referenceReleased;
    };
    // Each row gives the backend answer, the failure the registry must report, and whether the
    // returned reference must be released. Status 0 without a reference is reported as -50. A
    // nonzero status wins even when a reference such as 7 came back, and that reference is then
    // unregistered.
    const Case cases[] = {
        {{0, std::nullopt}, {Failure::Kind::shortcut, -50}, false},  // success without a key
        {{-9878, std::nullopt}, {Failure::Kind::shortcut, -9878}, false},
        {{-50, 7}, {Failure::Kind::shortcut, -50}, true},  // a reference that came back all the same
    };
    for (const Case& c : cases) {
        FakeBackend fake;
        fake.registerAnswers = {c.answer};
        GlobalHotKey registry(fake.backend());
        EXPECT_EQ(registry.registerShortcut(kToggle, HotKeyID::toggle, [] {}), c.failure);
        EXPECT_FALSE(registry.isRegistered(HotKeyID::toggle));
        // Only the third row returns reference 7, so only there may the last call be its release.
        EXPECT_EQ(fake.calls.back() == "unregister 7", c.referenceReleased) << c.failure.text();
    }
}

TEST(GlobalHotKey, HandlerInstallFailureIsRetriedOnTheNextRegistration) {
    FakeBackend fake;
    // Install fails once with -50; after that the list is empty, so later installs return 0.
    fake.installAnswers = {-50};
    GlobalHotKey registry(fake.backend());
    EXPECT_EQ(registry.registerShortcut(kToggle, HotKeyID::toggle, [] {}),
              (Failure{Failure::Kind::eventHandler, -50}));
    // A failed install stops before any register call.
    EXPECT_EQ(fake.calls, std::vector<std::string>{"install"});  // no key was registered
    EXPECT_EQ(registry.registerShortcut(kToggle, HotKeyID::toggle, [] {}), std::nullopt);
    // The failed install is not remembered as done, so the second registration installs again
    // before registering.
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"install", "install", "register 37/6400 id 1"}));
}

TEST(GlobalHotKey, UnregisterAllFreesEveryIdAndKeepsTheHandler) {
    FakeBackend fake;
    GlobalHotKey registry(fake.backend());
    registry.registerShortcut(kToggle, HotKeyID::toggle, [] {});
    registry.registerShortcut(kOther, HotKeyID::settings, [] {});
    registry.unregisterAll();
    EXPECT_FALSE(registry.isRegistered(HotKeyID::toggle));
    EXPECT_FALSE(registry.isRegistered(HotKeyID::settings));
    // Toggle got reference 100 and settings got 101; each must be released exactly once.
    EXPECT_EQ(std::count(fake.calls.begin(), fake.calls.end(), "unregister 100"), 1);
    EXPECT_EQ(std::count(fake.calls.begin(), fake.calls.end(), "unregister 101"), 1);
    fake.calls.clear();
    registry.registerShortcut(kToggle, HotKeyID::toggle, [] {});
    // No install call appears, because unregisterAll keeps the handler installed.
    EXPECT_EQ(fake.calls, std::vector<std::string>{"register 37/6400 id 1"});
    // Unregistering an id that holds nothing must make no backend call.
    registry.unregister(HotKeyID::settings);  // nothing registered: nothing to release
    EXPECT_EQ(fake.calls.size(), 1u);
}

TEST(GlobalHotKey, AnActionMayReplaceItsOwnRegistrationWhileItRuns) {
    FakeBackend fake;
    GlobalHotKey registry(fake.backend());
    std::vector<std::string> seen;
    // The captured text lives in the action; replacing the registration destroys the stored
    // action while it runs, so the registry must call a copy.
    const std::string name(64, 'x');
    registry.registerShortcut(kToggle, HotKeyID::toggle, [&registry, &seen, name] {
        registry.registerShortcut(kOther, HotKeyID::toggle, [&seen] { seen.push_back("second"); });
        seen.push_back(name);
    });
    // The first dispatch runs the original action, which swaps in the replacement; the second
    // dispatch must reach the replacement, so name comes before "second".
    registry.dispatch(1);
    registry.dispatch(1);
    EXPECT_EQ(seen, (std::vector<std::string>{name, "second"}));
}

TEST(GlobalHotKey, FailureTextNamesTheCaseAndStatus) {
    // text() is the kind's name followed by the status in parentheses.
    EXPECT_EQ((Failure{Failure::Kind::shortcut, -9878}).text(), "shortcut(-9878)");
    EXPECT_EQ((Failure{Failure::Kind::eventHandler, -50}).text(), "eventHandler(-50)");
}

}  // namespace
}  // namespace meterlark
