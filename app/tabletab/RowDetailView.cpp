/*
 * Shows one row of the store as a list of lines, one per column, and stages what is typed there.
 * The store's changes and edits of the search text run the same refresh, which matches the wanted
 * fields against the lines held by column name, keeps those whose shape is the same and makes the
 * others again. Text goes the other way: an editor hands it to commit, which stages it on the
 * selected rows, and what the store then reports as changed comes back through refresh. The store
 * is held weakly, so methods that use it test it first.
 */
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

// The store must not be null here, although later code allows for its going. Widgets made without
// a parent get one on the way: the scroll area takes m_list, and the stacked layout takes
// m_unavailable and m_panel.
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
    // The list is resized to the viewport's width and has no horizontal bar, so whatever a line
    // cannot fit into the panel cannot be scrolled to.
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

    // Neither signal has fired yet, so the first refresh is called by hand; it fills the list from
    // the selection the store already has.
    connect(m_search->field(), &QLineEdit::textChanged, this, &RowDetailView::refresh);
    connect(store, &ObservableStore::changed, this, &RowDetailView::refresh);
    refresh();
    // The callbacks are handed to the store's open inputs, so they reach the view through a
    // QPointer: once it is gone they answer "nothing changed" and "nothing refused".
    const QPointer<RowDetailView> self(this);
    m_input = store->openInputs()->add({
        .isChanged =
            [self] {
                if (!self)
                    return false;
                // Lines with a read-only value have no editor and are passed over.
                return std::any_of(self->m_lines.cbegin(), self->m_lines.cend(),
                                   [](const Line &line) { return line.editor && line.editor->isChanged(); });
            },
        .take = [self]() -> std::optional<QString> { return self ? self->takeDrafts() : std::nullopt; },
    });
}

// The selection is a set without an order, so the lowest row is searched for: {7, 3, 5} gives 3.
// The empty set has to be ruled out first, since there would be no element to dereference. The
// result is not checked against the rows displayed; fields() does that.
std::optional<int> RowDetailView::shownRow() const
{
    if (!m_store || m_store->selectedRows().isEmpty())
        return std::nullopt;
    const QSet<int> &rows = m_store->selectedRows();
    return *std::min_element(rows.begin(), rows.end());
}

// Display rows from pageRowCount() on are staged inserts, which have no counterpart in rows().
// With 50 rows on the page, index 49 is compared with the server's row and index 50 is the first
// insert. An index out of range gives an empty list, so a selection that no longer fits the rows
// shows no lines.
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
        // A row may hold fewer cells than there are columns; a column without a cell gets no line.
        if (i >= row.size())
            continue;
        // The search matches the column's real name, not the form the label displays. An empty
        // search keeps each column.
        if (!query.isEmpty() && !query.score(columns[i].name))
            continue;
        // The order of the tests matters: server is null for an insert and may only be read once
        // isInsert is ruled out. Each field of an insert counts as staged; on a page row a field
        // does when its cell differs from the server's, and a cell the server's row lacks does
        // not.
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

namespace {

// What a field's editor starts from: the value's own text (a timestamp with its fraction), or
// nothing for NULL.
QString editorText(const DBValue &value)
{
    return value.isNull() ? QString() : value.editText();
}

} // namespace

RowDetailView::~RowDetailView()
{
    // The fields lose the focus as they go; nothing is handed over then.
    m_closing = true;
}

FieldEditor *RowDetailView::fieldEditor(const QString &column) const
{
    const auto line = m_lines.constFind(column);
    return line == m_lines.cend() ? nullptr : line->editor;
}

// Stops at the first refusal. With three editors of which the second refuses, the first has handed
// its text over, the second gets the focus and the third is not asked. No value returned means
// that none refused.
std::optional<QString> RowDetailView::takeDrafts()
{
    // In the order shown; a staged value updates the lines in place, so none goes meanwhile.
    for (const QString &column : QStringList(m_order)) {
        const auto line = m_lines.constFind(column);
        if (line == m_lines.cend() || !line->editor)
            continue;
        // The editor is copied out of the iterator because handing over can run refresh, which
        // replaces m_lines. For the same reason the loop walks a copy of m_order and looks each
        // column up afresh.
        FieldEditor *editor = line->editor;
        if (std::optional<QString> refusal = editor->handOver()) {
            // The action waits for this text: the keyboard goes back to it (a click on a header
            // took it to the grid).
            editor->textWidget()->setFocus(Qt::OtherFocusReason);
            return refusal;
        }
    }
    return std::nullopt;
}

// Table and column must both allow it; a column allows it by having no read-only reason. Staged
// inserts are held to the same test.
bool RowDetailView::isEditable(const Field &field) const
{
    return m_store && m_store->isEditable() && !field.column.readOnlyReason();
}

