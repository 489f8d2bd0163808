#pragma once

#include "app/grid/InspectorPanel.h"

#include <QPointer>

#include <stop_token>

class QLabel;

namespace pelidor {

class SQLEditorStore;

// The inspector of one cell of a SQL tab's result set: the value as fetched (never a staged
// edit). A cell the grid holds whole shows at once; a cut one is fetched again whole when the
// set's statement can be read again (wrapped, and changing nothing when run), and otherwise shows
// its preview with a note saying why. A cell whose result set, column or row is gone (a new run)
// shows that it is no longer available.
class ResultCellInspectorView final : public InspectorPanel
{
    Q_OBJECT
public:
    static const QString unavailableText;
    static const QString truncatedNote;
    static const QString notRunAgainNote;

    // Starts loading at once.
    ResultCellInspectorView(SQLEditorStore *store, qint64 resultID, int rowIndex, const QString &column, AppSeams seams,
                            QWidget *parent = nullptr);
    ~ResultCellInspectorView() override;

    // The remark under the value; empty without one.
    QString note() const;

private:
    void load(SQLEditorStore *store, qint64 resultID, int rowIndex, const QString &column);

    QLabel *m_note;
    std::stop_source m_stop;
};

} // namespace pelidor
