/*
 * Holds one help window's content, selected topic id and search text; the two setters emit their
 * signal only when the value really changes. Every derived list (filtered topics, groups and hits)
 * is recomputed from these three through HelpSearch on each call. setSearchText leaves the
 * selection alone, and reconcileSelectionWithFilter is the step that moves the selection onto the
 * filtered topics.
 */
#include "Pathlore/ViewModel/HelpViewModel.h"

namespace pathlore {

HelpViewModel::HelpViewModel(HelpContent content, QObject* parent)
    : QObject(parent), content_(std::move(content)) {
    // Content with no topics leaves the selection empty.
    if (!content_.topics.empty()) selection_ = content_.topics.front().id;
}

void HelpViewModel::setSelection(std::optional<QString> selection) {
    // Two nullopt selections compare equal, so clearing an empty selection emits nothing.
    if (selection == selection_) return;
    selection_ = std::move(selection);
    emit selectionChanged();
}

void HelpViewModel::setSearchText(const QString& searchText) {
    if (searchText == searchText_) return;
    searchText_ = searchText;
    emit searchTextChanged();
}

std::vector<HelpTopic> HelpViewModel::filteredTopics() const {
    const QString query = HelpSearch::query(searchText_);
    // Without a query, all topics are returned in content order.
    if (query.isEmpty()) return content_.topics;
    std::vector<HelpTopic> matching;
    for (const HelpTopic& topic : content_.topics) {
        // The raw Markdown counts, so a link target can match although no snippet shows it.
        if (HelpSearch::contains(topic.title, query) || HelpSearch::contains(topic.markdown, query))
            matching.push_back(topic);
    }
    return matching;
}

std::vector<HelpTopicGroup> HelpViewModel::filteredGroups() const {
    return groupTopics(filteredTopics());
}

bool HelpViewModel::hasNoSearchResults() const {
    // Content with no topics also counts as having no results while a search is on.
    return isSearching() && filteredTopics().empty();
}

std::vector<HelpSearchHit> HelpViewModel::searchHits() const {
    std::vector<HelpSearchHit> hits;
    const QString query = HelpSearch::query(searchText_);
    if (query.isEmpty()) return hits;
    for (const HelpTopic& topic : filteredTopics()) {
        HelpSearchHit hit{topic, HelpSearch::highlighting(query, topic.title), std::nullopt};
        // A topic matched only through its raw Markdown, such as a link target that plainText
        // drops, gets a hit without a snippet.
        if (const std::optional<QString> excerpt = HelpSearch::snippet(query, topic.markdown))
            hit.snippet = HelpSearch::highlighting(query, *excerpt);
        hits.push_back(std::move(hit));
    }
    return hits;
}

std::optional<HelpSearchHit> HelpViewModel::hit(const QString& topicID) const {
    // Recomputes every hit and scans them in order, so each lookup does the whole search again.
    for (HelpSearchHit& hit : searchHits()) {
        if (hit.id() == topicID) return std::move(hit);
    }
    return std::nullopt;
}

std::optional<HelpTopic> HelpViewModel::selectedTopic() const {
    // A selected id that names no topic yields nullopt.
    if (!selection_) return std::nullopt;
    for (const HelpTopic& topic : content_.topics) {
        if (topic.id == *selection_) return topic;
    }
    return std::nullopt;
}

void HelpViewModel::reconcileSelectionWithFilter() {
    const std::vector<HelpTopic> filtered = filteredTopics();
    if (filtered.empty()) return;
    if (selection_) {
        for (const HelpTopic& topic : filtered) {
            if (topic.id == *selection_) return;
        }
    }
    // With topics A, B and C, B selected, and a filter that shows A and C, A becomes selected and
    // selectionChanged is emitted.
    setSelection(filtered.front().id);
}

}  // namespace pathlore
