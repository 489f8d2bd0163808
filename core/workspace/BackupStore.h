#pragma once

#include "core/externaltools/BackupOptions.h"
#include "core/externaltools/BackupScope.h"
#include "core/models/TableIdentifier.h"
#include "core/workspace/ExternalToolStore.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace pelidor {

// The state of one backup of one database by pg_dump: what to back up and how, the destination
// file, the exact command for review, the run with its live output tail, and the outcome (the
// phases, the command and the run are those of ExternalToolStore). Used for one sheet: the host
// calls teardown() before dropping it.
class BackupStore final : public ExternalToolStore
{
    Q_OBJECT
public:
    enum class ScopeKind {
        WholeDatabase, // "wholeDatabase"
        Schemas,       // "schemas"
        Tables,        // "tables"
    };

    BackupStore(QString database, QStringList availableSchemas, QList<TableIdentifier> availableTables,
                ExternalToolContextSupplier contextSupplier, ToolLocator locator = ToolLocator::standard(),
                ToolLogDirectoryProvider logDirectoryProvider = defaultLogDirectory, QObject *parent = nullptr);

    // The form. The selections of the kinds not chosen are kept for when the user comes back;
    // only the current kind's selection is used.
    ScopeKind scopeKind() const { return m_scopeKind; }
    void setScopeKind(ScopeKind kind) { assign(m_scopeKind, kind); }
    const QSet<QString> &selectedSchemas() const { return m_selectedSchemas; }
    void setSelectedSchemas(QSet<QString> schemas) { assign(m_selectedSchemas, std::move(schemas)); }
    const QSet<TableIdentifier> &selectedTables() const { return m_selectedTables; }
    void setSelectedTables(QSet<TableIdentifier> tables) { assign(m_selectedTables, std::move(tables)); }
    const BackupOptions &options() const { return m_options; }
    void setOptions(BackupOptions options) { assign(m_options, std::move(options)); }

    const QStringList &availableSchemas() const { return m_availableSchemas; }
    const QList<TableIdentifier> &availableTables() const { return m_availableTables; }
    const QString &database() const { return m_database; }
    // The file pg_dump writes (an absolute path).
    const std::optional<QString> &destinationURL() const { return m_destinationURL; }

    // "<database>.sql" or "<database>.dump", by the format.
    QString suggestedFileName() const;
    bool canContinue() const;
    // The current selection, sorted: schema names in text order, tables by schema then name.
    BackupScope scope() const;

    // From configuring or failed: keeps the destination, locates pg_dump, obtains the
    // connection's run context and builds the command from the form as it is now. Custom flags
    // that would choose another database, server, file, format or job are refused at once,
    // naming the word (CustomFlags).
    void prepareReview(const QString &destination);
    // From reviewing: runs the command. pg_dump writes beside the destination, and a previous
    // file there is replaced only once the new backup is complete; a run that does not succeed
    // leaves nothing of its own.
    void run();

private:
    ScopeKind m_scopeKind = ScopeKind::WholeDatabase;
    QSet<QString> m_selectedSchemas;
    QSet<TableIdentifier> m_selectedTables;
    BackupOptions m_options;
    const QStringList m_availableSchemas;
    const QList<TableIdentifier> m_availableTables;
    const QString m_database;
    std::optional<QString> m_destinationURL;
};

} // namespace pelidor
