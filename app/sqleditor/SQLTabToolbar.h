#pragma once

#include "core/util/Instant.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

class QLabel;
class QPushButton;
class QToolButton;

namespace pelidor {

namespace kit {
class BusyIndicator;
class ColorDot;
} // namespace kit

class SQLEditorStore;

// The row above a SQL tab's editor: Run current, Run all and Save; while a run is under way
// Cancel, a spinner and the time it has taken; while a transaction is open its state with Commit
// and Rollback, and "Transaction lost" while one that went with its session is not yet seen; then the bound file (with a bullet while it has unsaved changes), the bound
// definition, the database and Beautify. Everything shown follows the store's signals; the
// elapsed time alone is redrawn on a timer, which runs only during a run. The buttons run the
// window's commands (and are enabled as those are), so they act on the window's active tab: this
// one, while it shows.
class SQLTabToolbar final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int rowHeight = 34;
    static constexpr std::chrono::milliseconds elapsedTick{250};

    explicit SQLTabToolbar(SQLEditorStore *store, QWidget *parent = nullptr);

    // "m:ss.t" from one instant to the other: minutes, then the seconds zero-filled with one
    // decimal. The time is rounded to tenths first, so the seconds never read 60; a negative
    // time counts as 0.
    static QString elapsedText(Instant from, Instant to);

    QToolButton *runCurrentButton() const { return m_runCurrent; }
    QToolButton *runAllButton() const { return m_runAll; }
    QToolButton *saveButton() const { return m_save; }
    QToolButton *cancelButton() const { return m_cancel; }
    QToolButton *beautifyButton() const { return m_beautify; }
    QWidget *runGroup() const { return m_runGroup; }
    QLabel *elapsedLabel() const { return m_elapsed; }
    QWidget *transactionGroup() const { return m_transactionGroup; }
    QLabel *transactionLabel() const { return m_transactionLabel; }
    QPushButton *commitButton() const { return m_commit; }
    QPushButton *rollbackButton() const { return m_rollback; }
    QLabel *fileLabel() const { return m_file; }
    QWidget *definitionLabel() const { return m_definition; }
    QLabel *databaseLabel() const { return m_database; }
    bool isElapsedTimerRunning() const { return m_tick.isActive(); }

private:
    void refreshRun();
    void refreshTransaction();
    void refreshBinding();
    void refreshElapsed();

    QPointer<SQLEditorStore> m_store;
    QToolButton *m_runCurrent;
    QToolButton *m_runAll;
    QToolButton *m_save;
    QWidget *m_runGroup;
    QToolButton *m_cancel;
    kit::BusyIndicator *m_spinner;
    QLabel *m_elapsed;
    QWidget *m_transactionGroup;
    kit::ColorDot *m_transactionDot;
    QLabel *m_transactionLabel;
    QPushButton *m_commit;
    QPushButton *m_rollback;
    QLabel *m_file;
    QWidget *m_definition;
    QLabel *m_definitionName;
    QLabel *m_database;
    QToolButton *m_beautify;
    QTimer m_tick;
    Instant m_shownStart;
};

} // namespace pelidor
