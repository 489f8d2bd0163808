/*
 * Stacks the widgets for all phases of an import in one column and shows those that fit the
 * store's current phase. refresh() reads the phase, sets texts and visibility, and reloads the
 * preview model when the table is shown. refreshProgress() is the lighter path, connected directly
 * to the store's progressChanged, and touches just the bar and the row counter. A change of phase
 * is not observed here, so the owner has to call refresh() for it.
 */
#include "app/importexport/ImportPreviewStep.h"

#include "app/importexport/ImportPreviewModel.h"
#include "app/importexport/SheetParts.h"
#include "app/kit/LayoutBuilder.h"
#include "app/kit/PlainLabel.h"
#include "app/kit/RowHeight.h"
#include "app/kit/SymbolLabel.h"
#include "app/kit/TextTone.h"
#include "core/util/LongText.h"
#include "core/workspace/ImportStore.h"

#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QTableView>

#include <algorithm>

namespace pelidor {

using namespace kit;

ImportPreviewStep::ImportPreviewStep(ImportStore *store, const AppFonts &fonts, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
{
    m_intro = secondaryLabel(QStringLiteral("Preview \u2014 first ") + QString::number(ImportStore::previewRowLimit)
                                 + QStringLiteral(" parsed rows:"),
                             fonts.secondary);
    m_intro->setWordWrap(true);
    const SheetParts::Notice failure = SheetParts::failureNotice(fonts);
    m_failure = failure.row;
    m_failureText = failure.text;

    m_bar = SheetParts::progressBar(QStringLiteral("Import progress"));
    m_rows = secondaryLabel(QString(), fonts.secondary);
    m_rows->setWordWrap(true);
    m_progress = Column{m_bar, m_rows}.spacing(Space::pt6).emerge(this);

    const SheetParts::Notice finished = SheetParts::finishedNotice(fonts);
    m_finished = finished.row;
    m_finishedText = finished.text;
    m_finishedText->setWordWrap(true);
    m_cancelledText = plainLabel(QString(), fonts.ui);
    m_cancelledText->setWordWrap(true);
    m_cancelled = withSymbol("xmark.circle", m_cancelledText);

    m_model = new ImportPreviewModel(store, fonts, this);
    m_table = new QTableView;
    m_table->setModel(m_model);
    m_table->verticalHeader()->hide();
    // Rows as high as the data grid's, for the same mono text.
    m_table->verticalHeader()->setMinimumSectionSize(1);
    // The minimum is lowered first because the header would otherwise raise a smaller default
    // height to its own minimum.
    m_table->verticalHeader()->setDefaultSectionSize(rowHeight(RowKind::Grid, fonts.mono));
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setWordWrap(false);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Columns grow with their contents and lines do not wrap, so the model's limit on cell length
    // is what keeps one long field from making a column extremely wide.
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_table->setAccessibleName(QStringLiteral("Preview"));
    // The table takes the room there is; without it the rest stays at the top.
    Column{m_cancelled, m_intro, m_failure, m_progress, m_finished, grow(m_table), Stretch{0}}.attachTo(this);
    connect(store, &ImportStore::progressChanged, this, &ImportPreviewStep::refreshProgress);
    refresh();
}

std::optional<ImportPreviewStep::Bar> ImportPreviewStep::bar(const ImportProgress &progress)
{
    // An unknown total and a total of zero both give no bar value, since neither allows a fraction
    // to be shown.
    if (!progress.totalBytes || *progress.totalBytes < 1)
        return std::nullopt;
    // The value is capped at the total: 1200 bytes read of 1000 gives 1000 of 1000, a full bar
    // rather than a value out of range.
    return Bar{std::min(progress.bytesRead, *progress.totalBytes), *progress.totalBytes};
}

void ImportPreviewStep::refresh()
{
    if (!m_store)
        return;
    const ImportStore::Phase &phase = m_store->phase();
    const ImportStore::Phase::Kind kind = phase.kind();
    m_intro->setVisible(kind == ImportStore::Phase::Kind::Configuring);
    // Texts are set whether or not their row is visible, so a message from an earlier phase does
    // not linger in a row that is shown again later.
    m_failureText->setText(shownText(phase.message()));
    m_failure->setVisible(kind == ImportStore::Phase::Kind::Failed);
    m_progress->setVisible(kind == ImportStore::Phase::Kind::Running);
    m_finishedText->setText(shownText(m_store->finishedText()));
    m_finished->setVisible(kind == ImportStore::Phase::Kind::Finished);
    const std::optional<QString> &cancelled = m_store->cancelNotice();
    m_cancelledText->setText(cancelled.value_or(QString()));
    // The notice needs both conditions: once a new run starts the phase is Running and the row
    // disappears, even if the store still holds the notice.
    m_cancelled->setVisible(kind == ImportStore::Phase::Kind::Configuring && cancelled);
    // A failed run keeps the table below its message. While running or finished the table is
    // hidden and the model is left as it was, which spares copying the preview.
    const bool showsTable = kind == ImportStore::Phase::Kind::Configuring || kind == ImportStore::Phase::Kind::Failed;
    m_table->setVisible(showsTable);
    if (showsTable)
        m_model->reload();
    // The counter and bar are read again here too, so entering a phase shows current numbers
    // without waiting for the next progressChanged.
    refreshProgress();
}

void ImportPreviewStep::refreshProgress()
{
    if (!m_store)
        return;
    const ImportProgress &progress = m_store->progress();
    m_rows->setText(progress.counterText());
    const std::optional<Bar> shown = bar(progress);
    // With no bar value the total is passed as nullopt, and the 0 beside it is just a filler.
    SheetParts::setProgress(m_bar, shown ? std::optional(shown->total) : std::nullopt, shown ? shown->value : 0);
}

QString ImportPreviewStep::progressText() const
{
    return m_rows->text();
}

} // namespace pelidor
