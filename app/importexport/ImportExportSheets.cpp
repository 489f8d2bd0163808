/*
 * Opens the export and import sheets over the caller's window and settles who owns what. Each
 * function makes a Dismissal, builds its sheet with the close action taken from it, then presents
 * the sheet, which gives that action its target. A store passed in changes hands from the
 * unique_ptr to the sheet.
 */
#include "app/importexport/ImportExportSheets.h"

#include "app/base/SheetPresenter.h"
#include "app/importexport/ExportSheet.h"
#include "app/importexport/ImportWizardSheet.h"
#include "app/importexport/MultiTableExportSheet.h"
#include "core/workspace/ExportStore.h"
#include "core/workspace/ImportStore.h"

#include <QDialog>

namespace pelidor::ImportExportSheets {

namespace {

// The sheet's close action: ends the sheet it is handed once that is presented.
struct Dismissal {
    // A sheet needs its close action before it exists, so the action shares this box, null until
    // present() fills it. Shared ownership keeps the box alive after the Dismissal has gone out of
    // scope.
    std::shared_ptr<QPointer<QDialog>> sheet = std::make_shared<QPointer<QDialog>>();

    std::function<void()> action() const
    {
        return [sheet = sheet] { SheetPresenter::dismiss(*sheet); };
    }
    // Shows the sheet over the parent's window; the store, when given, goes with the sheet.
    void present(QDialog *dialog, QObject *store, QWidget *parent) const
    {
        // The caller has already released the store, so this makes the sheet its owner: deleting
        // the sheet deletes it.
        if (store)
            store->setParent(dialog);
        *sheet = SheetPresenter::present(dialog, parent ? parent->window() : nullptr, {});
    }
};

} // namespace

void presentExport(std::unique_ptr<ExportStore> store, const AppSeams &seams, QWidget *parent)
{
    const Dismissal dismissal;
    ExportStore *owned = store.release();
    dismissal.present(new ExportSheet(owned, dismissal.action(), AppFonts::defaultFonts(), seams), owned, parent);
}

void presentMultiTableExport(ConnectionWorkspace *workspace, const QString &schema, const AppSeams &seams,
                             QWidget *parent)
{
    const Dismissal dismissal;
    dismissal.present(new MultiTableExportSheet(workspace, schema, dismissal.action(), AppFonts::defaultFonts(), seams),
                      nullptr, parent);
}

void presentImport(std::unique_ptr<ImportStore> store, ConnectionWorkspace *workspace, const AppSeams &seams,
                   QWidget *parent)
{
    const Dismissal dismissal;
    ImportStore *owned = store.release();
    dismissal.present(new ImportWizardSheet(workspace, owned, dismissal.action(), AppFonts::defaultFonts(), seams),
                      owned, parent);
}

} // namespace pelidor::ImportExportSheets
