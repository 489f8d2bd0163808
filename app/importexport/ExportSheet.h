#pragma once

#include "app/base/AppFonts.h"
#include "app/base/AppSeams.h"
#include "core/importexport/ExportFormatKind.h"

#include <QDialog>
#include <QPointer>

#include <functional>

class QLabel;
class QStackedWidget;

namespace pelidor {

class ExportOptionsForm;
class ExportProgressSection;
class ExportStore;

// The sheet that exports one table, one query result or a list of tables through its store:
// the format and options, a save panel (a folder panel for a list), the progress with Cancel,
// and the outcome. It keeps nothing of its own: every control reads and writes the store. The
// close action comes from the host; the sheet tears the store down when it goes away, which
// cancels a running export. Escape does nothing.
class ExportSheet : public QDialog
{
    Q_OBJECT
public:
    static constexpr int sheetWidth = 440;

    ExportSheet(ExportStore *store, std::function<void()> onClose, const AppFonts &fonts, AppSeams seams,
                QWidget *parent = nullptr);
    ~ExportSheet() override;

    // "Export public.orders", "Export Query Result", "Export 3 Tables".
    static QString title(const ExportStore &store);
    // The save panel's file type for a format.
    static QString nameFilter(ExportFormatKind kind);

    ExportOptionsForm *optionsForm() const { return m_form; }
    // What a query result's export does other than run its statement again (ExportStore::sourceNote).
    QLabel *sourceNote() const { return m_sourceNote; }
    ExportProgressSection *progressSection() const { return m_progress; }
    // "configuring", "running", "finished" or "failed": the page on show.
    QString pageText() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QWidget *makeConfigurePage();
    QWidget *makeRunningPage();
    QWidget *makeFinishedPage();
    void refresh();
    void chooseDestinationAndStart();
    void teardownStore();

    QPointer<ExportStore> m_store;
    const std::function<void()> m_onClose;
    const AppFonts m_fonts;
    const AppSeams m_seams;

    QStackedWidget *m_pages = nullptr;
    ExportOptionsForm *m_form = nullptr;
    QLabel *m_sourceNote = nullptr;
    QWidget *m_failure = nullptr;
    QLabel *m_failureText = nullptr;
    ExportProgressSection *m_progress = nullptr;
    QLabel *m_finishedText = nullptr;
    bool m_choosing = false;
};

} // namespace pelidor
