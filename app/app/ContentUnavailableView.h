#pragma once

#include <QIcon>
#include <QString>
#include <QWidget>

class QLabel;

namespace pelidor {

// A centred icon, title and description standing for content that is not there (nothing
// selected, a start that failed). The texts are shown as plain text.
class ContentUnavailableView : public QWidget
{
    Q_OBJECT
public:
    ContentUnavailableView(const QIcon &icon, const QString &title, const QString &description,
                           QWidget *parent = nullptr);

    QString title() const;
    QString description() const;

private:
    QLabel *m_title;
    QLabel *m_description;
};

} // namespace pelidor
