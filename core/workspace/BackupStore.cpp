/*
 * Turns the choices of the backup form into a pg_dump command and its run, using the phases and
 * process handling of ExternalToolStore. prepareReview() stores the destination and hands copies
 * of the form's values to the command builder; run() relies on that destination and does nothing
 * without it.
 */
#include "core/workspace/BackupStore.h"

#include "core/externaltools/BackupCommandBuilder.h"

#include <QFileInfo>

#include <algorithm>

namespace pelidor {

BackupStore::BackupStore(QString database, QStringList availableSchemas, QList<TableIdentifier> availableTables,
                         ExternalToolContextSupplier contextSupplier, ToolLocator locator,
                         ToolLogDirectoryProvider logDirectoryProvider, QObject *parent)
    : ExternalToolStore(std::move(locator), std::move(logDirectoryProvider), std::move(contextSupplier), parent)
    , m_availableSchemas(std::move(availableSchemas))
    , m_availableTables(std::move(availableTables))
    , m_database(std::move(database))
{}

QString BackupStore::suggestedFileName() const
{
    return m_database + QLatin1Char('.') + fileExtension(m_options.format);
}

bool BackupStore::canContinue() const
{
    switch (m_scopeKind) {
    case ScopeKind::WholeDatabase:
        return true;
    case ScopeKind::Schemas:
        return !m_selectedSchemas.isEmpty();
    case ScopeKind::Tables:
        return !m_selectedTables.isEmpty();
    }
    // Each kind returns above. A new ScopeKind needs its own case here and in scope(), since
    // reaching this point is undefined behaviour.
    Q_UNREACHABLE();
}

BackupScope BackupStore::scope() const
{
    switch (m_scopeKind) {
    case ScopeKind::WholeDatabase:
        return BackupScope::wholeDatabase();
    case ScopeKind::Schemas: {
        // A QSet has no fixed order; sorting makes equal selections give the same command.
        QStringList names(m_selectedSchemas.cbegin(), m_selectedSchemas.cend());
        std::sort(names.begin(), names.end());
        return BackupScope::schemas(names);
    }
    case ScopeKind::Tables: {
        QList<TableIdentifier> tables(m_selectedTables.cbegin(), m_selectedTables.cend());
        std::sort(tables.begin(), tables.end(), [](const TableIdentifier &a, const TableIdentifier &b) {
            // The name decides when the schemas are equal: a.z comes before b.a, and b.a before
            // b.c.
            if (const int c = a.schema.compare(b.schema))
                return c < 0;
            return a.name < b.name;
        });
        return BackupScope::tables(tables);
    }
    }
    Q_UNREACHABLE();
}

void BackupStore::prepareReview(const QString &destination)
{
    // In other phases the call changes nothing, so the destination stays the one the command under
    // review was built with.
    if (!phase().is(Phase::Kind::Configuring) && !phase().is(Phase::Kind::Failed))
        return;
    // pg_dump is given this path as it stands: make it absolute, as a file URL is.
    const QString output = QFileInfo(destination).absoluteFilePath();
    assign(m_destinationURL, output);
    // The builder gets copies taken now, so edits to the form while the tool is located do not
    // reach this command.
    startPreparation(ExternalTool::PgDump, m_database, m_options.customFlags, {output},
                     [database = m_database, scope = scope(), options = m_options,
                      output](const QString &executable, const ExternalToolRunContext &context) {
                         return BackupCommandBuilder::command(executable, context, database, scope, options, output);
                     });
}

void BackupStore::run()
{
    if (!m_destinationURL)
        return;
    // pg_dump writes the names of what it dumps in its session's encoding.
    ToolErrorTally output = ToolErrorTally::pgDump();
    // The encoding has to be set before the tally is moved into the run.
    output.startIn(startingEncoding());
    startRun(QStringLiteral("pg_dump"), m_destinationURL, std::move(output));
}

} // namespace pelidor
