#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <any>
#include <optional>

namespace pelidor {

// The records the focused tab of a window publishes for the menu commands: an SQL tab's
// editor actions, a table tab's edit actions, a structure editor's actions. One per window
// (a child of it, found with of()). A view publishes its record on the widget that holds it;
// while the keyboard focus is inside that widget and its window is the active one, the
// record is the window's focused value of its key. Absent otherwise. Readers re-read on
// changed(); the record types belong to the views that publish them.
class FocusedValues : public QObject
{
    Q_OBJECT
public:
    enum class Key { SQLEditorActions, TableEditActions, StructureEditActions };

    // Made for `window` and kept as its child.
    explicit FocusedValues(QWidget *window);

    // The window's focused values; null when the widget's window has none.
    static FocusedValues *of(const QWidget *widget);

    // Publishes (or, with an empty record, withdraws) `holder`'s record of a key. A holder
    // that goes away withdraws its records.
    void publish(QWidget *holder, Key key, std::any record);

    // The record of the key that the focused holder publishes, as its type.
    template <typename Record>
    std::optional<Record> value(Key key) const
    {
        const std::any *record = focusedRecord(key);
        if (!record)
            return std::nullopt;
        if (const Record *typed = std::any_cast<Record>(record))
            return *typed;
        return std::nullopt;
    }

Q_SIGNALS:
    // The focus moved, or a record that may be focused was published or withdrawn.
    void changed();

private:
    const std::any *focusedRecord(Key key) const;

    QWidget *m_window;
    QHash<QWidget *, QHash<Key, std::any>> m_records;
};

} // namespace pelidor