// Can run while an editor is still handing its text over, since staging changes the store. That is
// why lines are updated in place where possible and otherwise deleted later, not at once.
void RowDetailView::refresh()
{
    const std::optional<int> shown = shownRow();
    m_stack->setCurrentWidget(shown ? m_panel : static_cast<QWidget *>(m_unavailable));
    const qsizetype selected = m_store ? m_store->selectedRows().size() : 0;
    // With one row selected an edit touches just the row shown; from two on the banner warns that
    // it reaches the others too.
    m_banner->setVisible(selected >= 2);
    m_banner->setText(QStringLiteral("Bulk editing %1 rows").arg(selected));

    const QList<Field> list = shown ? fields(*shown) : QList<Field>();
    // Part of the shape because only a row of the page gets an inspect button: the same index can
    // turn from a page row into an insert when the page's row count changes.
    const bool onServer = shown && m_store && *shown < m_store->pageRowCount();
    QHash<QString, Line> kept;
    QStringList order;
    bool made = false;
    for (const Field &field : list) {
        // What the line is made from; a line is made again when any of it changes, and follows
        // the value and its staged state in place.
        const QString shape = QStringLiteral("%1-%2-%3%4%5-%6")
                                  .arg(field.column.name)
                                  .arg(*shown)
                                  .arg(int(isEditable(field)))
                                  .arg(int(onServer))
                                  .arg(int(field.cell.isTruncated))
                                  .arg(field.column.typeName + (field.column.isNullable ? u'?' : u'!')
                                       + QString::number(int(field.column.generation)));
        // Taking the line out leaves in m_lines, after the loop, just those no field asked for. A
        // column without a line yields an empty one, whose null widget leads to makeFieldRow.
        Line line = m_lines.take(field.column.name);
        // Deletion waits for the event loop, so the old line is hidden at once. Clearing the
        // widget is enough: makeFieldRow then replaces the whole Line, and no pointer to the old
        // editor or button stays behind.
        if (line.widget && line.shape != shape) {
            line.widget->hide();
            line.widget->deleteLater(); // an editor may be inside its own Return
            line.widget = nullptr;
        }
        if (!line.widget) {
            line = makeFieldRow(field, *shown);
            made = true;
        }
        // For example, a non-nullable column id of type int4 and generation 0, editable, in page
        // row 3 and not cut, has the shape "id-3-110-int4!0". The value is left out on purpose:
        // with it, each staged edit would make the editor again and take the focus from it.
        line.shape = shape;
        // Needed for new lines as well: makeFieldRow leaves the read-only text empty and the
        // marker and NULL button in no particular state.
        updateFieldRow(line, field);
        kept.insert(field.column.name, line);
        order.append(field.column.name);
    }
    for (const Line &gone : std::as_const(m_lines)) {
        gone.widget->hide();
        gone.widget->deleteLater();
    }
    m_lines = kept;
    // A line made again (another row, a column changed) takes the place of the one that went.
    if (order != m_order || made) {
        // Lines are taken out first and then inserted from index 0, so the stretch stays behind
        // them: for three columns the lines get indexes 0, 1 and 2. Inserting without removing
        // would leave kept lines in the layout twice.
        for (const QString &name : std::as_const(order))
            m_listLayout->removeWidget(m_lines[name].widget);
        for (qsizetype i = 0; i < order.size(); ++i)
            m_listLayout->insertWidget(int(i), m_lines[order[i]].widget);
    }
    m_order = order;
}

