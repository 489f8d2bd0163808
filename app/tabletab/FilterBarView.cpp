#include "app/tabletab/FilterBarView.h"

#include "app/base/AppFonts.h"
#include "app/base/LiftLengthLimit.h"
#include "app/base/SystemSymbol.h"
#include "app/kit/LayoutBuilder.h"
#include "app/kit/ShowText.h"
#include "app/kit/SymbolButton.h"
#include "core/util/NameForDisplay.h"
#include "core/workspace/TableTabStore.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <array>

namespace pelidor {

FilterBarView::FilterBarView(TableTabStore *store, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_rowsHolder(new QWidget(this))
    , m_add(new QPushButton(systemSymbol("plus"), QStringLiteral("Add Filter"), this))
    , m_rawWhere(liftLengthLimit(new QLineEdit(this)))
    , m_apply(new QPushButton(QStringLiteral("Apply"), this))
    , m_clear(new QPushButton(QStringLiteral("Clear"), this))
{
    m_add->setFlat(true);
    m_rawWhere->setPlaceholderText(QStringLiteral("Raw WHERE (ANDed with the filters above)"));
    m_rawWhere->setFont(AppFonts::defaultFonts().mono);
    m_apply->setAutoDefault(false);
    m_clear->setAutoDefault(false);

    // The predicate rows are made and put in as the draft changes.
    m_rowsLayout = kit::Column{}.spacing(kit::Space::pt6).attachTo(m_rowsHolder);
    kit::Column{
        m_rowsHolder,
        kit::Row{m_add, kit::grow(m_rawWhere), m_apply, m_clear},
    }
        .margins(kit::Space::pt8)
        .spacing(kit::Space::pt6)
        .attachTo(this);

    connect(m_add, &QPushButton::clicked, this, &FilterBarView::addRow);
    connect(m_rawWhere, &QLineEdit::textEdited, this, &FilterBarView::updateButtons);
    connect(m_rawWhere, &QLineEdit::returnPressed, this, &FilterBarView::apply);
    connect(m_apply, &QPushButton::clicked, this, &FilterBarView::apply);
    connect(m_clear, &QPushButton::clicked, this, &FilterBarView::clear);
    connect(store, &TableTabStore::filtersChanged, this, &FilterBarView::sync);
    connect(store, &TableTabStore::infoChanged, this, [this] {
        if (tableColumns() != m_columns)
            rebuildRows();
    });
    connect(store, &ObservableStore::changed, this, &FilterBarView::updateButtons);
    // Made once, with the rows of the filter applied; sync then puts in its raw text.
    m_draft = store->predicates();
    rebuildRows();
    sync();
}

void FilterBarView::sync()
{
    if (!m_store)
        return;
    // Rows that already say what is applied stay, with the keyboard where the user left it.
    if (m_draft != m_store->predicates()) {
        m_draft = m_store->predicates();
        rebuildRows();
    }
    kit::showText(m_rawWhere, m_store->rawWhere().value_or(QString()));
    updateButtons();
}

void FilterBarView::apply()
{
    if (!m_store)
        return;
    const QString raw = m_rawWhere->text();
    m_store->setPredicates(m_draft, raw.isEmpty() ? std::nullopt : std::optional<QString>(raw), this);
}

void FilterBarView::addRow()
{
    if (!m_store || m_draft.size() >= TableTabStore::predicateLimit)
        return;
    const QList<ColumnInfo> visible = m_store->visibleColumns();
    m_draft.append(
        FilterPredicate{visible.isEmpty() ? QString() : visible.first().name, FilterOperator::Equals, QString(), true});
    rebuildRows();
}

void FilterBarView::removeRow(int row)
{
    if (row < 0 || row >= m_draft.size())
        return;
    m_draft.removeAt(row);
    rebuildRows();
}

void FilterBarView::clear()
{
    if (!m_store)
        return;
    // An applied filter leaves the bar when the store lets it go (sync), so a Clear declined at
    // the staged-changes question leaves the bar showing the filter the grid still has.
    if (m_store->predicates().isEmpty() && !m_store->rawWhere()) {
        m_draft.clear();
        m_rawWhere->clear();
        rebuildRows();
    }
    m_store->setPredicates({}, std::nullopt, this);
}

QStringList FilterBarView::tableColumns() const
{
    QStringList names;
    if (m_store && m_store->info()) {
        for (const ColumnInfo &column : m_store->info()->columns)
            names.append(column.name);
    }
    return names;
}

namespace {

// A row's controls in the order they stand.
std::array<QWidget *, 5> controlsOf(const FilterBarView::RowControls &row)
{
    return {row.enabled, row.column, row.op, row.value, row.remove};
}

} // namespace

void FilterBarView::rebuildRows()
{
    // The keyboard stays in the bar: a focused control that goes hands the focus to the window's
    // next widget, wherever that is (the sidebar's New Connection, which the next Space opened).
    std::optional<std::pair<qsizetype, qsizetype>> focusAt; // row, control
    for (qsizetype row = 0; row < m_rows.size() && !focusAt; ++row) {
        const std::array<QWidget *, 5> controls = controlsOf(m_rows[row]);
        for (qsizetype control = 0; control < qsizetype(controls.size()); ++control) {
            if (controls[control]->hasFocus())
                focusAt = {row, control};
        }
    }
    // Later: the row being removed may be the one whose button asked for it.
    for (const RowControls &row : std::as_const(m_rows)) {
        QWidget *line = row.enabled->parentWidget();
        line->hide();
        m_rowsLayout->removeWidget(line);
        line->deleteLater();
    }
    m_rows.clear();
    m_columns = tableColumns();
    for (int row = 0; row < m_draft.size(); ++row)
        m_rows.append(makeRow(row));
    m_rowsHolder->setVisible(!m_draft.isEmpty());
    if (focusAt) {
        // The same control of the row now in that place (a value field its operator hides: the
        // operator), else the raw field.
        QWidget *control = m_rawWhere;
        if (!m_rows.isEmpty()) {
            const qsizetype row = std::min(focusAt->first, m_rows.size() - 1);
            control = controlsOf(m_rows[row])[focusAt->second];
            if (control == m_rows[row].value && !needsValue(m_draft[row].op))
                control = m_rows[row].op;
        }
        control->setFocus();
    }
    updateButtons();
}

FilterBarView::RowControls FilterBarView::makeRow(int row)
{
    const FilterPredicate &predicate = m_draft[row];
    auto *line = new QWidget(m_rowsHolder);
    RowControls controls{new QCheckBox(line), new QComboBox(line), new QComboBox(line),
                         liftLengthLimit(new QLineEdit(line)),
                         kit::symbolButton("xmark.circle", QStringLiteral("Remove filter"), line)};
    controls.enabled->setChecked(predicate.isEnabled);
    controls.enabled->setAccessibleName(QStringLiteral("Enabled"));
    controls.column->setFixedWidth(150);
    controls.column->setAccessibleName(QStringLiteral("Column"));
    // Shown with its controls visible; the item's data is the name itself.
    for (const QString &column : std::as_const(m_columns))
        controls.column->addItem(nameForDisplay(column), column);
    // A column the table no longer has (renamed or dropped since) is still named: the row says
    // what the filter is on, and why the table cannot load under it.
    if (!predicate.column.isEmpty() && !m_columns.contains(predicate.column))
        controls.column->addItem(nameForDisplay(predicate.column), predicate.column);
    controls.column->setCurrentIndex(controls.column->findData(predicate.column));
    controls.op->setFixedWidth(120);
    controls.op->setAccessibleName(QStringLiteral("Operator"));
    for (FilterOperator op : allFilterOperators)
        controls.op->addItem(rawValue(op));
    controls.op->setCurrentIndex(int(std::find(allFilterOperators.begin(), allFilterOperators.end(), predicate.op)
                                     - allFilterOperators.begin()));
    controls.value->setPlaceholderText(QStringLiteral("value"));
    controls.value->setFont(AppFonts::defaultFonts().mono);
    controls.value->setText(predicate.value);
    controls.value->setAccessibleName(QStringLiteral("value"));
    auto *valueSpace = new QWidget(line);
    valueSpace->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    const auto showValue = [value = controls.value, valueSpace](FilterOperator op) {
        value->setVisible(needsValue(op));
        valueSpace->setVisible(!needsValue(op));
    };
    showValue(predicate.op);

    kit::Row{
        controls.enabled,          controls.column,       controls.op,
        kit::grow(controls.value), kit::grow(valueSpace), controls.remove,
    }
        .spacing(kit::Space::pt6)
        .attachTo(line);
    m_rowsLayout->addWidget(line);

    // A row's controls find their predicate by the row's position, which stays fixed until the
    // rows are made again.
    connect(controls.enabled, &QCheckBox::toggled, this, [this, row](bool on) {
        m_draft[row].isEnabled = on;
        updateButtons();
    });
    connect(controls.column, &QComboBox::activated, this, [this, row, column = controls.column](int index) {
        m_draft[row].column = column->itemData(index).toString();
    });
    connect(controls.op, &QComboBox::activated, this, [this, row, showValue](int index) {
        if (index < 0 || index >= int(allFilterOperators.size()))
            return;
        m_draft[row].op = allFilterOperators[index];
        showValue(m_draft[row].op);
    });
    connect(controls.value, &QLineEdit::textEdited, this,
            [this, row](const QString &text) { m_draft[row].value = text; });
    connect(controls.value, &QLineEdit::returnPressed, this, &FilterBarView::apply);
    connect(controls.remove, &QToolButton::clicked, this, [this, row] { removeRow(row); });
    return controls;
}

void FilterBarView::updateButtons()
{
    m_add->setEnabled(m_draft.size() < TableTabStore::predicateLimit);
    const bool canClear = !m_draft.isEmpty() || !m_rawWhere->text().isEmpty() || (m_store && m_store->hasFilters());
    // Clear goes grey under the keyboard once it has cleared: the raw field takes the keyboard,
    // not the window's next widget after the bar (the sidebar's New Connection).
    if (!canClear && m_clear->hasFocus())
        m_rawWhere->setFocus();
    m_clear->setEnabled(canClear);
}

} // namespace pelidor
