#pragma once

#include "app/base/AppFonts.h"
#include "app/base/AppSeams.h"

#include <QDialog>
#include <QPointer>

#include <functional>

class QPushButton;
class QStackedWidget;

namespace pelidor {

class ConnectionWorkspace;
class ImportFileStep;
class ImportMappingStep;
class ImportPreviewStep;
class ImportStore;
class ImportTargetStep;

// The wizard that loads a CSV file into a table: the file and its format, the target (an
// existing table or a new one), the mapping of the file's columns, the preview, and the run with
// its progress and outcome. It keeps nothing of its own: every step reads and writes the store.
// Of the workspace it reads only the tables it offers and whether the connection is tagged
// production, in which case every run asks first. The close action comes from the host; the
// wizard tears the store down when it goes away. Escape does nothing.
class ImportWizardSheet : public QDialog
{
    Q_OBJECT
public:
    static constexpr int sheetWidth = 540;
    static constexpr int sheetHeight = 460;

    ImportWizardSheet(ConnectionWorkspace *workspace, ImportStore *store, std::function<void()> onClose,
                      const AppFonts &fonts, AppSeams seams, QWidget *parent = nullptr);
    ~ImportWizardSheet() override;

    ImportFileStep *fileStep() const { return m_fileStep; }
    ImportTargetStep *targetStep() const { return m_targetStep; }
    ImportMappingStep *mappingStep() const { return m_mappingStep; }
    ImportPreviewStep *previewStep() const { return m_previewStep; }
    // The footer's button of that text as it shows now, or null.
    QPushButton *button(const QString &text) const;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QWidget *makeFooter();
    void refresh();
    void refreshFooter();
    void chooseFile();
    // Starts the import once the production confirmation lets it.
    void startAfterConfirmation();
    void closeSheet();
    void teardownStore();

    QPointer<ConnectionWorkspace> m_workspace;
    QPointer<ImportStore> m_store;
    const std::function<void()> m_onClose;
    const AppFonts m_fonts;
    const AppSeams m_seams;

    QStackedWidget *m_steps = nullptr;
    ImportFileStep *m_fileStep = nullptr;
    ImportTargetStep *m_targetStep = nullptr;
    ImportMappingStep *m_mappingStep = nullptr;
    ImportPreviewStep *m_previewStep = nullptr;
    QWidget *m_footer = nullptr;
    QPushButton *m_back = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_next = nullptr;
    QPushButton *m_import = nullptr;
    QPushButton *m_cancelRun = nullptr;
    QPushButton *m_done = nullptr;
    QPushButton *m_close = nullptr;
    QPushButton *m_tryAgain = nullptr;
    bool m_busy = false;
};

} // namespace pelidor
