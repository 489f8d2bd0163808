#pragma once

#include "app/backup/ToolRunSheet.h"
#include "core/workspace/ProductionConfirmation.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace pelidor {

class RestoreStore;

// The sheet that restores a dump into a database with pg_restore or psql: the file or folder and
// what it holds (or why it is refused), the options, the exact command for review, a question
// first on production, the live log and the outcome, all read from its store.
class RestoreSheet final : public ToolRunSheet
{
    Q_OBJECT
public:
    // `connectionTag` is read each time a run is about to start, so a connection re-tagged while
    // the sheet is open is asked about as it is tagged then (none: the connection is gone).
    RestoreSheet(RestoreStore *store, const QString &connectionName, ProductionConfirmation::TagReader connectionTag,
                 std::function<void()> onClose, const AppFonts &fonts, AppSeams seams, QWidget *parent = nullptr);

protected:
    QString preparingText() const override;
    QString finishedText() const override;
    QString reviewNote() const override;
    QCoro::Task<bool> confirmRun() override;
    void refreshForm() override;
    void runStore() override;

private:
    QWidget *makeConfigurePage();
    void chooseDump();

    QPointer<RestoreStore> m_store;
    const ProductionConfirmation::TagReader m_connectionTag;
    QLabel *m_fileName = nullptr;
    QWidget *m_formatRow = nullptr;
    QLabel *m_formatText = nullptr;
    // What the chosen dump holds when neither program restores it.
    QWidget *m_refusedRow = nullptr;
    QLabel *m_refusedText = nullptr;
    QCheckBox *m_stopOnError = nullptr;
    QCheckBox *m_singleTransaction = nullptr;
    QCheckBox *m_clean = nullptr;
    QCheckBox *m_noOwner = nullptr;
    QLineEdit *m_customFlags = nullptr;
    QPushButton *m_continue = nullptr;
};

} // namespace pelidor
