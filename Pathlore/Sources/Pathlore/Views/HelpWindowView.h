#pragma once

#include <QWidget>

class QSplitter;

namespace pathlore {

class HelpDetailView;
class HelpSidebarView;
class HelpViewModel;

// The help window's content: the sidebar and the detail pane side by side.
class HelpWindowView : public QWidget {
    Q_OBJECT

  public:
    explicit HelpWindowView(HelpViewModel* model, QWidget* parent = nullptr);

    HelpSidebarView* sidebar() const { return sidebar_; }
    HelpDetailView* detail() const { return detail_; }
    QSplitter* splitter() const { return splitter_; }

  private:
    HelpSidebarView* sidebar_;
    HelpDetailView* detail_;
    QSplitter* splitter_;
};

}  // namespace pathlore
