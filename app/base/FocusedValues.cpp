#include "app/base/FocusedValues.h"

#include <QApplication>

namespace pelidor {

FocusedValues::FocusedValues(QWidget *window) : QObject(window), m_window(window)
{
    connect(qApp, &QApplication::focusChanged, this, &FocusedValues::changed);
}

FocusedValues *FocusedValues::of(const QWidget *widget)
{
    return widget ? widget->window()->findChild<FocusedValues *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

void FocusedValues::publish(QWidget *holder, Key key, std::any record)
{
    if (!m_records.contains(holder)) {
        connect(holder, &QObject::destroyed, this, [this, holder] {
            m_records.remove(holder);
            Q_EMIT changed();
        });
    }
    if (record.has_value())
        m_records[holder].insert(key, std::move(record));
    else
        m_records[holder].remove(key);
    Q_EMIT changed();
}

const std::any *FocusedValues::focusedRecord(Key key) const
{
    if (QApplication::activeWindow() != m_window)
        return nullptr;
    // The innermost holder around the focus that publishes the key.
    for (const QWidget *widget = QApplication::focusWidget(); widget; widget = widget->parentWidget()) {
        const auto holder = m_records.constFind(const_cast<QWidget *>(widget));
        if (holder == m_records.cend())
            continue;
        const auto record = holder->constFind(key);
        if (record != holder->cend())
            return &*record;
    }
    return nullptr;
}

} // namespace pelidor
