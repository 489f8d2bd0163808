#pragma once

#include "app/backup/ToolRunSheet.h"

#include <QList>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QScrollArea;

namespace pelidor {

class BackupStore;

// The sheet that backs a database up with pg_dump: what to back up and how, a save panel for the
// file, the exact command for review, the live log and the outcome, all read from its store.
class BackupSheet final : public ToolRunSheet
{
    Q_OBJECT
public:
    // `onClose` ends the sheet (the host tears the store down and drops it).
    BackupSheet(BackupStore *store, const QString &connectionName, std::function<void()> onClose, const AppFonts &fonts,
                AppSeams seams, QWidget *parent = nullptr);

protected:
    QString preparingText() const override;
    QString finishedText() const override;
    QPushButton *finishedButton() override;
    void refreshForm() override;
    void runStore() override;

private:
    QWidget *makeConfigurePage();
    QWidget *makeScopeList(const QList<QCheckBox *> &boxes);
    void chooseDestinationAndPrepare();

    QPointer<BackupStore> m_store;
    QButtonGroup *m_scopeKinds = nullptr;
    QWidget *m_schemaList = nullptr;
    QWidget *m_tableList = nullptr;
    QList<QCheckBox *> m_schemaBoxes;
    QList<QCheckBox *> m_tableBoxes;
    QComboBox *m_format = nullptr;
    QCheckBox *m_dataOnly = nullptr;
    QCheckBox *m_schemaOnly = nullptr;
    QCheckBox *m_noOwner = nullptr;
    QCheckBox *m_clean = nullptr;
    QLineEdit *m_customFlags = nullptr;
    QPushButton *m_continue = nullptr;
};

} // namespace pelidor