// Makes the controls that stay the same for the line's shape. Its callbacks remember the column's
// name, not the Line, which is copied and moved between hashes.
RowDetailView::Line RowDetailView::makeFieldRow(const Field &field, int rowIndex)
{
    const AppFonts &fonts = AppFonts::defaultFonts();
    const QString name = field.column.name;
    Line made;
    made.widget = new QWidget(m_list);
    // The object name is the column's real name, while the label shows its display form.
    made.widget->setObjectName(name);

    made.stagedMarker = kit::colorDot(TextStyles::orange(), kit::Space::pt6);
    made.stagedMarker->setObjectName(QStringLiteral("stagedMarker"));
    QLabel *nameLabel = kit::secondaryLabel(nameForDisplay(name), fonts.secondary);
    QLabel *typeLabel = kit::tertiaryLabel(nameForDisplay(field.column.typeName), fonts.badge);
    const bool editable = isEditable(field);
    // A cut value gets no editor below but can still be set to NULL, because only the column's
    // editability and nullability count here.
    if (editable && field.column.isNullable) {
        made.nullButton = new QToolButton;
        made.nullButton->setText(QStringLiteral("NULL"));
        made.nullButton->setFont(fonts.badge);
        made.nullButton->setAutoRaise(true);
        made.nullButton->setToolTip(QStringLiteral("Set NULL (explicit — never an empty string)"));
        made.nullButton->setAccessibleName(made.nullButton->toolTip());
        connect(made.nullButton, &QToolButton::clicked, this, [this, name] { setNull(name); });
    }
    QToolButton *inspectButton = nullptr;
    // A staged insert has no value on the server to inspect, so it gets no button.
    if (m_store && rowIndex < m_store->pageRowCount()) {
        inspectButton = kit::symbolButton("arrow.up.left.and.arrow.down.right", QStringLiteral("Inspect full value"));
        connect(inspectButton, &QToolButton::clicked, this,
                [this, inspectButton, rowIndex, name] { inspect(inspectButton, rowIndex, name); });
    }
    QWidget *valueView = nullptr;
    const DBValue &value = field.cell.value;
    // A cut value is shown read-only even in an editable column: an editor would start from the
    // part that was fetched, and staging that would replace the whole value with it.
    if (!editable || field.cell.isTruncated) {
        made.readOnlyValue = plainLabel(QString(), fonts.mono);
        made.readOnlyValue->setObjectName(QStringLiteral("readOnlyValue"));
        // The column's reason is given only while the table itself is editable; in a read-only
        // table it would not be what stands in the way.
        if (const std::optional<QString> refusal = field.column.readOnlyReason();
            m_store && m_store->isEditable() && refusal)
            made.readOnlyValue->setToolTip(*refusal);
        made.readOnlyValue->setWordWrap(true);
        // A word longer than a line (a cut value without spaces) is cut at the panel's edge, not
        // given a line that long: that would widen every field and push the buttons out of sight.
        made.readOnlyValue->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        // Room for three lines of text and 4 pixels more: a line spacing of 16 gives 52.
        made.readOnlyValue->setMaximumHeight(QFontMetrics(fonts.mono).lineSpacing() * 3 + 4);
        made.readOnlyValue->setTextInteractionFlags(Qt::TextSelectableByMouse);
        valueView = made.readOnlyValue;
    } else {
        const bool isJSON = DBValueInput::family(field.column.typeName) == DBValueInput::Family::Json;
        // The callback answers with nothing when the text was taken or needed no staging, and with
        // the reason when it was refused.
        made.editor = new FieldEditor(isJSON, editorText(value), value.isNull(),
                                      [self = QPointer(this), name](const QString &text) -> std::optional<QString> {
                                          if (!self || self->m_closing)
                                              return std::nullopt;
                                          return self->commit(name, text);
                                      });
        // Typing stages nothing yet; the open inputs are told, so that whoever follows them can
        // count the text as unsaved.
        connect(made.editor, &FieldEditor::edited, this, [this] {
            if (m_store)
                m_store->openInputs()->noteChanged();
        });
        valueView = made.editor;
    }
    // A missing button becomes an empty layout item, so one row expression serves lines with and
    // without it.
    const auto optional = [](QWidget *widget) { return widget ? kit::LayoutItem(widget) : kit::LayoutItem(); };
    kit::Column{
        kit::Row{made.stagedMarker, nameLabel, kit::st, typeLabel, optional(made.nullButton), optional(inspectButton)},
        valueView,
    }
        .margins(0, kit::Space::pt2)
        .spacing(kit::Space::pt2)
        .attachTo(made.widget);
    return made;
}

// Brings the changing parts of a line up to date. Each line has a marker; the NULL button is
// optional, and of the read-only label and the editor exactly one exists.
void RowDetailView::updateFieldRow(const Line &line, const Field &field)
{
    const DBValue &value = field.cell.value;
    line.stagedMarker->setVisible(field.isStaged);
    if (line.nullButton)
        line.nullButton->setVisible(!value.isNull());
    if (line.readOnlyValue) {
        line.readOnlyValue->setText(value.displayString() + (field.cell.isTruncated ? QStringLiteral("…") : QString()));
        kit::setTone(line.readOnlyValue, value.isNull() ? kit::Tone::Secondary : kit::Tone::Primary);
    }
    if (line.editor)
        line.editor->setShownValue(editorText(value), value.isNull());
}

std::optional<QString> RowDetailView::commit(const QString &column, const QString &text)
{
    if (!m_store)
        return std::nullopt;
    // The target is the selection at the time of the call, not the row the line was made for.
    const QList<int> rows = m_store->selectedRowsInOrder();
    // Return in an untouched field of one row changes nothing: it would put an empty text where
    // the row holds NULL. Several rows take the shown value, as typed, on all of them.
    if (rows.size() == 1) {
        const std::optional<GridCell> cell = m_store->displayCell(rows.first(), column);
        if (cell && editorText(cell->value) == text)
            return std::nullopt;
    }
    std::optional<QString> refusal = m_store->stageEdit(rows, column, text);
    if (refusal)
        m_seams.beeper->beep();
    return refusal;
}

// A true result from stageNull is a refusal. It is only heard: unlike commit, this passes no
// reason back to a field.
void RowDetailView::setNull(const QString &column)
{
    if (m_store && m_store->stageNull(m_store->selectedRowsInOrder(), column))
        m_seams.beeper->beep();
}

void RowDetailView::inspect(QWidget *anchor, int rowIndex, const QString &column)
{
    if (!m_store)
        return;
    // One popup at a time. The pointer is null once a popup has gone by itself, and deleting null
    // does nothing.
    delete m_popup.data();
    // Lines the popup's right edge up with the button's, just below it: were the button 20 wide
    // and the popup 400, it would start 380 to the left of the button.
    m_popup = DataGridView::showInspectorPopup(CellInspectorView::forDisplayRow(m_store, rowIndex, column, m_seams),
                                               this,
                                               anchor->mapToGlobal(QPoint(anchor->width() - DataGridView::inspectorWidth,
                                                                          anchor->height())));
}

} // namespace pelidor
