#include "app/tabletab/CellInspectorView.h"

#include "core/models/DBError.h"
#include "core/models/ErrorDescription.h"
#include "core/util/CancellationError.h"
#include "core/workspace/TableTabStore.h"

#include <QLabel>
#include <QVBoxLayout>

namespace pelidor {

namespace {

// The store's answer when no row matches the cell's key or position any more.
bool isRowGone(const std::exception_ptr &error)
{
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
    load(QPointer(this), QPointer(store), rowIndex, column, m_stop.get_token());
}

CellInspectorView::~CellInspectorView()
{
    m_stop.request_stop();
}

QWidget *CellInspectorView::forDisplayRow(TableTabStore *store, int rowIndex, const QString &column, AppSeams seams)
{
    if (rowIndex < store->pageRowCount())
        return new CellInspectorView(store, rowIndex, column, std::move(seams));
    auto *note = new QWidget;
    auto *label = new QLabel(stagedRowText);
    label->setTextFormat(Qt::PlainText);
    auto *layout = new QVBoxLayout(note);
    layout->addWidget(label, 0, Qt::AlignCenter);
    return note;
}

QCoro::Task<> CellInspectorView::load(QPointer<CellInspectorView> self, QPointer<TableTabStore> store, int rowIndex,
                                      QString column, std::stop_token token)
{
    const std::optional<GridCell> cell = store ? store->cell(rowIndex, column) : std::nullopt;
    if (!cell) {
        self->showFailed(staleCellText);
        co_return;
    }
    if (!cell->isTruncated) {
        self->showValue(cell->value);
        co_return;
    }
    std::exception_ptr error;
    try {
        DBValue value = co_await store->fetchFullCellValue(rowIndex, column, token);
        if (self)
            self->showValue(std::move(value));
        co_return;
    } catch (...) {
        error = std::current_exception();
    }
    if (!self || isCancellation(error))
        co_return;
    self->showFailed(isRowGone(error) ? staleCellText : errorDescription(error));
}

} // namespace pelidor
