#pragma once

#include <QObject>
#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "Features/Meterlark/MainExecutor.h"
#include "Features/Meterlark/SectionStateCache.h"
#include "Features/Meterlark/UsageHistory.h"
#include "Providers/Model/ProviderModels.h"

namespace meterlark {

// The handle of one running refresh. Cancelling it asks the provider to stop and drops the
// result: nothing is published, cached or recorded.
class RefreshTask {
  public:
    void cancel() { stop_.request_stop(); }
    bool isCancelled() const { return stop_.stop_requested(); }
    // True once the store has cleared `loading` for this refresh.
    bool isFinished() const { return finished_.load(); }

  private:
    friend class UsageStore;
    std::stop_source stop_;
    std::atomic<bool> finished_{false};
};

// The state of one provider for the user interface. Lives on the main thread; only the
// provider's refresh runs elsewhere. Every published field has a change signal, and `changed`
// follows every change of any of them.
class UsageStore : public QObject {
    Q_OBJECT

  public:
    using Clock = std::function<Date()>;

    // Seeds the section from the cache file, read now.
    UsageStore(std::shared_ptr<const Provider> provider, std::optional<SectionStateCache> cache,
               std::shared_ptr<UsageHistory> history, std::shared_ptr<MainExecutor> main = nullptr,
               BackgroundRunner background = nullptr, Clock now = nullptr, QObject* parent = nullptr);
    // Seeds the section from `seed`: the cache's content, read once for all the stores made
    // together, since that read is on the main thread before the panel can show.
    UsageStore(std::shared_ptr<const Provider> provider, std::optional<SectionStateCache> cache,
               const SectionStateCache::Sections& seed, std::shared_ptr<UsageHistory> history,
               std::shared_ptr<MainExecutor> main = nullptr, BackgroundRunner background = nullptr,
               Clock now = nullptr, QObject* parent = nullptr);

    const std::optional<ProviderSection>& section() const { return section_; }
    bool loading() const { return loading_; }
    const std::optional<SectionFailureMessage>& error() const { return error_; }
    const std::optional<Date>& lastUpdated() const { return lastUpdated_; }
    bool isStale() const { return isStale_; }
    bool isNotDetected() const { return isNotDetected_; }
    const std::string& providerID() const { return providerID_; }
    const std::string& displayName() const { return displayName_; }

    // Starts a refresh and returns its handle, or nothing when one is already running (the
    // trigger is dropped, not queued).
    std::shared_ptr<RefreshTask> refresh(UsageRefreshTrigger trigger);

    // For the end of the app: cancels the running refresh, if any, so its provider stops at once
    // (its request or log tally is ended) and its result is dropped, and refuses every later one.
    void shutdown();

  signals:
    void sectionChanged();
    void loadingChanged();
    void errorChanged();
    void lastUpdatedChanged();
    void isStaleChanged();
    void isNotDetectedChanged();
    void changed();

  private:
    void seedFrom(const SectionStateCache::Sections& sections);
    void publish(const ProviderSectionState& state);
    void finish(const std::shared_ptr<RefreshTask>& task);
    void setLoading(bool value);
    void setSection(std::optional<ProviderSection> value);
    void setError(std::optional<SectionFailureMessage> value);
    void setLastUpdated(std::optional<Date> value);
    void setIsStale(bool value);
    void setIsNotDetected(bool value);

    std::optional<ProviderSection> section_;
    bool loading_ = false;
    std::optional<SectionFailureMessage> error_;
    std::optional<Date> lastUpdated_;
    bool isStale_ = false;
    bool isNotDetected_ = false;
    std::string providerID_;
    std::string displayName_;

    std::function<ProviderSectionState(std::stop_token)> fetch_;
    std::shared_ptr<UsageHistory> history_;
    std::optional<SectionStateCache> cache_;
    std::shared_ptr<RefreshTask> running_;
    bool shutDown_ = false;
    std::shared_ptr<MainExecutor> main_;
    BackgroundRunner background_;
    Clock now_;
};

}  // namespace meterlark
