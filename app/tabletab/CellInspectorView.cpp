/*
 * Fills an inspector panel with one cell's value by one of three paths, chosen in load() during
 * construction. A missing cell shows the stale text, a whole value shows at once, and a truncated
 * one is fetched asynchronously under a stop token. forDisplayRow() decides beforehand whether a
 * row gets an inspector at all.
 */
#include "app/tabletab/CellInspectorView.h"

#include "app/base/WhenDone.h"
#include "app/kit/LayoutBuilder.h"
#include "core/models/DBError.h"
#include "core/models/ErrorDescription.h"
#include "core/util/CancellationError.h"
#include "core/workspace/TableTabStore.h"

#include <QLabel>

namespace pelidor {

namespace {

// The store's answer when no row matches the cell's key or position any more.
bool isRowGone(const std::exception_ptr &error)
{
    // An exception_ptr can only be examined by rethrowing it. The match is on the exact message,
    // so any other wording is shown as an ordinary error.
    try {
        std::rethrow_exception(error);
    } catch (const DBError &e) {
        return e.message() == QLatin1String("row no longer exists");
    } catch (...) {
        return false;
    }
}

} // namespace

const QString CellInspectorView::staleCellText = QStringLiteral("The cell is no longer on this page.");
const QString CellInspectorView::stagedRowText = QStringLiteral("Staged row — not on the server yet.");

CellInspectorView::CellInspectorView(TableTabStore *store, int rowIndex, const QString &column, AppSeams seams,
                                     QWidget *parent)
    : InspectorPanel(column, std::move(seams), parent)
{
    load(store, rowIndex, column);
}

CellInspectorView::~CellInspectorView()
{
    // Destroying a stop_source does not request a stop, so it is done explicitly.
    m_stop.request_stop();
}

QWidget *CellInspectorView::forDisplayRow(TableTabStore *store, int rowIndex, const QString &column, AppSeams seams)
{
    // Staged inserts come after the page's rows: with 100 page rows, 99 gets an inspector and 100
    // the note.
    if (rowIndex < store->pageRowCount())
        return new CellInspectorView(store, rowIndex, column, std::move(seams));
    auto *label = new QLabel(stagedRowText);
    label->setTextFormat(Qt::PlainText);
    return kit::Column{kit::align(Qt::AlignCenter, label)}.margins(kit::Space::pt16).emerge();
}

void CellInspectorView::load(TableTabStore *store, int rowIndex, const QString &column)
{
    const std::optional<GridCell> cell = store ? store->cell(rowIndex, column) : std::nullopt;
    if (!cell) {
        showFailed(staleCellText);
        return;
    }
    if (!cell->isTruncated) {
        showValue(cell->value);
        return;
    }
    // Closing the inspector stops the query through the token.
    whenDone(
        this, store->fetchFullCellValue(rowIndex, column, m_stop.get_token()),
        [](CellInspectorView &view, DBValue value) { view.showValue(std::move(value)); },
        [](CellInspectorView &view, std::exception_ptr error) {
            // A cancelled fetch is no failure and leaves the panel as it is.
            if (!isCancellation(error))
                view.showFailed(isRowGone(error) ? staleCellText : errorDescription(error));
        });
}

} // namespace pelidor
