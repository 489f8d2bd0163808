#include "app/importexport/ImportExportSheets.h"

#include "core/workspace/ExportStore.h"
#include "core/workspace/ImportStore.h"
#include "core/util/ObservableStore.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

namespace pelidor::ImportExportSheets {

namespace {

// Stands in for a sheet that is not there yet: a title and Close. The dialog owns `store`
// (when given) and tears it down when it closes.
void presentPlaceholder(const QString &objectName, const QString &title, ObservableStore *store, QWidget *parent)
{
    auto *dialog = new QDialog(parent ? parent->window() : nullptr);
    dialog->setObjectName(objectName);
    dialog->setWindowTitle(title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    auto *layout = new QVBoxLayout(dialog);
    auto *label = new QLabel(title, dialog);
    label->setTextFormat(Qt::PlainText);
    layout->addWidget(label);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    if (store)
        store->setParent(dialog);
    dialog->open();
}

} // namespace

void presentExport(std::unique_ptr<ExportStore> store, const AppSeams &, QWidget *parent)
{
    ExportStore *owned = store.release();
    presentPlaceholder(QStringLiteral("exportSheet"), QStringLiteral("Export"), owned, parent);
    QObject::connect(qobject_cast<QDialog *>(owned->parent()), &QDialog::finished, owned, &ExportStore::teardown);
}

void presentMultiTableExport(ConnectionWorkspace *, const QString &, const AppSeams &, QWidget *parent)
{
    presentPlaceholder(QStringLiteral("multiTableExportSheet"), QStringLiteral("Export Tables"), nullptr, parent);
}

void presentImport(std::unique_ptr<ImportStore> store, const AppSeams &, QWidget *parent)
{
    ImportStore *owned = store.release();
    presentPlaceholder(QStringLiteral("importWizard"), QStringLiteral("Import CSV"), owned, parent);
    QObject::connect(qobject_cast<QDialog *>(owned->parent()), &QDialog::finished, owned, &ImportStore::teardown);
}

} // namespace pelidor::ImportExportSheets
