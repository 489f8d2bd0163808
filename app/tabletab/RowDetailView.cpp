#include "app/tabletab/RowDetailView.h"

#include "app/base/AppFonts.h"
#include "app/base/TextStyles.h"
#include "app/grid/DataGridView.h"
#include "app/kit/ClearButton.h"
#include "app/kit/ColorDot.h"
#include "app/kit/ContentUnavailableView.h"
#include "app/kit/Divider.h"
#include "app/kit/LayoutBuilder.h"
#include "app/kit/PlainLabel.h"
#include "app/kit/SearchField.h"
#include "app/kit/SymbolButton.h"
#include "app/kit/TextTone.h"
#include "app/tabletab/CellInspectorView.h"
#include "app/tabletab/FieldEditor.h"
#include "core/models/DBValueInput.h"
#include "core/util/FuzzyMatch.h"
#include "core/util/NameForDisplay.h"
#include "core/workspace/TableTabStore.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace pelidor {

RowDetailView::RowDetailView(TableTabStore *store, AppSeams seams, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_seams(std::move(seams))
    , m_stack(new QStackedLayout(this))
    , m_unavailable(new ContentUnavailableView("sidebar.right", QStringLiteral("No Row Selected"),
                                               QStringLiteral("Select a row to see its fields.")))
    , m_panel(new QWidget)
    , m_banner(plainLabel(QString(), AppFonts::defaultFonts().secondary, m_panel))
    , m_search(new kit::SearchField(QStringLiteral("Search columns"), m_panel))
    , m_list(new QWidget)
{
    setFixedWidth(panelWidth);
    m_banner->setAlignment(Qt::AlignCenter);
    kit::setTextColor(m_banner, TextStyles::orange());
    m_search->field()->setFont(AppFonts::defaultFonts().ui);
    addClearButton(m_search->field());
    // The field lines go in above the stretch as the selection changes.
    m_listLayout = kit::Column{kit::st}.margins(kit::Space::pt8, 0).spacing(0).attachTo(m_list);
    auto *scroll = new QScrollArea(m_panel);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(m_list);

    kit::Column{
        kit::Space::pt6, m_banner, kit::Column{m_search}.margins(kit::Space::pt8), kit::divider(), kit::grow(scroll),
    }
        .spacing(0)
        .attachTo(m_panel);

    m_stack->addWidget(m_unavailable);
    m_stack->addWidget(m_panel);

    connect(m_search->field(), &QLineEdit::textChanged, this, &RowDetailView::refresh);
    connect(store, &ObservableStore::changed, this, &RowDetailView::refresh);
    refresh();
}

std::optional<int> RowDetailView::shownRow() const
{
    if (!m_store || m_store->selectedRows().isEmpty())
        return std::nullopt;
    const QSet<int> &rows = m_store->selectedRows();
    return *std::min_element(rows.begin(), rows.end());
}

QList<RowDetailView::Field> RowDetailView::fields(int rowIndex) const
{
    QList<Field> fields;
    if (!m_store || rowIndex < 0 || rowIndex >= m_store->displayRows().size())
        return fields;
    const TableTabStore::Row &row = m_store->displayRows()[rowIndex];
    const bool isInsert = rowIndex >= m_store->pageRowCount();
    const TableTabStore::Row *server = isInsert ? nullptr : &m_store->rows()[rowIndex];
    const FuzzyMatch::Pattern query(m_search->field()->text());
    const QList<ColumnInfo> &columns = m_store->displayedColumns();
    for (qsizetype i = 0; i < columns.size(); ++i) {
        if (i >= row.size())
            continue;
        if (!query.isEmpty() && !query.score(columns[i].name))
            continue;
        const bool staged = isInsert || (i < server->size() && (*server)[i] != row[i]);
        fields.append(Field{columns[i], row[i], staged});
    }
    return fields;
}

QLineEdit *RowDetailView::searchField() const
{
    return m_search->field();
}

QWidget *RowDetailView::fieldWidget(const QString &column) const
{
    const auto line = m_lines.constFind(column);
    return line == m_lines.cend() ? nullptr : line->widget;
}

QStringList RowDetailView::shownColumns() const
{
    return m_order;
}

void RowDetailView::refresh()
{
    const std::optional<int> shown = shownRow();
    m_stack->setCurrentWidget(shown ? m_panel : static_cast<QWidget *>(m_unavailable));
    const qsizetype selected = m_store ? m_store->selectedRows().size() : 0;
    m_banner->setVisible(selected >= 2);
    m_banner->setText(QStringLiteral("Bulk editing %1 rows").arg(selected));

    const QList<Field> list = shown ? fields(*shown) : QList<Field>();
    const bool editable = m_store && m_store->isEditable();
    const bool onServer = shown && m_store && *shown < m_store->pageRowCount();
    QHash<QString, Line> kept;
    QStringList order;
    for (const Field &field : list) {
        // Everything the line is made from; a line is made again when any of it changes.
        const QString identity = QStringLiteral("%1-%2-%3-%4%5%6%7")
                                     .arg(field.column.name)
                                     .arg(*shown)
                                     .arg(qHash(field.cell))
                                     .arg(int(field.isStaged))
                                     .arg(int(editable))
                                     .arg(int(onServer))
                                     .arg(field.column.typeName + (field.column.isNullable ? u'?' : u'!')
                                          + QString::number(int(field.column.generation)));
        Line line = m_lines.take(field.column.name);
        if (line.widget && line.identity != identity) {
            line.widget->hide();
            line.widget->deleteLater(); // an editor may be inside its own Return
            line.widget = nullptr;
        }
        if (!line.widget)
            line = Line{identity, makeFieldRow(field, *shown)};
        kept.insert(field.column.name, line);
        order.append(field.column.name);
    }
    for (const Line &gone : std::as_const(m_lines)) {
        gone.widget->hide();
        gone.widget->deleteLater();
    }
    m_lines = kept;
    for (const QString &name : std::as_const(order))
        m_listLayout->removeWidget(m_lines[name].widget);
    for (qsizetype i = 0; i < order.size(); ++i)
        m_listLayout->insertWidget(int(i), m_lines[order[i]].widget);
    m_order = order;
}

QWidget *RowDetailView::makeFieldRow(const Field &field, int rowIndex)
{
    const AppFonts &fonts = AppFonts::defaultFonts();
    const QString name = field.column.name;
    const DBValue &value = field.cell.value;
    auto *line = new QWidget(m_list);
    line->setObjectName(name);

    kit::ColorDot *stagedMarker = nullptr;
    if (field.isStaged) {
        stagedMarker = kit::colorDot(TextStyles::orange(), kit::Space::pt6);
        stagedMarker->setObjectName(QStringLiteral("stagedMarker"));
    }
    QLabel *nameLabel = kit::secondaryLabel(nameForDisplay(name), fonts.secondary);
    QLabel *typeLabel = kit::tertiaryLabel(nameForDisplay(field.column.typeName), fonts.badge);
    const std::optional<QString> refusal = field.column.readOnlyReason();
    const bool editable = m_store && m_store->isEditable() && !refusal;
    QToolButton *nullButton = nullptr;
    if (editable && field.column.isNullable && !value.isNull()) {
        nullButton = new QToolButton;
        nullButton->setText(QStringLiteral("NULL"));
        nullButton->setFont(fonts.badge);
        nullButton->setAutoRaise(true);
        nullButton->setToolTip(QStringLiteral("Set NULL (explicit — never an empty string)"));
        nullButton->setAccessibleName(nullButton->toolTip());
        connect(nullButton, &QToolButton::clicked, this, [this, name] { setNull(name); });
    }
    QToolButton *inspectButton = nullptr;
    if (m_store && rowIndex < m_store->pageRowCount()) {
        inspectButton = kit::symbolButton("arrow.up.left.and.arrow.down.right", QStringLiteral("Inspect full value"));
        connect(inspectButton, &QToolButton::clicked, this,
                [this, inspectButton, rowIndex, name] { inspect(inspectButton, rowIndex, name); });
    }
    QWidget *valueView = nullptr;
    const QString text = value.isNull() ? QString() : value.displayString();
    if (!editable || field.cell.isTruncated) {
        QLabel *shown = plainLabel(value.displayString() + (field.cell.isTruncated ? QStringLiteral("…") : QString()),
                                   fonts.mono);
        shown->setObjectName(QStringLiteral("readOnlyValue"));
        if (m_store && m_store->isEditable() && refusal)
            shown->setToolTip(*refusal);
        shown->setWordWrap(true);
        shown->setMaximumHeight(QFontMetrics(fonts.mono).lineSpacing() * 3 + 4);
        shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
        if (value.isNull())
            kit::setTone(shown, kit::Tone::Secondary);
        valueView = shown;
    } else {
        const bool isJSON = DBValueInput::family(field.column.typeName) == DBValueInput::Family::Json;
        valueView = new FieldEditor(isJSON, text, value.isNull(),
                                    [self = QPointer(this), name, text](const QString &committed) {
                                        if (self)
                                            self->commit(name, text, committed);
                                    });
    }
    const auto optional = [](QWidget *widget) { return widget ? kit::LayoutItem(widget) : kit::LayoutItem(); };
    kit::Column{
        kit::Row{optional(stagedMarker), nameLabel, kit::st, typeLabel, optional(nullButton), optional(inspectButton)},
        valueView,
    }
        .margins(0, kit::Space::pt2)
        .spacing(kit::Space::pt2)
        .attachTo(line);
    return line;
}

void RowDetailView::commit(const QString &column, const QString &initialText, const QString &text)
{
    if (!m_store)
        return;
    // Return in an untouched field of one row changes nothing: it would put an empty text where
    // the row holds NULL. Several rows take the shown value, as typed, on all of them.
    if (m_store->selectedRows().size() == 1 && text == initialText)
        return;
    if (m_store->stageEdit(m_store->selectedRowsInOrder(), column, text))
        m_seams.beeper->beep();
}

void RowDetailView::setNull(const QString &column)
{
    if (m_store && m_store->stageNull(m_store->selectedRowsInOrder(), column))
        m_seams.beeper->beep();
}

void RowDetailView::inspect(QWidget *anchor, int rowIndex, const QString &column)
{
    if (!m_store)
        return;
    delete m_popup.data();
    m_popup = DataGridView::showInspectorPopup(CellInspectorView::forDisplayRow(m_store, rowIndex, column, m_seams),
                                               this,
                                               anchor->mapToGlobal(QPoint(anchor->width() - DataGridView::inspectorWidth,
                                                                          anchor->height())));
}

} // namespace pelidor
