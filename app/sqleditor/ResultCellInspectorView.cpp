/*
 * Finds one cell among the store's result sets by set id, row index and column name, then shows
 * its value at once, shows the cut preview with a note, or asks the store for the full value and
 * shows that when it arrives. The lookup runs once, from the constructor, so later changes in the
 * store are not followed. The stop source ties a running read to the life of the panel.
 */
#include "app/sqleditor/ResultCellInspectorView.h"

#include "app/base/AppFonts.h"
#include "app/base/WhenDone.h"
#include "app/kit/TextTone.h"
#include "core/models/ErrorDescription.h"
#include "core/util/CancellationError.h"
#include "core/workspace/SQLEditorStore.h"

#include <QLabel>
#include <QVBoxLayout>

namespace pelidor {

const QString ResultCellInspectorView::unavailableText = QStringLiteral("The cell is no longer available.");
const QString ResultCellInspectorView::truncatedNote = QStringLiteral(
    "Preview truncated to the in-grid cap \u2014 full values need a plain SELECT/VALUES/TABLE "
    "statement to re-fetch.");
const QString ResultCellInspectorView::notRunAgainNote = QStringLiteral(
    "Preview truncated to the in-grid cap \u2014 the statement may change data when run, so it is not run again "
    "to fetch the full value.");

ResultCellInspectorView::ResultCellInspectorView(SQLEditorStore *store, qint64 resultID, int rowIndex,
                                                 const QString &column, AppSeams seams, QWidget *parent)
    : InspectorPanel(column, std::move(seams), parent)
    , m_note(kit::secondaryLabel(QString(), AppFonts::defaultFonts().secondary, this))
{
    m_note->setWordWrap(true);
    m_note->hide();
    // The note goes below what the base panel has already laid out. With no box layout there it
    // would stay a child outside any layout.
    if (auto *box = qobject_cast<QVBoxLayout *>(layout()))
        box->addWidget(m_note);
    // Comes last because load() may fill and show the note, which has to exist and be in place by
    // then.
    load(store, resultID, rowIndex, column);
}

ResultCellInspectorView::~ResultCellInspectorView()
{
    // Destroying a std::stop_source does not request a stop, so without this call the read would
    // run on.
    m_stop.request_stop();
}

QString ResultCellInspectorView::note() const
{
    return m_note->text();
}

void ResultCellInspectorView::load(SQLEditorStore *store, qint64 resultID, int rowIndex, const QString &column)
{
    // The cell as fetched: staged edits live beside the rows, never in them.
    const SQLResultSet *result = nullptr;
    if (store) {
        for (const SQLResultSet &set : store->results()) {
            if (set.id == resultID)
                result = &set;
        }
    }
    qsizetype columnIndex = -1;
    if (result) {
        // The first column of that name wins: with columns id, name, id a request for “id” gives
        // index 0.
        for (qsizetype i = 0; i < result->columns.size() && columnIndex < 0; ++i) {
            if (result->columns[i].name == column)
                columnIndex = i;
        }
    }
    // The tests run from left to right, so a row is indexed only once it is known to exist. Its
    // own length is tested too, apart from the number of columns.
    if (!result || columnIndex < 0 || rowIndex < 0 || rowIndex >= result->rows.size()
        || columnIndex >= result->rows[rowIndex].size()) {
        showFailed(unavailableText);
        return;
    }
    const GridCell cell = result->rows[rowIndex][columnIndex];
    if (!cell.isTruncated) {
        showValue(cell.value);
        return;
    }
    if (!result->canBeReadAgain()) {
        // Only a cut cell gets here. A wrappable statement is refused because it may change data,
        // any other because of its form, and the note follows that.
        m_note->setText(result->isWrappable ? notRunAgainNote : truncatedNote);
        m_note->show();
        showValue(cell.value);
        return;
    }
    // Closing the inspector stops the read through the token; inside an open transaction the
    // store's savepoint keeps the block as it was.
    whenDone(
        this, store->fetchFullCellValue(resultID, rowIndex, columnIndex, m_stop.get_token()),
        [](ResultCellInspectorView &view, DBValue value) { view.showValue(std::move(value)); },
        [](ResultCellInspectorView &view, std::exception_ptr error) {
            // A cancelled read is not a failure to report; other errors are shown as text.
            if (!isCancellation(error))
                view.showFailed(errorDescription(error));
        });
}

} // namespace pelidor
