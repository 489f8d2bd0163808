#pragma once

#include "app/base/AppSeams.h"
#include "core/models/ColumnInfo.h"
#include "core/models/GridCell.h"
#include "core/workspace/OpenInputs.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <optional>

class QFrame;
class QLabel;
class QLineEdit;
class QStackedLayout;
class QToolButton;
class QVBoxLayout;

namespace pelidor {

namespace kit {
class SearchField;
}

class ContentUnavailableView;
class FieldEditor;
class TableTabStore;

// The side panel of a table tab that lists the fields of the selected row (the lowest one when
// several are selected): name, type, a marker for a staged value, the value with an editor, a
// NULL button and the inspector of the server's value. Every change is staged on all selected
// rows at once through the store; a refusal beeps, and the field keeps the text and says why.
//
// A field hands a changed text over when the user leaves it by any road, and whenever the store
// takes what is typed (its OpenInputs: a save, a reload, another page, closing). A field stays
// while its column and row are shown: a value staged elsewhere updates it in place, so the focus
// and what is typed stay with the user.
class RowDetailView final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int panelWidth = 280;

    RowDetailView(TableTabStore *store, AppSeams seams, QWidget *parent = nullptr);
    ~RowDetailView() override;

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
    // The editor of a column's value, or null for a read-only value or a column not shown.
    FieldEditor *fieldEditor(const QString &column) const;
    // Hands every changed field's text over; the first refusal, which that field shows.
    std::optional<QString> takeDrafts();
    QStringList shownColumns() const;
    QFrame *inspectorPopup() const { return m_popup; }

private:
    // One line of the list, and what it was made for: a line is made again only when its shape
    // changes (row, column, type, editability, a cut value); its state follows in place.
    struct Line {
        QString shape;
        QWidget *widget = nullptr;
        QWidget *stagedMarker = nullptr;
        QToolButton *nullButton = nullptr;
        QLabel *readOnlyValue = nullptr;
        FieldEditor *editor = nullptr;
    };

    void refresh();
    Line makeFieldRow(const Field &field, int rowIndex);
    void updateFieldRow(const Line &line, const Field &field);
    // True while the field's column may be edited here.
    bool isEditable(const Field &field) const;
    std::optional<QString> commit(const QString &column, const QString &text);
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
    // The lines shown, by column name.
    QHash<QString, Line> m_lines;
    // Where the store finds the fields' changed texts.
    OpenInputs::Handle m_input;
    bool m_closing = false;
    QStringList m_order;
    QPointer<QFrame> m_popup;
};

} // namespace pelidor
