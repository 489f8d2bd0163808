#pragma once

#include "app/base/AppFonts.h"
#include "app/base/AppSeams.h"
#include "core/workspace/ExternalToolStore.h"

#include <QCoroTask>
#include <QDialog>
#include <QPointer>

#include <functional>

class QAbstractButton;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;

namespace pelidor {

class ToolRunLogView;

// What the backup and restore sheets share: the header, and one page per phase of their store
// after the form (locating the program, the command for review, the live log, the outcome).
// The sheet keeps no state of its own: every page is read from the store, every button calls
// the store, a seam or the close action. Escape does nothing; closing the window is the
// platform's dismissal, which the presenter turns into the close action.
class ToolRunSheet : public QDialog
{
    Q_OBJECT
public:
    static constexpr int sheetWidth = 480;

    // The buttons of the page on show, for tests and the accessibility tree alike.
    QAbstractButton *button(const QString &text) const;
    QString phaseText() const;

protected:
    ToolRunSheet(ExternalToolStore *store, const AppFonts &fonts, AppSeams seams, std::function<void()> onClose,
                 QWidget *parent);

    // The subclass's form page and what differs between the two programs.
    void setUp(const QString &title, const QString &connectionName, QWidget *configurePage);
    virtual QString preparingText() const = 0;
    // The finished page's text, for the store's finished phase (with its error count).
    virtual QString finishedText() const = 0;
    // A caution the review page shows under the command, or none (empty).
    virtual QString reviewNote() const;
    // A button of the finished page before "Done", or none.
    virtual QPushButton *finishedButton();
    // Asked before a run, with the store there; the run goes ahead when it answers true.
    virtual QCoro::Task<bool> confirmRun();
    // Re-reads the form from the store.
    virtual void refreshForm() = 0;
    // Starts the reviewed command.
    virtual void runStore() = 0;

    ExternalToolStore *toolStore() const { return m_store; }
    const AppFonts &fonts() const { return m_fonts; }
    const AppSeams &seams() const { return m_seams; }
    void closeSheet();

    // A text in the secondary font and tone, wrapping.
    QLabel *secondaryLabel(const QString &text) const;
    // Reveals a file through the desktop's file manager; nothing for none.
    void reveal(const std::optional<QString> &path) const;

    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QWidget *makePreparingPage();
    QWidget *makeReviewPage();
    QWidget *makeRunningPage();
    QWidget *makeFinishedPage();
    QWidget *makeFailedPage();
    // "Back" to the form, at the leading edge of its row.
    QPushButton *makeBackButton();
    // "Show Full Log", which reveals the kept log of the last run.
    QPushButton *makeShowFullLogButton();
    // A note's text: wrapping, selectable.
    QLabel *noteLabel() const;
    // A failure's text: red, wrapping, selectable.
    QLabel *failureLabel() const;
    void refresh();
    void refreshLog();
    void copyCommand();
    void runAfterConfirmation();

    QPointer<ExternalToolStore> m_store;
    const AppFonts m_fonts;
    const AppSeams m_seams;
    const std::function<void()> m_onClose;

    QStackedWidget *m_pages = nullptr;
    QLabel *m_preparingLabel = nullptr;
    QPlainTextEdit *m_commandText = nullptr;
    QLabel *m_reviewNote = nullptr;
    QWidget *m_reviewNoteRow = nullptr;
    QLabel *m_cancelledText = nullptr;
    QWidget *m_cancelledRow = nullptr;
    ToolRunLogView *m_runningLog = nullptr;
    QLabel *m_finishedLabel = nullptr;
    QWidget *m_finishedRow = nullptr;
    QLabel *m_finishedErrorsLabel = nullptr;
    QWidget *m_finishedErrorsRow = nullptr;
    ToolRunLogView *m_finishedLog = nullptr;
    QPushButton *m_finishedShowFullLog = nullptr;
    QLabel *m_failureText = nullptr;
    ToolRunLogView *m_failureLog = nullptr;
    QPushButton *m_showFullLog = nullptr;
    bool m_confirming = false;
};

} // namespace pelidor
