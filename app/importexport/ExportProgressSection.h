#pragma once

#include "app/base/AppFonts.h"
#include "core/importexport/ExportProgress.h"
#include "core/importexport/MultiTableExportProgress.h"
#include "core/workspace/ExportStore.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QProgressBar;

namespace pelidor {

// The progress bar and caption of a running export: rows written against the table's estimate
// for one table or query, finished tables for many. The last estimate seen is kept, so a report
// without one does not make the bar indeterminate again.
class ExportProgressSection : public QWidget
{
    Q_OBJECT
public:
    // What the section shows for a state of the store.
    struct Display {
        std::optional<qint64> total; // none: an indeterminate bar
        qint64 value = 0;
        QString caption;
        friend bool operator==(const Display &, const Display &) = default;
    };
    static Display display(const ExportProgress &progress, const std::optional<MultiTableExportProgress> &multi,
                           std::optional<qint64> lastKnownTotal);
    // "configuring", "running", "finished" or "failed": the page an export sheet shows.
    static QString phaseName(const ExportStore::Phase &phase);
    // "Exported 12 row(s)." for a finished export.
    static QString finishedText(const ExportStore::Phase &phase);
    // "2/5 tables — public.orders: 1200 rows"
    static QString multiText(const MultiTableExportProgress &progress);

    ExportProgressSection(ExportStore *store, const AppFonts &fonts, QWidget *parent = nullptr);

    QProgressBar *bar() const { return m_bar; }
    QString caption() const;

private:
    void refresh();

    QPointer<ExportStore> m_store;
    std::optional<qint64> m_lastKnownTotal;
    QProgressBar *m_bar = nullptr;
    QLabel *m_caption = nullptr;
};

} // namespace pelidor
