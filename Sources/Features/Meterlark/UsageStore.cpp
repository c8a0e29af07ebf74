/*
 * Keeps one provider's state for the interface on the main thread and runs its refreshes. refresh
 * marks the store loading and runs the provider's fetch on the background runner. It posts the
 * result back through the main executor, where publish updates the fields and the cache; a second
 * background hop records history, and finish then clears loading. Each setter emits its own signal
 * and then changed; setLoading, setError, setIsStale and setIsNotDetected skip equal values, while
 * setSection and setLastUpdated always emit. running_ and shutDown_ let shutdown cancel the
 * current task and refuse later ones.
 */
#include "Features/Meterlark/UsageStore.h"

namespace meterlark {

// The cache is read only when one is given; without it the seed is empty and the store starts with
// no section.
UsageStore::UsageStore(std::shared_ptr<const Provider> provider, std::optional<SectionStateCache> cache,
                       std::shared_ptr<UsageHistory> history, std::shared_ptr<MainExecutor> main,
                       BackgroundRunner background, Clock now, QObject* parent)
    : UsageStore(std::move(provider), cache, cache ? cache->loadSections() : SectionStateCache::Sections(),
                 std::move(history), std::move(main), std::move(background), std::move(now), parent) {}

// provider is dereferenced at once, so it must not be null; fetch_ holds the shared pointer,
// keeping the provider alive while any copy of fetch_ runs. A null executor, runner or clock falls
// back to the shared Qt executor, the thread pool runner or Date::now.
UsageStore::UsageStore(std::shared_ptr<const Provider> provider, std::optional<SectionStateCache> cache,
                       const SectionStateCache::Sections& seed, std::shared_ptr<UsageHistory> history,
                       std::shared_ptr<MainExecutor> main, BackgroundRunner background, Clock now,
                       QObject* parent)
    : QObject(parent),
      providerID_(provider->id()),
      displayName_(provider->displayName()),
      fetch_([provider](std::stop_token stop) { return provider->refresh(std::move(stop)); }),
      history_(std::move(history)),
      cache_(std::move(cache)),
      main_(main ? std::move(main) : QtMainExecutor::shared()),
      background_(background ? std::move(background) : threadPoolRunner()),
      now_(now ? std::move(now) : Clock(&Date::now)) {
    // Runs last because seedFrom looks up providerID_.
    seedFrom(seed);
}

void UsageStore::seedFrom(const SectionStateCache::Sections& sections) {
    // Only this provider's entry is used; seeding writes the fields directly, so no signal fires
    // and isStale stays false.
    auto it = sections.find(providerID_);
    if (it == sections.end()) return;
    section_ = it->second;
    lastUpdated_ = section_->lastUpdated;
}

std::shared_ptr<RefreshTask> UsageStore::refresh(UsageRefreshTrigger trigger) {
    // A busy or shut-down store returns null and changes nothing.
    if (loading_ || shutDown_) return nullptr;
    // Set before the background work starts, so a second call made before the result arrives is
    // refused.
    setLoading(true);

    auto task = std::make_shared<RefreshTask>();
    running_ = task;
    // Becomes null if the store is destroyed; every step on the main thread checks it.
    QPointer<UsageStore> self(this);
    // The background work holds only values it owns; it reaches the store through the main
    // executor, and only while the store still exists.
    background_([self, task, trigger, fetch = fetch_, main = main_] {
        // Runs on the background thread with the task's stop token; fetch_ is captured by copy, so
        // this work never touches the store.
        ProviderSectionState state = fetch(task->stop_.get_token());
        // What is queued on the main executor holds no reference to the executor itself, so a
        // queue that is never run frees its work.
        main->post([self, task, trigger, state = std::move(state)] {
            // If the store is gone, nothing is published and the task never reports finished.
            if (!self) return;
            // A cancelled result is dropped, but finish still clears loading and marks the task
            // finished.
            if (task->isCancelled()) {
                self->finish(task);
                return;
            }
            // The observation time is when the result reaches the main thread, not when the fetch
            // ended.
            const Date observedAt = self->now_();
            self->publish(state);
            if (!self->history_) {
                self->finish(task);
                return;
            }
            // The recording hop captures copies of history, executor and id, so the background
            // thread reads nothing from the store.
            self->background_([self, task, trigger, state, main = self->main_, history = self->history_,
                               providerID = self->providerID_, observedAt] {
                history->record(providerID, state, trigger, observedAt);
                // loading stays true until history is recorded, so no new refresh starts before
                // then.
                main->post([self, task] {
                    if (self) self->finish(task);
                });
            });
        });
    });
    return task;
}

void UsageStore::publish(const ProviderSectionState& state) {
    // Worked cases: populated replaces everything, clears the flags and writes the cache;
    // notDetected keeps the old section and marks it stale if there is one. unavailable also keeps
    // it: with a section seeded from the cache the error is updateFailed, with none it is
    // loadFailed.
    switch (state.kind()) {
        case ProviderSectionState::Kind::populated: {
            const ProviderSection& s = *state.section();
            setSection(s);
            setLastUpdated(s.lastUpdated);
            setError(std::nullopt);
            setIsStale(false);
            setIsNotDetected(false);
            if (cache_) cache_->store(s, providerID_);
            break;
        }
        case ProviderSectionState::Kind::notDetected:
            setIsNotDetected(true);
            setIsStale(section_.has_value());
            setError(std::nullopt);
            break;
        case ProviderSectionState::Kind::unavailable:
            setError(section_ ? SectionFailureMessage::updateFailed : SectionFailureMessage::loadFailed);
            setIsStale(section_.has_value());
            setIsNotDetected(false);
            break;
    }
}

void UsageStore::shutdown() {
    // A refresh in flight still reaches finish through the cancelled path, so loading is cleared.
    shutDown_ = true;
    if (running_) running_->cancel();
}

void UsageStore::finish(const std::shared_ptr<RefreshTask>& task) {
    // running_ is cleared only if it still points at this task.
    if (running_ == task) running_.reset();
    setLoading(false);
    // Set after loading is cleared, so a handle that reports finished never sees the store still
    // loading.
    task->finished_ = true;
}

void UsageStore::setLoading(bool value) {
    if (loading_ == value) return;
    loading_ = value;
    emit loadingChanged();
    emit changed();
}

void UsageStore::setSection(std::optional<ProviderSection> value) {
    section_ = std::move(value);
    emit sectionChanged();
    emit changed();
}

void UsageStore::setError(std::optional<SectionFailureMessage> value) {
    if (error_ == value) return;
    error_ = value;
    emit errorChanged();
    emit changed();
}

void UsageStore::setLastUpdated(std::optional<Date> value) {
    lastUpdated_ = value;
    emit lastUpdatedChanged();
    emit changed();
}

void UsageStore::setIsStale(bool value) {
    if (isStale_ == value) return;
    isStale_ = value;
    emit isStaleChanged();
    emit changed();
}

void UsageStore::setIsNotDetected(bool value) {
    if (isNotDetected_ == value) return;
    isNotDetected_ = value;
    emit isNotDetectedChanged();
    emit changed();
}

}  // namespace meterlark
