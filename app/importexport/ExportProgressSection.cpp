/*
 * Turns the export store's progress into a bar and a caption. Each progress signal leads to
 * refresh(), which passes the store's state and the remembered estimate to display(), a function
 * without side effects that decides total, value and text. The estimate is remembered before that
 * refresh and forgotten when a phase change finds the store running. The phase and outcome texts
 * are static, so a sheet can use them without a section.
 */
#include "app/importexport/ExportProgressSection.h"

#include "app/importexport/SheetParts.h"
#include "app/kit/LayoutBuilder.h"
#include "app/kit/TextTone.h"
#include "core/util/NameForDisplay.h"
#include "core/workspace/ExportStore.h"

#include <QLabel>
#include <QProgressBar>

#include <algorithm>

namespace pelidor {

ExportProgressSection::Display ExportProgressSection::display(const ExportProgress &progress,
                                                              const std::optional<MultiTableExportProgress> &multi,
                                                              std::optional<qint64> lastKnownTotal)
{
    // A list of tables is measured in finished tables, and row estimates play no part. The total
    // is at least 1, so an empty list gives 0 of 1.
    if (multi)
        return {std::max<qint64>(multi->totalTables, 1), multi->finishedTables, multiText(*multi)};
    // A present estimate wins even when it is 0: with 0 reported and 500 remembered, the total is
    // left empty.
    const std::optional<qint64> total = progress.estimatedTotal ? progress.estimatedTotal : lastKnownTotal;
    Display result;
    result.caption = QString::number(progress.rowsWritten) + QStringLiteral(" rows written");
    if (total && *total > 0) {
        result.total = total;
        // An estimate can be too low: 1200 rows against 1000 hold the bar at 1000 while the
        // caption still says 1200.
        result.value = std::min(progress.rowsWritten, *total);
    }
    return result;
}

QString ExportProgressSection::phaseName(const ExportStore::Phase &phase)
{
    switch (phase.kind()) {
    case ExportStore::Phase::Kind::Configuring:
        return QStringLiteral("configuring");
    case ExportStore::Phase::Kind::Running:
        return QStringLiteral("running");
    case ExportStore::Phase::Kind::Finished:
        return QStringLiteral("finished");
    case ExportStore::Phase::Kind::Failed:
        break;
    }
    return QStringLiteral("failed");
}

QString ExportProgressSection::finishedText(const ExportStore::Phase &phase)
{
    return QStringLiteral("Exported ") + QString::number(phase.rows()) + QStringLiteral(" row(s).");
}

QString ExportProgressSection::multiText(const MultiTableExportProgress &progress)
{
    QString text = QString::number(progress.finishedTables) + QLatin1Char('/') + QString::number(progress.totalTables)
                   + QStringLiteral(" tables");
    if (progress.currentTable)
        text += QStringLiteral(" \u2014 ") + nameForDisplay(progress.currentTable->displayName()) + QStringLiteral(": ")
                + QString::number(progress.rowsWrittenInCurrentTable) + QStringLiteral(" rows");
    return text;
}

ExportProgressSection::ExportProgressSection(ExportStore *store, const AppFonts &fonts, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
{
    m_bar = SheetParts::progressBar(QStringLiteral("Export progress"));
    m_caption = kit::secondaryLabel(QString(), fonts.secondary);
    m_caption->setWordWrap(true);
    kit::Column{m_bar, m_caption}.spacing(kit::Space::pt6).attachTo(this);
    connect(store, &ExportStore::progressChanged, this, [this] {
        if (m_store && m_store->progress().estimatedTotal)
            m_lastKnownTotal = m_store->progress().estimatedTotal;
        refresh();
    });
    connect(store, &ExportStore::multiProgressChanged, this, &ExportProgressSection::refresh);
    // A new run starts without the estimate of the last one.
    connect(store, &ExportStore::phaseChanged, this, [this] {
        // Other phases leave the estimate in place. The bar itself is redrawn by the next progress
        // signal.
        if (m_store && m_store->isRunning())
            m_lastKnownTotal.reset();
    });
    refresh();
}

QString ExportProgressSection::caption() const
{
    return m_caption->text();
}

void ExportProgressSection::refresh()
{
    // With the store gone, the last state shown stays.
    if (!m_store)
        return;
    const Display shown = display(m_store->progress(), m_store->multiProgress(), m_lastKnownTotal);
    m_caption->setText(shown.caption);
    SheetParts::setProgress(m_bar, shown.total, shown.value);
}

} // namespace pelidor
