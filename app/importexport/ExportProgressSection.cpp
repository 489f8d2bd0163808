#include "app/importexport/ExportProgressSection.h"

#include "app/importexport/SheetParts.h"
#include "core/workspace/ExportStore.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace pelidor {

ExportProgressSection::Display ExportProgressSection::display(const ExportProgress &progress,
                                                              const std::optional<MultiTableExportProgress> &multi,
                                                              std::optional<qint64> lastKnownTotal)
{
    if (multi)
        return {std::max<qint64>(multi->totalTables, 1), multi->finishedTables, multiText(*multi)};
    const std::optional<qint64> total = progress.estimatedTotal ? progress.estimatedTotal : lastKnownTotal;
    Display result;
    result.caption = QString::number(progress.rowsWritten) + QStringLiteral(" rows written");
    if (total && *total > 0) {
        result.total = total;
        result.value = std::min(progress.rowsWritten, *total);
    }
    return result;
}

QString ExportProgressSection::multiText(const MultiTableExportProgress &progress)
{
    QString text = QString::number(progress.finishedTables) + QLatin1Char('/') + QString::number(progress.totalTables)
                   + QStringLiteral(" tables");
    if (progress.currentTable)
        text += QStringLiteral(" \u2014 ") + progress.currentTable->displayName() + QStringLiteral(": ")
                + QString::number(progress.rowsWrittenInCurrentTable) + QStringLiteral(" rows");
    return text;
}

ExportProgressSection::ExportProgressSection(ExportStore *store, const AppFonts &fonts, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    m_bar = new QProgressBar(this);
    m_bar->setTextVisible(false);
    m_bar->setAccessibleName(QStringLiteral("Export progress"));
    m_caption = SheetParts::secondaryLabel(QString(), fonts, this);
    layout->addWidget(m_bar);
    layout->addWidget(m_caption);
    connect(store, &ExportStore::progressChanged, this, [this] {
        if (m_store && m_store->progress().estimatedTotal)
            m_lastKnownTotal = m_store->progress().estimatedTotal;
        refresh();
    });
    connect(store, &ExportStore::multiProgressChanged, this, &ExportProgressSection::refresh);
    // A new run starts without the estimate of the last one.
    connect(store, &ExportStore::phaseChanged, this, [this] {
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
    if (!m_store)
        return;
    const Display shown = display(m_store->progress(), m_store->multiProgress(), m_lastKnownTotal);
    m_caption->setText(shown.caption);
    if (!shown.total) {
        m_bar->setRange(0, 0);
        return;
    }
    // QProgressBar counts in int: scale large row counts down to fit.
    const qint64 scale = std::max<qint64>(1, *shown.total / std::numeric_limits<int>::max() + 1);
    m_bar->setRange(0, int(*shown.total / scale));
    m_bar->setValue(int(shown.value / scale));
}

} // namespace pelidor
