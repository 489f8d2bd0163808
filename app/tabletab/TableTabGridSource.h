#pragma once

#include "app/grid/GridSource.h"

#include <QPointer>

namespace pelidor {

class TableTabStore;

// A table tab's page as a grid shows it: the displayed columns (each editable when the table is,
// with a jump button when a foreign key contains it), the display rows with their staged states,
// and the page's sort.
class TableTabGridSource final : public GridSource
{
    Q_OBJECT
public:
    explicit TableTabGridSource(TableTabStore *store, QObject *parent = nullptr);

    QList<GridColumn> columns() const override;
    int rowCount() const override;
    const QList<GridCell> *row(int row) const override;
    std::optional<RowEditState> rowState(int row) const override;
    std::optional<SortDescriptor> sort() const override;

private:
    QPointer<TableTabStore> m_store;
};

} // namespace pelidor
