#pragma once

#include <QObject>
#include <QString>

#include <optional>
#include <vector>

#include "Pathlore/Model/HelpContent.h"
#include "Pathlore/Search/HelpSearch.h"

namespace pathlore {

// One search result row: the topic, its title with the matches marked, and an excerpt of its page
// around the first match when the page's text holds one.
struct HelpSearchHit {
    HelpTopic topic;
    HighlightedText highlightedTitle;
    std::optional<HighlightedText> snippet;

    const QString& id() const { return topic.id; }
    bool operator==(const HelpSearchHit&) const = default;
};

// The state of one help window: its content, the selected topic and the search text. Everything
// derived is computed again on each read, so it always agrees with the three. Main thread only.
class HelpViewModel : public QObject {
    Q_OBJECT

  public:
    // Selects the first topic, if any; the search starts empty.
    explicit HelpViewModel(HelpContent content, QObject* parent = nullptr);

    const HelpContent& content() const { return content_; }
    const std::optional<QString>& selection() const { return selection_; }
    const QString& searchText() const { return searchText_; }

    // Writing the current value again notifies nobody.
    void setSelection(std::optional<QString> selection);
    void setSearchText(const QString& searchText);

    bool isEmpty() const { return content_.isEmpty(); }
    bool isSearching() const { return !HelpSearch::query(searchText_).isEmpty(); }
    // Every topic without a search; with one, the topics whose title or Markdown holds the query.
    std::vector<HelpTopic> filteredTopics() const;
    std::vector<HelpTopicGroup> filteredGroups() const;
    bool hasNoSearchResults() const;
    // One hit per filtered topic while searching; none otherwise.
    std::vector<HelpSearchHit> searchHits() const;
    std::optional<HelpSearchHit> hit(const QString& topicID) const;
    // The selected topic, found among all topics whatever the filter.
    std::optional<HelpTopic> selectedTopic() const;

    // Keeps a selection the filter shows; otherwise selects the first filtered topic. With nothing
    // filtered in, the selection stays as it is.
    void reconcileSelectionWithFilter();

  signals:
    void selectionChanged();
    void searchTextChanged();

  private:
    HelpContent content_;
    std::optional<QString> selection_;
    QString searchText_;
};

}  // namespace pathlore
