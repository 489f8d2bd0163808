#pragma once

#include <QAbstractTableModel>
#include <QPointer>

namespace pelidor {

class ImportStore;

// The columns of the table an import creates, one row per CSV column: its name, its type (free
// text) and whether it belongs to the primary key, all editable. An edit goes to the store's
// entries of that row's CSV column, wherever they stand in the list.
class NewTableColumnsModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column { NameColumn, TypeColumn, PrimaryKeyColumn, ColumnCount };

    explicit NewTableColumnsModel(ImportStore *store, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;

private:
    QPointer<ImportStore> m_store;
};

} // namespace pelidor
