#include "core/workspace/RestoreStore.h"

#include "core/externaltools/ExternalToolFailure.h"
#include "core/externaltools/RestoreCommandBuilder.h"
#include "core/util/Background.h"

#include <QFileInfo>
#include <QPointer>
#include <QProcessEnvironment>

#include <tuple>

namespace pelidor {

RestoreStore::RestoreStore(QString database, ExternalToolContextSupplier contextSupplier, ToolLocator locator,
                           ToolLogDirectoryProvider logDirectoryProvider, QObject *parent)
    : ExternalToolStore(std::move(locator), std::move(logDirectoryProvider), std::move(contextSupplier), parent)
    , m_database(std::move(database))
{}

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
    assign(m_fileURL, path);
    assign(m_detectedFormat, std::nullopt);
    m_declaredEncoding.clear();
    setPhase(Phase::configuring());
    // A preparation still under way was for the form as it was: its results no longer apply.
    cancelPreparation();
    const KeptTask::Ticket ticket = m_detectTask.start();
    [](QPointer<RestoreStore> self, KeptTask::Ticket ticket, QString path) -> QCoro::Task<> {
        std::optional<DumpFormat> format;
        bool empty = false;
        QByteArray encoding;
        try {
            std::tie(format, empty, encoding) = co_await runInBackground([path] {
                const DumpFormat detected = detectDumpFormat(path);
                return std::tuple(std::optional(detected), QFileInfo(path).size() == 0, declaredClientEncoding(path));
            });
        } catch (...) {
        }
        if (!self || !self->m_detectTask.isCurrent(ticket) || self->m_fileURL != path)
            co_return;
        self->m_detectTask.finish(ticket);
        if (!format) {
            self->setPhase(
                Phase::failed(QStringLiteral("Cannot read ") + QFileInfo(path).fileName() + QLatin1Char('.')));
            co_return;
        }
        // The programs take an empty file as an empty script and report success.
        if (empty) {
            self->setPhase(
                Phase::failed(QFileInfo(path).fileName() + QStringLiteral(" is empty: there is nothing to restore.")));
            co_return;
        }
        self->m_declaredEncoding = encoding;
        self->assign(self->m_detectedFormat, format);
    }(QPointer(this), ticket, path);
}

void RestoreStore::prepareReview()
{
    if (!canContinue() || (!phase().is(Phase::Kind::Configuring) && !phase().is(Phase::Kind::Failed)))
        return;
    const DumpFormat format = *m_detectedFormat;
    startPreparation(toolName(format), m_database, m_options.customFlags, {*m_fileURL, m_options.singleTransaction},
                     [format, database = m_database, options = m_options,
                      file = *m_fileURL](const QString &executable, const ExternalToolRunContext &context) {
                         return RestoreCommandBuilder::command(executable, format, context, database, options, file,
                                                               QProcessEnvironment::systemEnvironment());
                     });
}

QString RestoreStore::finishedText(const Phase &phase)
{
    const QString unread = phase.unreadMessages == 1
                               ? QStringLiteral("1 message of the server could not be read as an error or not.")
                               : QStringLiteral("%1 messages of the server could not be read as errors or not.")
                                     .arg(phase.unreadMessages);
    const QString elsewhere = ExternalToolFailure::otherDatabasesNote(phase.otherDatabases);
    if (phase.errorCount <= 0) {
        if (phase.unreadMessages > 0)
            return QStringLiteral("Restore finished, but whether it succeeded is unknown: ") + unread + elsewhere;
        if (!elsewhere.isEmpty())
            return QStringLiteral("Restore finished, not all into this database.") + elsewhere;
        return QStringLiteral("Restore complete.");
    }
    QString text = QStringLiteral("Restore finished with %1 %2.")
                       .arg(phase.errorCount)
                       .arg(phase.errorCount == 1 ? QStringLiteral("error") : QStringLiteral("errors"));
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
    startRun(toolDisplayName(), std::nullopt, std::move(errors));
}

void RestoreStore::teardown()
{
    m_detectTask.cancel();
    ExternalToolStore::teardown();
}

void RestoreStore::runSucceeded()
{
    if (onRestored)
        onRestored();
}

} // namespace pelidor
