#pragma once

#include "app/base/AppFonts.h"

#include <QWidget>

#include <functional>

class QAbstractItemModel;
class QLabel;
class QListView;
class QMenu;

namespace pelidor {

// The plain list of the object browser's history and saved-queries modes: one line per row,
// a symbol and the row's text, at least 22 pixels high, on the text background; or, while the
// list is empty, its empty-state text at the top.
class SectionListView final : public QWidget
{
    Q_OBJECT
public:
    // The colour of a row's symbol, from the row and the palette.
    using SymbolColor = std::function<QColor(const QModelIndex &, const QPalette &)>;
    // What a double-click on a row does, and the row's context menu (null for none; the list
    // pops it up and deletes it when it closes).
    struct RowActions {
        std::function<void(int row)> doubleClicked;
        std::function<QMenu *(int row, QWidget *parent)> contextMenu;
    };

    // `symbolRole` gives the row's symbol name.
    SectionListView(QAbstractItemModel *model, int symbolRole, SymbolColor symbolColor, const QString &emptyText,
                    RowActions actions, const AppFonts &fonts, QWidget *parent = nullptr);

    QListView *list() const { return m_list; }
    QLabel *emptyLabel() const { return m_empty; }

private:
    void updateEmptyState();

    QAbstractItemModel *m_model;
    QListView *m_list;
    QLabel *m_empty;
};

} // namespace pelidor
