#pragma once

#include "core/externaltools/DumpFormat.h"
#include "core/externaltools/RestoreOptions.h"
#include "core/workspace/ExternalToolStore.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace pelidor {

// The state of one restore of a dump file into one database: the chosen file and its detected
// format, the options, the exact command for review (pg_restore for a custom archive, psql for a
// plain script), the run with its live output tail, and the outcome (the phases, the command and
// the run are those of ExternalToolStore). Used for one sheet: the host calls teardown() before
// dropping it.
class RestoreStore final : public ExternalToolStore
{
    Q_OBJECT
public:
    RestoreStore(QString database, ExternalToolContextSupplier contextSupplier,
                 ToolLocator locator = ToolLocator::standard(),
                 ToolLogDirectoryProvider logDirectoryProvider = defaultLogDirectory, QObject *parent = nullptr);

    const std::optional<QString> &fileURL() const { return m_fileURL; }
    // None until the detection of the current file has finished.
    const std::optional<DumpFormat> &detectedFormat() const { return m_detectedFormat; }
    const RestoreOptions &options() const { return m_options; }
    void setOptions(RestoreOptions options) { assign(m_options, std::move(options)); }
    const QString &database() const { return m_database; }

    bool canContinue() const { return m_fileURL && m_detectedFormat; }
    // "pg_restore" for a custom archive, "psql" for a plain script, empty while no format is known.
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

    // Takes the file (as an absolute path), returns to the form and detects the file's format
    // off the GUI thread; a file that cannot be read fails with "Cannot read <name>.". Does
    // nothing while a restore runs.
    void selectFile(const QString &file);
    // From configuring or failed, with a detected format: locates the tool, obtains the
    // connection's run context and builds the command. Custom flags that would choose another
    // database, server, input, output or job are refused at once, naming the word (CustomFlags).
    void prepareReview();
    // From reviewing: runs the command. Errors that the program reports and goes past finish the
    // run with their count, the tail of its output and its kept log.
    void run();
    void teardown() override;

protected:
    void runSucceeded() override;

private:
    std::optional<QString> m_fileURL;
    std::optional<DumpFormat> m_detectedFormat;
    QByteArray m_declaredEncoding; // the chosen dump's client encoding, when it declares one
    RestoreOptions m_options;
    const QString m_database;
    KeptTask m_detectTask;
};

} // namespace pelidor
