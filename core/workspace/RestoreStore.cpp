/*
 * Takes a dump file from choice to restore. selectFile() reads its kind and declared encoding in
 * the background, prepareReview() reads it again, scans a plain script and prepares the command,
 * and run() starts the tool with a check that compares the dump with the reviewed reading. Each
 * background read carries a ticket, and a result whose ticket is no longer current is dropped.
 * What the scan and the options say about transactions is kept by run() for cancelledText(), which
 * must tell the user what remains in the database.
 */
#include "core/workspace/RestoreStore.h"

#include "core/externaltools/ExternalToolCancelled.h"
#include "core/externaltools/ExternalToolFailure.h"
#include "core/externaltools/ExternalToolRunner.h"
#include "core/externaltools/PsqlScriptReader.h"
#include "core/externaltools/RestoreCommandBuilder.h"
#include "core/util/Background.h"
#include "core/util/CountFormat.h"
#include "core/util/LongText.h"

#include <QFileInfo>
#include <QLocale>
#include <QPointer>
#include <QProcessEnvironment>

#include <tuple>

namespace pelidor {

RestoreStore::RestoreStore(QString database, ExternalToolContextSupplier contextSupplier, ToolLocator locator,
                           ToolLogDirectoryProvider logDirectoryProvider, QObject *parent)
    : ExternalToolStore(std::move(locator), std::move(logDirectoryProvider), std::move(contextSupplier), parent)
    , m_database(std::move(database))
{}

// The name depends on the detected format, so it is empty until a file has been recognised.
QString RestoreStore::toolDisplayName() const
{
    return m_detectedFormat ? binaryName(toolName(*m_detectedFormat)) : QString();
}

void RestoreStore::selectFile(const QString &file)
{
    if (isRunning())
        return;
    // pg_restore takes the archive as a positional argument: an absolute path never reads as an
    // option.
    const QString path = QFileInfo(file).absoluteFilePath();
    // All that was learned from the former file is cleared before the new read starts. Otherwise
    // the form could show the old format, or run() could check the old reading, while the new file
    // is still being read.
    assign(m_fileURL, path);
    assign(m_detectedKind, std::nullopt);
    assign(m_detectedFormat, std::nullopt);
    assign(m_scriptDatabases, QList<ScriptDatabaseUse>());
    assign(m_moreScriptDatabases, qsizetype(0));
    m_scriptWork = {};
    m_reading.reset();
    m_reviewed.reset();
    m_declaredEncoding.clear();
    setPhase(Phase::configuring());
    // A preparation still under way was for the form as it was: its results no longer apply.
    m_readTask.cancel();
    cancelPreparation();
    const KeptTask::Ticket ticket = m_detectTask.start();
    // The lambda captures nothing and gets its values as parameters, because the closure is a
    // temporary that is gone after this statement, while parameters are kept in the coroutine's
    // frame across the suspension.
    [](QPointer<RestoreStore> self, KeptTask::Ticket ticket, QString path) -> QCoro::Task<> {
        std::optional<DumpReading> reading;
        QByteArray encoding;
        try {
            // An exception from the read leaves `reading` empty, which is reported below as a file
            // that cannot be read. The file is read off the calling thread, and the work uses only
            // its own copy of the path.
            std::tie(reading, encoding) = co_await runInBackground([path] {
                DumpReading read = DumpReading::read(path);
                QByteArray declared = declaredClientEncoding(read.contentFile);
                return std::pair(std::optional(std::move(read)), std::move(declared));
            });
        } catch (...) {
        }
        // The store may have been destroyed, another file chosen or the task cancelled during the
        // read. The pointer is tested first, as the other tests go through it.
        if (!self || !self->m_detectTask.isCurrent(ticket) || self->m_fileURL != path)
            co_return;
        self->m_detectTask.finish(ticket);
        if (!reading) {
            self->setPhase(
                Phase::failed(QStringLiteral("Cannot read ") + QFileInfo(path).fileName() + QLatin1Char('.')));
            co_return;
        }
        // The programs take an empty file as an empty script and report success.
        if (reading->kind == DumpKind::Empty) {
            self->setPhase(
                Phase::failed(QFileInfo(path).fileName() + QStringLiteral(" is empty: there is nothing to restore.")));
            co_return;
        }
        self->m_declaredEncoding = encoding;
        // The reading is stored only once the dump is known to be readable and not empty.
        // prepareReview() does nothing without it, so a file that failed here cannot reach the
        // review.
        self->m_reading = reading;
        self->assign(self->m_fileURL, reading->path);
        self->assign(self->m_detectedKind, reading->kind);
        self->assign(self->m_detectedFormat, restoredFormat(reading->kind));
    }(QPointer(this), ticket, path);
}

void RestoreStore::prepareReview()
{
    // A failed phase is accepted so that the review can be tried again with the same file. The
    // stored reading is required because it is dereferenced below.
    if (!canContinue() || !m_reading || (!phase().is(Phase::Kind::Configuring) && !phase().is(Phase::Kind::Failed)))
        return;
    setPhase(Phase::preparing());
    // Findings of an earlier review are dropped first, so that a read that fails now does not
    // leave them on show or let run() use the old reading.
    assign(m_scriptDatabases, QList<ScriptDatabaseUse>());
    assign(m_moreScriptDatabases, qsizetype(0));
    m_scriptWork = {};
    m_reviewed.reset();
    const KeptTask::Ticket ticket = m_readTask.start();
    // The reading, database and encoding are passed as copies, so the background work does not
    // touch the store's members, which can change in the meantime.
    [](QPointer<RestoreStore> self, KeptTask::Ticket ticket, DumpReading chosen, QString database,
       QByteArray encoding) -> QCoro::Task<> {
        // Read again, as it is now: a plain script whole, for what it holds beyond its start.
        struct Read {
            DumpReading reading;
            std::optional<PsqlScriptReader> script;
        };
        std::optional<Read> read;
        try {
            // The ticket's token goes to the script reader so that the scan of a long script can
            // learn of a cancel. Other kinds of dump are not scanned and leave `script` empty.
            read = co_await runInBackground([chosen, database, encoding, stop = ticket.token] {
                Read now{DumpReading::read(chosen.path), std::nullopt};
                if (now.reading.kind == DumpKind::PlainScript)
                    now.script = PsqlScriptReader::readFile(now.reading.path, database, encoding, stop);
                return now;
            });
        } catch (...) {
        }
        if (!self || !self->m_readTask.isCurrent(ticket))
            co_return;
        self->m_readTask.finish(ticket);
        const QString name = QFileInfo(chosen.path).fileName();
        if (!read) {
            self->setPhase(Phase::failed(QStringLiteral("Cannot read ") + name + QLatin1Char('.')));
            co_return;
        }
        // Only the kind has to match, because the detected format, and with it the tool, was
        // derived from it. A file rewritten with the same kind is accepted here: its new reading
        // becomes the reviewed one below.
        if (read->reading.kind != chosen.kind) {
            self->setPhase(Phase::failed(name + QStringLiteral(" changed since it was chosen: choose it again.")));
            co_return;
        }
        if (read->script && read->script->nulAt()) {
            // The reader's position counts from 0 and the message from 1, so position 1233 is
            // shown as byte 1,234, with the digits grouped the English way whatever the user's
            // locale.
            const QString at = QLocale(QLocale::English).toString(*read->script->nulAt() + 1);
            self->setPhase(Phase::failed(name + QStringLiteral(" is not a SQL script: its byte ") + at
                                         + QStringLiteral(" is a NUL, which no script holds.")));
            co_return;
        }
        // Set only after every check has passed, since run() compares the dump with this reading
        // just before the tool starts.
        self->m_reviewed = read->reading;
        if (read->script) {
            self->assign(self->m_scriptDatabases, read->script->uses());
            self->assign(self->m_moreScriptDatabases, read->script->moreDatabases());
            // The four flags are filled by position, so their order here must follow the order of
            // the fields.
            self->m_scriptWork = {read->script->dropsObjects(), read->script->controlsTransactions(),
                                  read->script->reconnects(), read->script->mayChangeErrorStop()};
        }
        self->prepareCommand();
    }(QPointer(this), ticket, *m_reading, m_database, m_declaredEncoding);
}

void RestoreStore::prepareCommand()
{
    // Needs a detected format and a chosen file, as both optionals are dereferenced without a
    // test. prepareReview() gets here only with a current ticket, and selecting another file
    // cancels that task before a new format can be stored.
    const DumpFormat format = *m_detectedFormat;
    startPreparation(toolName(format), m_database, m_options.customFlags, {*m_fileURL, m_options.singleTransaction},
                     [format, database = m_database, options = m_options,
                      file = *m_fileURL](const QString &executable, const ExternalToolRunContext &context) {
                         return RestoreCommandBuilder::command(executable, format, context, database, options, file,
                                                               QProcessEnvironment::systemEnvironment());
                     });
}

// Uses that drop a, drop b and create a give "drops and creates a and drops b", with the names
// quoted. The note is empty when the script names no other database, and then `more` is ignored as
// well.
QString RestoreStore::scriptDatabasesNote(const QList<ScriptDatabaseUse> &uses, const QString &database, qsizetype more)
{
    if (uses.isEmpty())
        return {};
    // "a", "a and b", "a, b and c"
    const auto listed = [](const QStringList &items) {
        // Lists of no or one item return here; the code below takes the last item, which an empty
        // list does not have.
        if (items.size() <= 1)
            return items.join(QString());
        return items.first(items.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + items.last();
    };
    using Action = ScriptDatabaseUse::Action;
    // Each database with what the script does to it, in the order it names them; databases it
    // does the same to go together: "drops, creates and connects to "a" and drops "b" and "c"".
    QStringList databases;
    for (const ScriptDatabaseUse &use : uses) {
        if (!databases.contains(use.database))
            databases.append(use.database);
    }
    QList<std::pair<QList<Action>, QStringList>> groups;
    for (const QString &name : databases) {
        QList<Action> actions;
        // Actions are collected in this fixed order, not in the script's. Two databases with the
        // same actions therefore get equal lists and fall into one group, and a use that occurs
        // twice is named once.
        for (const Action action : {Action::Drops, Action::Creates, Action::ConnectsTo}) {
            if (uses.contains(ScriptDatabaseUse{action, name}))
                actions.append(action);
        }
        // A search through the list, instead of a map, keeps the groups in the order in which
        // their first database is named.
        const auto group = std::find_if(groups.begin(), groups.end(), [&](const auto &g) { return g.first == actions; });
        if (group == groups.end())
            groups.append({actions, {quotedValue(name)}});
        else
            group->second.append(quotedValue(name));
    }
    QStringList phrases;
    for (const auto &[actions, names] : groups) {
        QStringList verbs;
        for (const Action action : actions) {
            verbs.append(action == Action::Drops     ? QStringLiteral("drops")
                         : action == Action::Creates ? QStringLiteral("creates")
                                                     : QStringLiteral("connects to"));
        }
        phrases.append(listed(verbs) + QLatin1Char(' ') + listed(names)
                       + (actions.contains(Action::ConnectsTo) ? QStringLiteral(" (\\connect)") : QString()));
    }
    const bool connects = std::any_of(uses.begin(), uses.end(),
                                      [](const ScriptDatabaseUse &use) { return use.action == Action::ConnectsTo; });
    // The closing sentence depends on the count: 0 adds nothing, 1 gives "1 more database" and 3
    // gives "3 more databases".
    return QStringLiteral("Besides restoring into ") + quotedValue(database) + QStringLiteral(", the script ")
           + listed(phrases) + (connects ? QStringLiteral(", where what follows runs instead.") : QStringLiteral("."))
           + (more <= 0 ? QString()
                        : QStringLiteral(" It names ") + CountFormat::exact(more)
                              + (more == 1 ? QStringLiteral(" more database.") : QStringLiteral(" more databases.")));
}

// Success is claimed only with no errors, no unread messages and nothing done in other databases.
// With 2 errors and 1 unread message, and no rollback, the text reads "Restore finished with 2
// errors. Besides, 1 message of the server could not be read as an error or not."
QString RestoreStore::finishedText(const Phase &phase)
{
    const QString unread = phase.unreadMessages == 1
                               ? QStringLiteral("1 message of the server could not be read as an error or not.")
                               : QStringLiteral("%1 messages of the server could not be read as errors or not.")
                                     .arg(phase.unreadMessages);
    const QString elsewhere = ExternalToolFailure::otherDatabasesNote(phase.otherDatabases);
    if (phase.errorCount <= 0) {
        // Tested before the note on other databases, because an unread message may have been an
        // error and leaves the whole outcome open; the note is still appended.
        if (phase.unreadMessages > 0)
            return QStringLiteral("Restore finished, but whether it succeeded is unknown: ") + unread + elsewhere;
        if (!elsewhere.isEmpty())
            return QStringLiteral("Restore finished, not all into this database.") + elsewhere;
        return QStringLiteral("Restore complete.");
    }
    QString text = QStringLiteral("Restore finished with %1 %2.")
                       .arg(phase.errorCount)
                       .arg(phase.errorCount == 1 ? QStringLiteral("error") : QStringLiteral("errors"));
    // The rollback note takes the place of the unread messages, so the two never appear together.
    if (phase.rolledBack)
        text += ExternalToolFailure::rolledBackNote;
    else if (phase.unreadMessages > 0)
        text += QStringLiteral(" Besides, ") + unread;
    return text + elsewhere;
}

void RestoreStore::run()
{
    if (!m_detectedFormat || !m_fileURL)
        return;
    // The command names the script as the file chosen, and psql names it so in its messages.
    const bool oneTransaction = RestoreCommandBuilder::runsAsOneTransaction(*m_detectedFormat, m_options);
    ToolErrorTally errors =
        *m_detectedFormat == DumpFormat::Plain
            ? ToolErrorTally::psql(*m_fileURL, oneTransaction,
                                   RestoreCommandBuilder::failedStatementsRollBackAlone(*m_detectedFormat, m_options))
            : ToolErrorTally::pgRestore(oneTransaction);
    // Without a terminal the session starts in the database's encoding, so a script that
    // declares none echoes and hears its first notices in it; pg_restore sets the archive's
    // encoding for its session and names the archive's objects in it; a plain dump sets it
    // itself before anything it prints.
    errors.startIn(startingEncoding(m_declaredEncoding));
    errors.restoresInto(m_database);
    // The facts for the cancel text are recorded only when the run starts from the review. In
    // other phases the values recorded earlier stay.
    if (phase().is(Phase::Kind::Reviewing)) {
        // psql's one transaction holds what a script does in the database, unless the script
        // begins or ends transactions there itself, or opens a new session on it, whose work
        // commits as it runs.
        const bool plain = *m_detectedFormat == DumpFormat::Plain;
        // A script with its own COMMIT ends psql's transaction early, so what it committed stays
        // even in single-transaction mode. Reconnecting matters only in that mode: without it the
        // statements are not held together anyway, and WhatRan already describes the result.
        if (plain && (m_scriptWork.controlsTransactions || (oneTransaction && m_scriptWork.reconnects)))
            m_cancelLeaves = CancelLeaves::WhatWasCommitted;
        else
            m_cancelLeaves = oneTransaction ? CancelLeaves::Nothing : CancelLeaves::WhatRan;
        // For a script the answer comes from the scan of its text, for an archive from the
        // options, which decide whether pg_restore drops objects first.
        m_ranDropping = plain ? m_scriptWork.dropsObjects
                              : RestoreCommandBuilder::dropsBeforeRecreating(*m_detectedFormat, m_options);
        m_oneTransaction = oneTransaction;
        // Three states: on, off, or empty when the script may change the setting itself, so that
        // the options no longer tell how psql behaves.
        m_stopsOnError = plain && m_scriptWork.mayChangeErrorStop
                             ? std::nullopt
                             : std::optional(RestoreCommandBuilder::stopsOnError(*m_detectedFormat, m_options));
    }
    // The dump as it is now is the one reviewed, or nothing runs.
    RunCheck check;
    if (m_reviewed) {
        // The check owns a copy of the reviewed reading and does not use the store. Returning no
        // text lets the run start. A dump that can no longer be read falls through to the same
        // message as a changed one, so it is not run either.
        check = [reviewed = *m_reviewed]() -> std::optional<QString> {
            try {
                // The same kind at the same path, the same file, unwritten since (DumpFileStatus).
                if (DumpReading::read(reviewed.path) == reviewed)
                    return std::nullopt;
            } catch (...) {
            }
            return QFileInfo(reviewed.path).fileName()
                   + QStringLiteral(" changed since the review: nothing ran. Go back to review it again.");
        };
    }
    startRun(toolDisplayName(), std::nullopt, std::move(errors), std::move(check));
}

// The store's own reads are cancelled before the base class is torn down, so that a late result
// finds its ticket no longer current and does not set a phase or begin a preparation.
void RestoreStore::teardown()
{
    m_detectTask.cancel();
    m_readTask.cancel();
    ExternalToolStore::teardown();
}

QString RestoreStore::cancelledText(const ExternalToolCancelled *stopped) const
{
    const QString into = quotedValue(m_database);
    // Without a stop record the tool had not started, so the recorded facts about transactions do
    // not matter and the text can say that nothing changed.
    if (!stopped)
        return QStringLiteral("Restore cancelled before %1 started: nothing changed in %2.").arg(toolDisplayName(), into);
    const bool plain = m_detectedFormat == DumpFormat::Plain;
    QString text;
    // A killed tool had no chance to end its session in order, so these texts leave the fate of
    // the last statement, or of the single transaction, open. The branch for a tool that stopped
    // by itself can say more.
    if (stopped->killed()) {
        text = QStringLiteral("Restore cancelled, but %1 did not stop within %2 seconds and was killed: ")
                   .arg(toolDisplayName())
                   .arg(ExternalToolRunner::stopGrace.count() / 1000);
        switch (m_cancelLeaves) {
        case CancelLeaves::Nothing:
            text += QStringLiteral("whether its single transaction committed in %1 is not known.").arg(into);
            break;
        case CancelLeaves::WhatRan:
            text += QStringLiteral("what ran before stays in %1; whether its last statement ran is not known.").arg(into);
            break;
        case CancelLeaves::WhatWasCommitted:
            text += QStringLiteral("what the script committed before stays in %1; whether its last statement ran "
                                   "or committed is not known.")
                        .arg(into);
            break;
        }
    } else {
        // An empty m_stopsOnError equals neither true nor false. For a plain script in one
        // transaction with no failed statement, true gives the text that nothing stays, false the
        // one that the work stays, and empty the one that it is not known.
        switch (m_cancelLeaves) {
        case CancelLeaves::Nothing:
            // psql ends a script it was stopped in with COMMIT unless ON_ERROR_STOP is on; a
            // failed statement had aborted the transaction, which then rolls back all the same.
            if (!plain || stopped->rolledBack() || m_stopsOnError == true)
                text = QStringLiteral("Restore cancelled before its single transaction committed: nothing of it "
                                      "stays in %1.")
                           .arg(into);
            else if (m_stopsOnError == false)
                text = QStringLiteral("Restore cancelled. Without ON_ERROR_STOP psql commits its single transaction "
                                      "when it is stopped: what ran before the cancel stays in %1, without the rest "
                                      "of the script.")
                           .arg(into);
            else
                text = QStringLiteral("Restore cancelled. Whether the script sets ON_ERROR_STOP is not known, and "
                                      "without it psql commits its single transaction when it is stopped: whether "
                                      "what ran before the cancel stays in %1 is not known.")
                           .arg(into);
            break;
        case CancelLeaves::WhatRan:
            text = QStringLiteral("Restore cancelled. What ran before the cancel stays in %1: the tables and rows "
                                  "restored so far, without the rest of the dump.")
                       .arg(into);
            break;
        // run() chooses this case only for plain scripts. An unknown ON_ERROR_STOP is treated like
        // one that is off, because the open transaction may be committed in both cases.
        case CancelLeaves::WhatWasCommitted:
            // A block of the script's own that psql's closing COMMIT may commit.
            if (plain && m_oneTransaction && m_stopsOnError != true)
                text = QStringLiteral("Restore cancelled. What the script committed before the cancel stays in %1; "
                                      "whether a transaction it had open was committed is not known: without "
                                      "ON_ERROR_STOP psql commits it when it is stopped, unless a statement of it "
                                      "failed.")
                           .arg(into);
            else
                text = QStringLiteral("Restore cancelled. What the script committed before the cancel stays in %1; a "
                                      "transaction it had open is rolled back.")
                           .arg(into);
            break;
        }
    }
    if (m_ranDropping && m_cancelLeaves != CancelLeaves::Nothing)
        text += QStringLiteral(" Objects dropped to be recreated may be missing.");
    // Added whichever case applied above, because a transaction covers only the database its
    // session is connected to and cannot take back work done in another.
    if (!m_scriptDatabases.isEmpty())
        text += QStringLiteral(" What it did to the other databases the script names stays done.");
    return text;
}

void RestoreStore::runSucceeded()
{
    // The callback is optional, so it is tested before the call.
    if (onRestored)
        onRestored();
}

} // namespace pelidor
