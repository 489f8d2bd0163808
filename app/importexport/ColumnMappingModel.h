#pragma once

#include <QAbstractTableModel>
#include <QPointer>
#include <QStringList>

namespace pelidor {

class ImportStore;

// The mapping of the file's columns onto the chosen table's columns, one row per CSV column: its
// header and the table column that receives it ("Skip" for none). An edit goes to the store's
// entries of that row's CSV column, wherever they stand in the list.
class ColumnMappingModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { HeaderColumn, TargetColumn, ColumnCount };
    // The text of "no target column".
    static QString skipText();

    explicit ColumnMappingModel(ImportStore *store, QObject *parent = nullptr);

    // The chosen table's column names in its order; empty until its description is loaded.
    QStringList targetColumnNames() const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    // The target column's edit value is its name, or an empty text for "Skip".
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // An empty text maps to no column (a table column never has an empty name).
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;

private:
    QPointer<ImportStore> m_store;
};

} // namespace pelidor
