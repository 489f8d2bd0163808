/*
 * Builds the restore sheet's configure page and ties it to a RestoreStore. Choosing a dump hands
 * its path to the store, whose findings refreshForm then shows as a recognised format or a
 * refusal; the option controls write changed copies of the options back. Continue calls
 * prepareReview directly, since the file is already chosen. For the later stages ToolRunSheet uses
 * the overrides here: a note for the review, a confirmation that depends on the connection's tag,
 * and the start of the run.
 */
#include "app/backup/RestoreSheet.h"

#include "app/backup/ToolSheetRules.h"
#include "app/base/LiftLengthLimit.h"
#include "app/base/ProductionAlert.h"
#include "app/base/TextStyles.h"
#include "app/base/WhenDone.h"
#include "app/kit/LayoutBuilder.h"
#include "app/kit/SheetPage.h"
#include "app/kit/ShowText.h"
#include "app/kit/SymbolLabel.h"
#include "app/kit/TextTone.h"
#include "core/util/NameForDisplay.h"
#include "core/workspace/RestoreStore.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>

namespace pelidor {

using namespace kit;

// `store` must not be null, as its database name is read at once. The tag arrives as a reader and
// is kept uncalled until confirmRun.
RestoreSheet::RestoreSheet(RestoreStore *store, const QString &connectionName,
                           ProductionConfirmation::TagReader connectionTag, std::function<void()> onClose,
                           const AppFonts &fonts, AppSeams seams, QWidget *parent)
    : ToolRunSheet(store, fonts, std::move(seams), std::move(onClose), parent)
    , m_store(store)
    , m_connectionTag(std::move(connectionTag))
{
    setObjectName(QStringLiteral("restoreSheet"));
    setUp(QStringLiteral("Restore into ") + nameForDisplay(store->database()), connectionName, makeConfigurePage());
}

QWidget *RestoreSheet::makeConfigurePage()
{
    m_fileName = new QLabel;
    // Keeps a file name that looks like markup from being rendered as rich text.
    m_fileName->setTextFormat(Qt::PlainText);
    // Read out as the file it shows, described as the dump file.
    m_fileName->setAccessibleDescription(QStringLiteral("Dump file"));
    QPushButton *choose = sheetButton(QStringLiteral("Choose Dump…"));
    connect(choose, &QPushButton::clicked, this, [this] { chooseDump(); });

    // Two rows for one finding: the format when the dump can be restored, or the red text when it
    // is refused. refreshForm shows at most one of them.
    m_formatText = secondaryLabel(QString());
    m_formatRow = withSymbol("doc.badge.gearshape", m_formatText);
    m_refusedText = secondaryLabel(QString());
    setTextColor(m_refusedText, TextStyles::red());
    m_refusedRow = withSymbol("exclamationmark.triangle", m_refusedText);

    m_stopOnError = new QCheckBox(QStringLiteral("Stop on first error"));
    m_singleTransaction = new QCheckBox(QStringLiteral("Single transaction (--single-transaction)"));
    m_clean = new QCheckBox(QStringLiteral("Drop before recreate (--clean --if-exists)"));
    m_noOwner = new QCheckBox(QStringLiteral("Skip ownership (--no-owner)"));
    // Pairs a box with the option field it controls through a pointer to member, so one loop can
    // connect all four.
    const std::pair<QCheckBox *, bool RestoreOptions::*> switches[] = {
        {m_stopOnError, &RestoreOptions::stopOnError},
        {m_singleTransaction, &RestoreOptions::singleTransaction},
        {m_clean, &RestoreOptions::cleanIfExists},
        {m_noOwner, &RestoreOptions::noOwner},
    };
    for (const auto &[box, field] : switches) {
        // `field` is copied into the lambda, because the array is gone by the time a box is
        // toggled.
        connect(box, &QCheckBox::toggled, this, [this, field = field](bool on) {
            if (!m_store)
                return;
            RestoreOptions options = m_store->options();
            options.*field = on;
            m_store->setOptions(std::move(options));
        });
    }

    m_customFlags = liftLengthLimit(new QLineEdit);
    m_customFlags->setPlaceholderText(QStringLiteral("Custom flags"));
    m_customFlags->setFont(fonts().mono);
    m_customFlags->setAccessibleName(QStringLiteral("Custom flags"));
    // Reacts to the user's edits alone; text that refreshForm puts into the field does not emit
    // textEdited.
    connect(m_customFlags, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (!m_store)
            return;
        RestoreOptions options = m_store->options();
        options.customFlags = text;
        m_store->setOptions(std::move(options));
    });

