/*
 * Presents the import store's column mappings as an editable table of two columns and keeps no
 * copy of them: the row count and the cell contents are read from the store on request. An edit
 * travels from setData() into the store, and views hear of it on the way back, when the store's
 * mappingChanged is turned into dataChanged. A replaced mapping list or another target table
 * resets the whole model. The store is held weakly, so once it is gone the table reads as empty.
 */
#include "app/importexport/ColumnMappingModel.h"

#include "app/base/SystemSymbol.h"
#include "app/kit/TextTone.h"
#include "core/util/NameForDisplay.h"
#include "core/workspace/ImportStore.h"

#include <QGuiApplication>

namespace pelidor {

QString ColumnMappingModel::skipText()
{
    return QStringLiteral("Skip");
}

ColumnMappingModel::ColumnMappingModel(ImportStore *store, QObject *parent)
    : QAbstractTableModel(parent)
    , m_store(store)
{
    // The pair encloses no work because the rows live in the store; the reset only makes views
    // drop their indexes and read everything again.
    const auto reset = [this] {
        beginResetModel();
        endResetModel();
    };
    connect(store, &ImportStore::mappingsReplaced, this, reset);
    // The choices of every row follow the chosen table's description.
    connect(store, &ImportStore::targetChanged, this, reset);
    connect(store, &ImportStore::mappingChanged, this, [this](qsizetype row) {
        if (row >= 0 && row < rowCount())
            Q_EMIT dataChanged(index(int(row), 0), index(int(row), ColumnCount - 1));
    });
}

QStringList ColumnMappingModel::targetColumnNames() const
{
    QStringList names;
    if (m_store && m_store->targetInfo()) {
        for (const ColumnInfo &column : m_store->targetInfo()->columns)
            names.append(column.name);
    }
    return names;
}

int ColumnMappingModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() || !m_store ? 0 : int(m_store->mappings().size());
}

int ColumnMappingModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ColumnMappingModel::data(const QModelIndex &index, int role) const
{
    // checkIndex() also rejects rows beyond the current rowCount(), which keeps the at() below in
    // range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid) || !m_store)
        return {};
    const ImportColumnMapping &mapping = m_store->mappings().at(index.row());
    if (index.column() == HeaderColumn)
        return role == Qt::DisplayRole ? QVariant(nameForDisplay(mapping.header)) : QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return mapping.targetColumn ? nameForDisplay(*mapping.targetColumn) : skipText();
    case Qt::EditRole:
        return mapping.targetColumn.value_or(QString());
    case Qt::DecorationRole:
        return systemSymbol("arrow.right", kit::toneColor(QGuiApplication::palette(), kit::Tone::Secondary));
    }
    return {};
}

QVariant ColumnMappingModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    return section == HeaderColumn ? QStringLiteral("CSV column") : QStringLiteral("Table column");
}

Qt::ItemFlags ColumnMappingModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    const Qt::ItemFlags base = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    return index.column() == TargetColumn ? base | Qt::ItemIsEditable : base;
}

bool ColumnMappingModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid) || !m_store || index.column() != TargetColumn
        || role != Qt::EditRole)
        return false;
    const QString text = value.toString();
    const std::optional<QString> target = text.isEmpty() ? std::nullopt : std::optional<QString>(text);
    // Rows stand for CSV columns: every entry of this one changes, wherever it is in the list.
    const qsizetype csvIndex = m_store->mappings().at(index.row()).csvIndex;
    // The loop walks its own copy, so its bound and the csvIndex values hold while the store
    // changes its list. With csvIndex values 0, 1, 0, an edit of row 0 sets entries 0 and 2.
    const QList<ImportColumnMapping> mappings = m_store->mappings();
    for (qsizetype i = 0; i < mappings.size(); ++i) {
        if (mappings.at(i).csvIndex == csvIndex)
            m_store->setMappingTarget(i, target);
    }
    return true;
}

} // namespace pelidor
