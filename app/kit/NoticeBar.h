#pragma once

#include <QFrame>
#include <QString>

class QLabel;
class QToolButton;

namespace pelidor {

// A line across the top of a view telling the user something they should know once (a stored
// file that could not be read, and where it went), with a button that dismisses it. The text
// is plain and can be selected, so a path in it can be copied; it wraps rather than widen the
// window. The bar only shows: dismissRequested() asks its owner to drop the notice.
class NoticeBar final : public QFrame
{
    Q_OBJECT
public:
    // The dismiss button's tooltip and accessible name.
    static QString dismissHelp();

    explicit NoticeBar(const QString &text = {}, QWidget *parent = nullptr);

    QString text() const;
    void setText(const QString &text);
    QToolButton *dismissButton() const { return m_dismiss; }

Q_SIGNALS:
    void dismissRequested();

private:
    QLabel *m_text;
    QToolButton *m_dismiss;
};

} // namespace pelidor
