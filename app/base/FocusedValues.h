#pragma once

#include "app/base/FocusedRecords.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <QWidget>

#include <functional>

namespace pelidor {

// The records a window's active tab publishes for the window's commands. One per window (a
// child of it, found with of()). The tab area names the content of the active tab; a view
// publishes its record on the widget that holds it, and while that widget is shown in the
// active tab its record is the window's, whatever control of the window has the focus. Where
// holders of one kind nest (a structure editor inside a table tab) the innermost wins, and
// among holders side by side the one around the focus. Readers re-read on changed().
//
// Each window reads its own active tab: every window has its own menus, and the keys of a
// window reach only its commands.
class FocusedValues : public QObject
{
    Q_OBJECT
public:
    // Made for `window` and kept as its child.
    explicit FocusedValues(QWidget *window);

    // The window's focused values; null when the widget's window has none.
    static FocusedValues *of(const QWidget *widget);

    // The content of the window's active tab; null while none shows.
    void setActiveTab(QWidget *content);
    QWidget *activeTab() const { return m_activeTab; }

    // Publishes `holder`'s record of its kind, replacing the one before. A holder that goes
    // away withdraws its records.
    template <FocusedRecord Record>
    void publish(QWidget *holder, Record record)
    {
        change(holder, [&](FocusedRecords &records) { records.*FocusedRecords::member<Record>() = std::move(record); });
    }
    template <FocusedRecord Record>
    void withdraw(QWidget *holder)
    {
        change(holder, [](FocusedRecords &records) { (records.*FocusedRecords::member<Record>()).reset(); });
    }

    // The window's records now.
    FocusedRecords records() const;

    // Notes that a tab's content was shown in this window; true the first time.
    bool noteShown(const QUuid &tabID);

Q_SIGNALS:
    // The focus moved, the active tab changed, or a record was published or withdrawn.
    void changed();

private:
    void change(QWidget *holder, const std::function<void(FocusedRecords &)> &edit);
    template <FocusedRecord Record>
    std::optional<Record> innermost() const;

    QWidget *m_window;
    QPointer<QWidget> m_activeTab;
    QHash<QWidget *, FocusedRecords> m_records;
    QSet<QUuid> m_shownTabs;
};

} // namespace pelidor
