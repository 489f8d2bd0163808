#pragma once

#include "core/externaltools/DumpFormat.h"
#include "core/externaltools/DumpKind.h"
#include "core/externaltools/DumpReading.h"
#include "core/externaltools/RestoreOptions.h"
#include "core/externaltools/ScriptDatabaseUse.h"
#include "core/workspace/ExternalToolStore.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace pelidor {

// The state of one restore of a dump into one database: the chosen file or folder and what it
// holds (DumpReading), the options, the exact command for review (pg_restore for pg_dump's
// custom, tar and directory archives, psql for a plain script), the run with its live output
// tail, and the outcome (the phases, the command and the run are those of ExternalToolStore).
// What neither program restores (a compressed file, anything that is not text) is refused
// before anything runs: it has a kind but no format, and cannot continue. Used for one sheet:
// the host calls teardown() before dropping it.
class RestoreStore final : public ExternalToolStore
{
    Q_OBJECT
public:
    RestoreStore(QString database, ExternalToolContextSupplier contextSupplier,
                 ToolLocator locator = ToolLocator::standard(),
                 ToolLogDirectoryProvider logDirectoryProvider = defaultLogDirectory, QObject *parent = nullptr);

    // The dump chosen, as the program is given it: a directory archive's folder when its toc.dat
    // was chosen.
    const std::optional<QString> &fileURL() const { return m_fileURL; }
    // What the chosen dump holds; none until its reading has finished.
    const std::optional<DumpKind> &detectedKind() const { return m_detectedKind; }
    // The format it restores as; none until its reading has finished, and for a refused kind.
    const std::optional<DumpFormat> &detectedFormat() const { return m_detectedFormat; }
    // The databases besides this one that the plain script under review drops, creates or
    // connects to (PsqlScriptReader); empty for an archive, and until the review.
    const QList<ScriptDatabaseUse> &scriptDatabases() const { return m_scriptDatabases; }
    // How many more it works on than those named (PsqlScriptReader::moreDatabases).
    qsizetype moreScriptDatabases() const { return m_moreScriptDatabases; }
    const RestoreOptions &options() const { return m_options; }
    void setOptions(RestoreOptions options) { assign(m_options, std::move(options)); }
    const QString &database() const { return m_database; }

    bool canContinue() const { return m_fileURL && m_detectedFormat; }
    // "pg_restore" for an archive, "psql" for a plain script, empty while no format is known.
    QString toolDisplayName() const;

    // Called once after each run that went to its end, with or without errors (the phase
    // already finished); set by the host.
    std::function<void()> onRestored;

    // The outcome of a run that went to its end (`phase` finished): "Restore complete.", or for
    // one whose program went past errors (psql without ON_ERROR_STOP, pg_restore without
    // --exit-on-error) "Restore finished with 31 errors.", followed by " Nothing was restored:
    // the transaction was rolled back." when psql ran the script as one transaction, which a
    // failed statement aborted. Messages of the server that could be errors or not make the
    // outcome unknown: "Restore finished, but whether it succeeded is unknown: 2 messages of the
    // server could not be read as errors or not.", or after the errors " Besides, …". A script
    // that connected to other databases (\connect) is never "complete": "Restore finished, not
    // all into this database. The script connected to another database, "shop_old" (\connect):
    // what it ran there is not in this one.", the same note after the errors.
    static QString finishedText(const Phase &phase);
    // What the review tells of the databases a script works on besides `database`, the one it
    // restores into: "Besides restoring into "shop", the script drops, creates and connects to
    // "shop_old" (\connect), where what follows runs instead." Empty for none. `more` databases
    // besides are counted after them: " It names 1,234 more databases."
    static QString scriptDatabasesNote(const QList<ScriptDatabaseUse> &uses, const QString &database,
                                       qsizetype more = 0);

