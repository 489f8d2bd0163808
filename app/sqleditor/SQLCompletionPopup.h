#pragma once

#include "app/sqleditor/SQLCompletionItem.h"

#include <QFrame>
#include <QList>

class QListView;

namespace pelidor {

class SQLCompletionListModel;

// The completion list: a frameless window that never takes the keyboard focus. Its editor
// moves through it and chooses with the keys it forwards; a click on a row chooses that row.
class SQLCompletionPopup : public QFrame
{
    Q_OBJECT
public:
    static constexpr int visibleRows = 10;

    explicit SQLCompletionPopup(QWidget *editor);

    // Replaces the rows and selects the first one.
    void setItems(QList<SQLCompletionItem> items);
    const QList<SQLCompletionItem> &items() const;
    int currentRow() const;
    // Moves the selection by `delta` rows, stopping at the first and the last.
    void moveSelection(int delta);
    // Shows the popup with its top left corner at a global position, sized to its rows.
    void showAt(const QPoint &globalTopLeft);
    QListView *listView() const { return m_list; }

Q_SIGNALS:
    void chosen(const SQLCompletionItem &item);

public Q_SLOTS:
    void chooseCurrent();

private:
    SQLCompletionListModel *m_model;
    QListView *m_list;
};

} // namespace pelidor
