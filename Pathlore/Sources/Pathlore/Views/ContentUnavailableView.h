#pragma once

#include <QString>
#include <QWidget>

class QLabel;

namespace pathlore {

// A centred icon, title and description where there is nothing to show. Texts are plain.
class ContentUnavailableView : public QWidget {
    Q_OBJECT

  public:
    ContentUnavailableView(const QString& symbol, const QString& title, const QString& description,
                           QWidget* parent = nullptr);

    void setTexts(const QString& title, const QString& description);
    QString title() const;
    QString description() const;

  private:
    QLabel* title_;
    QLabel* description_;
};

}  // namespace pathlore
