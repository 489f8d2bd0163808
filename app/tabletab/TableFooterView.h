#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class QToolButton;

namespace pelidor {

namespace kit {
class BusyIndicator;
}

class TableTabStore;

// The row below a table tab's grid: previous page, the row range (a click counts the rows
// exactly), next page, a spinner while the page loads or the rows are counted, and how many
// rows are selected.
class TableFooterView final : public QWidget
{
    Q_OBJECT
public:
    explicit TableFooterView(TableTabStore *store, QWidget *parent = nullptr);

    QToolButton *previousButton() const { return m_previous; }
    QPushButton *rowTextButton() const { return m_rowText; }
    QToolButton *nextButton() const { return m_next; }
    kit::BusyIndicator *progress() const { return m_progress; }
    QLabel *selectionLabel() const { return m_selection; }

private:
    void refresh();

    QPointer<TableTabStore> m_store;
    QToolButton *m_previous;
    QPushButton *m_rowText;
    QToolButton *m_next;
    kit::BusyIndicator *m_progress;
    QLabel *m_selection;
};

} // namespace pelidor