    // Takes the file or folder (as an absolute path), returns to the form and reads what it
    // holds off the GUI thread; one that cannot be read fails with "Cannot read <name>.", an
    // empty file with "<name> is empty: there is nothing to restore.". Does nothing while a
    // restore runs.
    void selectFile(const QString &file);
    // From configuring or failed, with a detected format: reads the dump again off the GUI
    // thread, and a plain script whole (PsqlScriptReader), then locates the tool, obtains the
    // connection's run context and builds the command. A dump whose kind changed since it was
    // chosen, and a script that holds a NUL byte, fail before anything else. Custom flags that
    // would choose another database, server, input, output or job are refused, naming the word
    // (CustomFlags).
    void prepareReview();
    // From reviewing: runs the command, unless the dump changed since the review (its kind, its
    // size, its time of change, or the file at its path, or that file's status: DumpReading),
    // which fails with "<name> changed since the review: nothing
    // ran. Go back to review it again.". Errors that the program reports and goes past finish
    // the run with their count, the tail of its output and its kept log.
    void run();
    void teardown() override;

protected:
    void runSucceeded() override;
    // After a cancel before the program started: "Restore cancelled before psql started: nothing
    // changed in "shop"." Stopped as it ran: "Restore cancelled. What ran before the cancel stays
    // in "shop": the tables and rows restored so far, without the rest of the dump."; as one
    // transaction, which was never committed: "Restore cancelled before its single transaction
    // committed: nothing of it stays in "shop"." A plain script that begins or ends transactions
    // itself, or, run as one, opens a new session on the database (\connect), keeps what it
    // committed: "Restore cancelled. What the script committed before the cancel stays in
    // "shop"; a transaction it had open is rolled back." Outside one transaction, pg_restore's
    // --clean, or a script that drops objects there, adds " Objects dropped to be recreated may
    // be missing."; a script that works on other databases, " What it did to the other
    // databases the script names stays done."
    //
    // psql is stopped by its interrupt, which cancels its statement, and the text comes once it
    // ended. Run as one transaction, it commits that transaction when stopped unless
    // ON_ERROR_STOP is on: "Restore cancelled. Without ON_ERROR_STOP psql commits its single
    // transaction when it is stopped: what ran before the cancel stays in "shop", without the
    // rest of the script." (or that it is not known, where the script may set ON_ERROR_STOP
    // itself), unless its messages show the transaction rolled back. A program that did not end
    // within the grace and was killed: "Restore cancelled, but psql did not stop within 5
    // seconds and was killed: what ran before stays in "shop"; whether its last statement ran is
    // not known." (as one transaction: whether it committed is not known). A script that ends
    // transactions itself, run as one without ON_ERROR_STOP, may have a block of its own
    // committed by psql's closing COMMIT: that is not known.
    QString cancelledText(const ExternalToolCancelled *stopped) const override;

private:
    // Locates the tool and builds the command for the dump read for the review.
    void prepareCommand();

    std::optional<QString> m_fileURL;
    std::optional<DumpKind> m_detectedKind;
    std::optional<DumpFormat> m_detectedFormat;
    std::optional<DumpReading> m_reading;  // as the dump was read when it was chosen
    std::optional<DumpReading> m_reviewed; // as it was read for the review
    QList<ScriptDatabaseUse> m_scriptDatabases;
    qsizetype m_moreScriptDatabases = 0;
    // What the plain script under review does in the database it restores into (PsqlScriptReader);
    // nothing for an archive, and until the review.
    struct ScriptWork {
        bool dropsObjects = false;
        bool controlsTransactions = false;
        bool reconnects = false;
        bool mayChangeErrorStop = false;
    };
    ScriptWork m_scriptWork;
    QByteArray m_declaredEncoding; // the chosen dump's client encoding, when it declares one
    RestoreOptions m_options;
    // What a cancel of the last run started leaves in the database, and whether it drops objects
    // to recreate them.
    enum class CancelLeaves { Nothing, WhatRan, WhatWasCommitted };
    CancelLeaves m_cancelLeaves = CancelLeaves::WhatRan;
    bool m_ranDropping = false;
    // Whether psql runs the script under ON_ERROR_STOP; nothing when the script may set it
    // otherwise itself.
    std::optional<bool> m_stopsOnError;
    bool m_oneTransaction = false;
    const QString m_database;
    KeptTask m_detectTask;
    KeptTask m_readTask; // the reading before the review
};

} // namespace pelidor