    QPushButton *cancel = sheetButton(QStringLiteral("Cancel"));
    connect(cancel, &QPushButton::clicked, this, &RestoreSheet::closeSheet);
    m_continue = sheetButton(QStringLiteral("Continue…"), true);
    connect(m_continue, &QPushButton::clicked, this, [this] {
        if (m_store)
            m_store->prepareReview();
    });
    return Column{
        Row{grow(m_fileName), choose},
        m_formatRow,
        m_refusedRow,
        m_stopOnError,
        m_singleTransaction,
        m_clean,
        m_noOwner,
        m_customFlags,
        Space::pt6,
        Row{st, cancel, m_continue},
    }
        .spacing(Space::pt10)
        .emerge(this);
}

// Shows the store's state in one of three forms: no file chosen, a dump with a format, or a dump
// that is refused. It writes nothing back to the store.
void RestoreSheet::refreshForm()
{
    if (!m_store)
        return;
    const std::optional<QString> &file = m_store->fileURL();
    m_fileName->setText(file ? ToolSheetRules::fileName(*file) : QStringLiteral("No dump selected"));
    // The dimmer tone sets the "No dump selected" text apart from a real file name.
    setTone(m_fileName, file ? Tone::Primary : Tone::Secondary);

    const std::optional<DumpFormat> &format = m_store->detectedFormat();
    const QString kind = ToolSheetRules::dumpKindText(m_store->detectedKind());
    // A format shows this row with the kind's text. A detected kind without a format shows the red
    // row instead, and with neither, both rows stay hidden. The text of the unused row is emptied
    // too.
    m_formatRow->setVisible(format.has_value());
    m_formatText->setText(format ? kind : QString());
    m_refusedRow->setVisible(m_store->detectedKind() && !format);
    m_refusedText->setText(format ? QString() : kind);

    const RestoreOptions &options = m_store->options();
    const std::pair<QCheckBox *, bool> switches[] = {{m_stopOnError, options.stopOnError},
                                                     {m_singleTransaction, options.singleTransaction},
                                                     {m_clean, options.cleanIfExists},
                                                     {m_noOwner, options.noOwner}};
    for (const auto &[box, on] : switches) {
        // Stops setChecked() from emitting toggled, which would send the options back to the store
        // during the refresh.
        const QSignalBlocker blocker(box);
        box->setChecked(on);
    }
    // The dump's format decides whether these two switches can be used. Just their enabled state
    // changes; their ticks still show what the options hold.
    const bool archive = ToolSheetRules::restoreArchiveSwitchesEnabled(format);
    m_clean->setEnabled(archive);
    m_noOwner->setEnabled(archive);
    kit::showText(m_customFlags, options.customFlags);
    // Set on each refresh and not once at construction, so the tip follows the tool name the store
    // gives at that moment.
    m_customFlags->setToolTip(ToolSheetRules::restoreCustomFlagsTip(m_store->toolDisplayName()));
    m_continue->setEnabled(m_store->canContinue());
}

// Lets the user pick a dump and passes the path to the store. An empty answer keeps the earlier
// selection.
void RestoreSheet::chooseDump()
{
    // A file, or a directory archive's folder (or its toc.dat).
    FileChooserRequest request;
    request.mode = FileChooserRequest::Mode::OpenFileOrFolder;
    request.nameFilters = {QStringLiteral("Dumps (*.dump *.sql *.backup *.tar toc.dat)"),
                           QStringLiteral("All files (*)")};
    whenDone(this, seams().fileChooser->choose(this, request),
             [](RestoreSheet &sheet, const std::optional<QString> &file) {
                 // The store is looked at again here because it may have been destroyed while the
                 // panel was open.
                 if (file && sheet.m_store)
                     sheet.m_store->selectFile(*file);
             });
}

// The question is put together on each call from the file and database the store holds then. The
// task's bool carries the answer back to the caller.
QCoro::Task<bool> RestoreSheet::confirmRun()
{
    return confirmProductionWork(this, seams().alertAsker, m_connectionTag,
                                 ProductionConfirmation::restoreQuestion(m_store->fileURL(), m_store->database()));
}

// With the store gone the tool's name is left out, and the text is still returned.
QString RestoreSheet::preparingText() const
{
    return QStringLiteral("Connecting and locating ") + (m_store ? m_store->toolDisplayName() : QString())
           + QStringLiteral("…");
}

// The note is made from the databases a script names, the target database, and whether the script
// has more than those listed. Without a store there is no note.
QString RestoreSheet::reviewNote() const
{
    return m_store ? RestoreStore::scriptDatabasesNote(m_store->scriptDatabases(), m_store->database(),
                                                       m_store->moreScriptDatabases())
                   : QString();
}

QString RestoreSheet::finishedText() const
{
    // The wording depends on the phase the store ended in. If the store is gone, a plain finished
    // phase stands in so that there is still a text.
    return RestoreStore::finishedText(m_store ? m_store->phase() : ToolRunPhase::finished());
}

// Does nothing once the store has been destroyed.
void RestoreSheet::runStore()
{
    if (m_store)
        m_store->run();
}

} // namespace pelidor
