#pragma once

#include "app/grid/InspectorPanel.h"

#include <stop_token>

namespace pelidor {

class TableTabStore;

// The inspector of one cell of a table tab's page: the value as the server holds it (never a
// staged edit), taken from the page when the grid holds it whole and read again from the
// database when the grid cut it. Closing the inspector cancels that query.
class CellInspectorView final : public InspectorPanel
{
    Q_OBJECT
public:
    using Mode = CellInspectorMode;

    static const QString staleCellText;
    static const QString stagedRowText;

    // Starts loading at once.
    CellInspectorView(TableTabStore *store, int rowIndex, const QString &column, AppSeams seams,
                      QWidget *parent = nullptr);
    ~CellInspectorView() override;

    // What a table tab's grid shows in its inspector popup for a display row: this inspector for
    // a row of the page, a short note for a staged insert, which the server does not have yet.
    static QWidget *forDisplayRow(TableTabStore *store, int rowIndex, const QString &column, AppSeams seams);

private:
    void load(TableTabStore *store, int rowIndex, const QString &column);

    std::stop_source m_stop;
};

} // namespace pelidor
