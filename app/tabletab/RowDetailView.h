#pragma once

#include "app/base/AppSeams.h"
#include "core/models/ColumnInfo.h"
#include "core/models/GridCell.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <optional>

class QFrame;
class QLabel;
class QLineEdit;
class QStackedLayout;
class QVBoxLayout;

namespace pelidor {

namespace kit {
class SearchField;
}

class ContentUnavailableView;
class TableTabStore;

// The side panel of a table tab that lists the fields of the selected row (the lowest one when
// several are selected): name, type, a marker for a staged value, the value with an editor, a
// NULL button and the inspector of the server's value. Every change is staged on all selected
// rows at once through the store; a refusal only beeps.
class RowDetailView final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int panelWidth = 280;

    RowDetailView(TableTabStore *store, AppSeams seams, QWidget *parent = nullptr);

    // One line of the list.
    struct Field {
        ColumnInfo column;
        GridCell cell; // as shown: a staged value where one is staged
        bool isStaged = false;
    };

    // The fields of a display row under the current search.
    QList<Field> fields(int rowIndex) const;
    // The display row shown; none without a selection.
    std::optional<int> shownRow() const;

    ContentUnavailableView *unavailableView() const { return m_unavailable; }
    QLabel *bulkBanner() const { return m_banner; }
    QLineEdit *searchField() const;
    // The line of a column, or null when the list does not show it.
    QWidget *fieldWidget(const QString &column) const;
    QStringList shownColumns() const;
    QFrame *inspectorPopup() const { return m_popup; }

private:
    void refresh();
    QWidget *makeFieldRow(const Field &field, int rowIndex);
    void commit(const QString &column, const QString &initialText, const QString &text);
    void setNull(const QString &column);
    void inspect(QWidget *anchor, int rowIndex, const QString &column);

    QPointer<TableTabStore> m_store;
    AppSeams m_seams;
    QStackedLayout *m_stack;
    ContentUnavailableView *m_unavailable;
    QWidget *m_panel;
    QLabel *m_banner;
    kit::SearchField *m_search;
    QWidget *m_list;
    QVBoxLayout *m_listLayout = nullptr;
    // The lines shown, by column name, with the identity each was made for: a line whose
    // identity stays keeps its editor and what was typed in it.
    struct Line {
        QString identity;
        QWidget *widget = nullptr;
    };
    QHash<QString, Line> m_lines;
    QStringList m_order;
    QPointer<QFrame> m_popup;
};

} // namespace pelidor
