/*
 * Presents a GridSource to Qt's views as a table. The columns and the row count are held as
 * copies, while cells, row states and the sort are read from the source on request. The source's
 * signals update those copies and tell the views; inserted or removed ranges that do not fit the
 * held count fall back to a full reset. A destroyed source leaves a null pointer, which the
 * readers test first.
 */
#include "app/grid/GridModel.h"

#include "app/grid/GridCellText.h"
#include "app/grid/GridDelegate.h"
#include "app/grid/GridFonts.h"
#include "app/grid/GridSource.h"
#include "app/grid/TypedHeaderView.h"
#include "app/kit/TextTone.h"
#include "core/util/NameForDisplay.h"

#include <QGuiApplication>
#include <QPalette>
#include <QStringList>
#include <QTextDocument>

#include <algorithm>

namespace pelidor {

namespace {

QStringList namesOf(const QList<GridColumn> &columns)
{
    QStringList names;
    names.reserve(columns.size());
    for (const GridColumn &column : columns)
        names.append(column.name);
    return names;
}

} // namespace

GridModel::GridModel(GridSource *source, QObject *parent) : QAbstractTableModel(parent), m_source(source)
{
    connect(source, &GridSource::reset, this, &GridModel::resetFromSource);
    connect(source, &GridSource::rowChanged, this, &GridModel::onRowChanged);
    connect(source, &GridSource::rowsInserted, this, &GridModel::onRowsInserted);
    connect(source, &GridSource::rowsRemoved, this, &GridModel::onRowsRemoved);
    connect(source, &GridSource::columnsChanged, this, &GridModel::takeColumnFlags);
    connect(source, &GridSource::sortChanged, this, &GridModel::sortChanged);
    // Read directly without a reset, as no view can be attached to a model still under
    // construction.
    m_columns = source->columns();
    m_rowCount = source->rowCount();
}

int GridModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rowCount;
}

int GridModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

int GridModel::columnIndex(const QString &name) const
{
    for (qsizetype i = 0; i < m_columns.size(); ++i) {
        if (m_columns[i].name == name)
            return int(i);
    }
    return -1;
}

const GridCell *GridModel::cell(int row, int column) const
{
    // The row is checked against the count the views know, not the source's, so rows the source
    // has already added stay out of reach until onRowsInserted() counts them.
    if (!m_source || row < 0 || row >= m_rowCount || column < 0)
        return nullptr;
    const QList<GridCell> *cells = m_source->row(row);
    if (!cells || column >= cells->size())
        return nullptr;
    // Points into the source's own list, so it is for immediate use and not for keeping across a
    // change of the source.
    return &(*cells)[column];
}

std::optional<RowEditState> GridModel::rowState(int row) const
{
    if (!m_source || row < 0 || row >= m_rowCount)
        return std::nullopt;
    return m_source->rowState(row);
}

std::optional<SortDescriptor> GridModel::sortDescriptor() const
{
    return m_source ? m_source->sort() : std::nullopt;
}

QVariant GridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.column() >= m_columns.size())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        if (const GridCell *c = cell(index.row(), index.column()))
            return GridCellText::shown(*c);
        return QString();
    case Qt::EditRole:
        if (const GridCell *c = cell(index.row(), index.column()))
            return GridCellText::edited(*c);
        return QString();
    case Qt::ForegroundRole:
        if (const GridCell *c = cell(index.row(), index.column()); c && c->isNull())
            return kit::toneColor(QGuiApplication::palette(), kit::Tone::Secondary);
        return {};
    case Qt::BackgroundRole:
        if (const auto state = rowState(index.row()))
            return tint(*state);
        return {};
    case Qt::AccessibleDescriptionRole:
        // The painted jump button has no widget of its own to carry its name.
        if (const GridCell *c = cell(index.row(), index.column());
            c && !c->isNull() && m_columns[index.column()].hasForeignKey)
            return GridDelegate::jumpButtonHelp;
        return {};
    case Qt::FontRole:
        return GridFonts::mono();
    default:
        return {};
    }
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Row headers and out-of-range sections take Qt's default, which numbers sections from 1.
    if (orientation != Qt::Horizontal || section < 0 || section >= m_columns.size())
        return QAbstractTableModel::headerData(section, orientation, role);
    const GridColumn &column = m_columns[section];
    switch (role) {
    // Names as the server gives them, for showing; the columns keep them as they are.
    case Qt::DisplayRole:
        return nameForDisplay(column.name);
    case TypedHeaderView::TypeNameRole:
        return nameForDisplay(column.typeName);
    case Qt::ToolTipRole: {
        // Shown as written, never as markup.
        QStringList lines;
        if (!column.typeName.isEmpty())
            lines.append(nameForDisplay(column.typeName));
        if (!column.readOnlyReason.isEmpty())
            lines.append(nameForDisplay(column.readOnlyReason));
        if (lines.isEmpty())
            return {};
        // The conversion escapes the text and keeps its line break; given the bare text, a tooltip
        // would guess whether a name is markup.
        return Qt::convertFromPlainText(lines.join(QLatin1Char('\n')), Qt::WhiteSpaceNoWrap);
    }
    default:
        return {};
    }
}

