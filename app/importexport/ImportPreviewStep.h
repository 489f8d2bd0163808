#pragma once

#include "app/base/AppFonts.h"
#include "core/importexport/ImportProgress.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QProgressBar;
class QTableView;

namespace pelidor {

class ImportPreviewModel;
class ImportStore;

// The wizard's last step: the preview of the first parsed rows while configuring (after a
// cancelled run, with the notice that it was), the failure above it after a failed run, the
// progress while running, the outcome when finished.
class ImportPreviewStep : public QWidget
{
    Q_OBJECT
public:
    ImportPreviewStep(ImportStore *store, const AppFonts &fonts, QWidget *parent = nullptr);

    // The bar's value and total for a run's progress; none: indeterminate.
    struct Bar {
        qint64 value = 0;
        qint64 total = 0;
        friend bool operator==(const Bar &, const Bar &) = default;
    };
    static std::optional<Bar> bar(const ImportProgress &progress);

    // Re-reads the phase and the preview from the store.
    void refresh();
    void refreshProgress();

    QTableView *table() const { return m_table; }
    ImportPreviewModel *model() const { return m_model; }
    QProgressBar *progressBar() const { return m_bar; }
    QString progressText() const;

private:
    QPointer<ImportStore> m_store;
    QLabel *m_intro = nullptr;
    QWidget *m_failure = nullptr;
    QLabel *m_failureText = nullptr;
    QWidget *m_progress = nullptr;
    QProgressBar *m_bar = nullptr;
    QLabel *m_rows = nullptr;
    QWidget *m_finished = nullptr;
    QLabel *m_finishedText = nullptr;
    QWidget *m_cancelled = nullptr;
    QLabel *m_cancelledText = nullptr;
    ImportPreviewModel *m_model = nullptr;
    QTableView *m_table = nullptr;
};

} // namespace pelidor
