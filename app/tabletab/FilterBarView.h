#pragma once

#include "core/models/FilterPredicate.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace pelidor {

class TableTabStore;

// The filters of a table tab as a draft: predicate rows (on/off, column, operator, value) and a
// raw WHERE text ANDed with them. Nothing reaches the store until the draft is applied, which
// hands all of it to the store in one call. The draft, rows and raw text together, takes the
// store's applied filter when the bar is made and whenever that filter changes, whoever changed
// it (Apply, Clear, a quick filter from the grid, which replaces unapplied edits), so the bar
// never shows a raw text beside predicates it was not applied with. Anything else the store does
// (a reload, a page, a declined Apply or Clear) leaves an unapplied draft as the user left it.
// The column choosers offer the table's columns as last described, and still name a filtered
// column the table no longer has. The keyboard never leaves the bar because its control went: rows
// made again keep it on the same control of the row in that place, and Clear gone grey hands it
// to the raw field.
class FilterBarView final : public QWidget
{
    Q_OBJECT
public:
    explicit FilterBarView(TableTabStore *store, QWidget *parent = nullptr);

    // The controls of one predicate row.
    struct RowControls {
        QCheckBox *enabled = nullptr;
        QComboBox *column = nullptr;
        QComboBox *op = nullptr;
        QLineEdit *value = nullptr; // hidden while the operator takes no value
        QToolButton *remove = nullptr;
    };

    const QList<FilterPredicate> &draft() const { return m_draft; }
    RowControls rowControls(int row) const { return m_rows.value(row); }
    QPushButton *addButton() const { return m_add; }
    QLineEdit *rawWhereField() const { return m_rawWhere; }
    QPushButton *applyButton() const { return m_apply; }
    QPushButton *clearButton() const { return m_clear; }

private:
    void sync();
    void apply();
    void addRow();
    void removeRow(int row);
    void clear();
    void rebuildRows();
    RowControls makeRow(int row);
    void updateButtons();
    QStringList tableColumns() const;

    QPointer<TableTabStore> m_store;
    QList<FilterPredicate> m_draft;
    // The table's columns the rows' choosers offer; the rows are made again when they change.
    QStringList m_columns;
    QList<RowControls> m_rows;
    QWidget *m_rowsHolder;
    QVBoxLayout *m_rowsLayout;
    QPushButton *m_add;
    QLineEdit *m_rawWhere;
    QPushButton *m_apply;
    QPushButton *m_clear;
};

} // namespace pelidor