Qt::ItemFlags GridModel::flags(const QModelIndex &index) const
{
    if (!index.isValid() || index.column() >= m_columns.size())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
    if (m_columns[index.column()].isEditable)
        flags |= Qt::ItemIsEditable;
    return flags;
}

QColor GridModel::tint(RowEditState state)
{
    QColor color;
    switch (state) {
    case RowEditState::Updated:
        color = QColor(255, 149, 0);
        break;
    case RowEditState::Inserted:
        color = QColor(52, 199, 89);
        break;
    case RowEditState::Deleted:
        color = QColor(255, 59, 48);
        break;
    }
    color.setAlphaF(0.16f);
    return color;
}

void GridModel::resetFromSource()
{
    if (!m_source)
        return;
    QList<GridColumn> columns = m_source->columns();
    // Equal lists have equal length and order, which lets the loop below pair columns by position
    // and carry the old type names over.
    const bool sameNames = namesOf(columns) == namesOf(m_columns);
    if (sameNames) {
        // The headers stay as they were made; only the flags are taken.
        for (qsizetype i = 0; i < columns.size(); ++i)
            columns[i].typeName = m_columns[i].typeName;
    }
    // Columns and count change together between the two calls, so no view sees new columns with an
    // old row count.
    beginResetModel();
    m_columns = std::move(columns);
    m_rowCount = m_source->rowCount();
    // Ends the reset before columnsRebuilt() goes out, so its listeners read the new columns and
    // row count.
    endResetModel();
    if (!sameNames)
        Q_EMIT columnsRebuilt();
}

void GridModel::takeColumnFlags()
{
    if (!m_source)
        return;
    const QList<GridColumn> columns = m_source->columns();
    if (namesOf(columns) != namesOf(m_columns))
        return; // the next reset brings them
    // Type names are left alone, as the headers keep theirs. The flags are copied in place because
    // a reset would clear a view's selection.
    for (qsizetype i = 0; i < columns.size(); ++i) {
        m_columns[i].isEditable = columns[i].isEditable;
        m_columns[i].readOnlyReason = columns[i].readOnlyReason;
        m_columns[i].hasForeignKey = columns[i].hasForeignKey;
    }
    // With no rows or no columns the corner indexes would be invalid, so nothing is announced.
    if (m_rowCount > 0 && !m_columns.isEmpty())
        Q_EMIT dataChanged(index(0, 0), index(m_rowCount - 1, int(m_columns.size()) - 1));
}

void GridModel::onRowChanged(int row)
{
    if (row < 0 || row >= m_rowCount || m_columns.isEmpty())
        return;
    Q_EMIT dataChanged(index(row, 0), index(row, int(m_columns.size()) - 1));
}

void GridModel::onRowsInserted(int first, int last)
{
    // Only an append is taken as it comes: with 100 rows held, 100 to 149 gives 150, while a first
    // row of 50 or 120 does not meet the end and leads to a reset.
    if (first != m_rowCount || last < first) {
        resetFromSource(); // not an append: start over rather than mislead the view
        return;
    }
    beginInsertRows({}, first, last);
    // The count follows the range in the signal, not the source's rowCount(), so it matches what
    // beginInsertRows() announced.
    m_rowCount += last - first + 1;
    endInsertRows();
}

void GridModel::onRowsRemoved(int first, int last)
{
    // Unlike an insertion, a removal may lie anywhere inside the held rows: taking 3 to 5 out of
    // 10 leaves 7. A range that reaches past the end does not fit the held count, and the reset
    // reads it anew.
    if (first < 0 || last < first || last >= m_rowCount) {
        resetFromSource();
        return;
    }
    beginRemoveRows({}, first, last);
    m_rowCount -= last - first + 1;
    endRemoveRows();
}

} // namespace pelidor
