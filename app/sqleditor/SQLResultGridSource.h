#pragma once

#include "app/grid/GridSource.h"
#include "core/workspace/SQLEditorStore.h"

#include <QPointer>

#include <optional>

namespace pelidor {

// The result set a SQL tab's results panel shows, as its grid reads it: the set's columns (each
// editable when the set is editable and the column comes from its table), the rows with staged
// values laid over them and their staged states, and no sort. Follows the selected result set.
class SQLResultGridSource final : public GridSource
{
    Q_OBJECT
public:
    explicit SQLResultGridSource(SQLEditorStore *store, QObject *parent = nullptr);

    // The set shown; none while no set is selected.
    const std::optional<qint64> &resultID() const { return m_resultID; }

    QList<GridColumn> columns() const override;
    int rowCount() const override;
    const QList<GridCell> *row(int row) const override;
    std::optional<RowEditState> rowState(int row) const override;
    std::optional<SortDescriptor> sort() const override { return std::nullopt; }

    // The columns of a result set as its grid shows them.
    static QList<GridColumn> gridColumns(const SQLResultSet &result);

private:
    // Takes the selected set's display anew and announces a new page.
    void reload();
    void rowsAppended(qint64 resultID, int first, int last);
    void rowChangedInStore(qint64 resultID, int row);
    void resultChangedInStore(qint64 resultID);

    QPointer<SQLEditorStore> m_store;
    std::optional<qint64> m_resultID;
    SQLEditorStore::ResultDisplay m_display;
};

} // namespace pelidor
