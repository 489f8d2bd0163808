#pragma once

#include "core/postgres/PostgresSQLDialect.h"
#include "core/workspace/SQLEditorStore.h"
#include "support/QtPrinters.h"
#include "support/WaitUntil.h"

#include <QCoroTask>

#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <memory>
#include <ostream>

namespace pelidor {

// The steps that the running of statements takes on the store, without a run.
class SQLEditorStoreTestAccess
{
public:
    static bool pendingSplit(const SQLEditorStore &store) { return store.m_pendingSplit; }
    static bool bufferDirty(const SQLEditorStore &store) { return store.m_bufferDirty; }
    static void resetForRun(SQLEditorStore &store) { store.resetForRun(); }
    static qint64 addResultSet(SQLEditorStore &store, SQLResultSet set) { return store.addResultSet(std::move(set)); }
    static void appendResultRows(SQLEditorStore &store, qint64 id, QList<SQLResultSet::Row> rows, bool hasMore)
    {
        store.appendResultRows(id, std::move(rows), hasMore);
    }
    static QCoro::Task<> resolveEditability(SQLEditorStore &store, qint64 resultID)
    {
        return SQLEditorStore::resolveEditability(QPointer(&store), resultID, {});
    }
    static const QHash<quint32, TableInfo> &tableInfoByOID(const SQLEditorStore &store)
    {
        return store.m_tableInfoByOID;
    }
    static void cacheTableInfo(SQLEditorStore &store, quint32 oid, TableInfo info)
    {
        store.m_tableInfoByOID.insert(oid, std::move(info));
    }
    static void setTransactionState(SQLEditorStore &store, TransactionState state) { store.setTransactionState(state); }
    static void stageEdits(SQLEditorStore &store, qint64 resultID, StagedEditSet edits)
    {
        store.m_resultEdits.insert(resultID, std::move(edits));
    }
    static QCoro::Task<std::shared_ptr<DatabaseConnection>> ensureSession(SQLEditorStore &store)
    {
        return SQLEditorStore::ensureSession(QPointer(&store));
    }
    static const std::shared_ptr<DatabaseConnection> &session(const SQLEditorStore &store) { return store.m_session; }
    // A session the store holds as if leased, with no connection to give it back to.
    static void adoptSession(SQLEditorStore &store, std::shared_ptr<DatabaseConnection> session)
    {
        store.m_session = std::move(session);
    }
    static void applyTransactionEffect(SQLEditorStore &store, TransactionEffect effect)
    {
        store.applyTransactionEffect(effect);
    }
    static bool dropSessionIfLost(SQLEditorStore &store, std::exception_ptr error)
    {
        return store.dropSessionIfLost(error, store.m_session);
    }
    // Awaited before each statement of a run is sent, and between each one's end (told in the
    // log) and the reads after it.
    static void holdAtPausePoints(SQLEditorStore &store, std::function<QCoro::Task<>()> hold)
    {
        store.m_pausePoint = std::move(hold);
    }
    // The run's statement has answered with rows, and its further rows and end are to come.
    static bool answering(const SQLEditorStore &store)
    {
        return store.m_isRunning && store.m_runStage == SQLEditorStore::RunStage::StatementAnswering;
    }
};

inline void PrintTo(const SQLStatementOutcome &outcome, std::ostream *out)
{
    *out << "message " << outcome.id << ": " << outcome.text().toStdString();
}

} // namespace pelidor

namespace pelidor::test {

using namespace std::chrono_literals;

inline QCoro::Task<std::shared_ptr<DatabaseConnection>> noConnection(QString)
{
    throw std::logic_error("this test reaches no database");
    co_return std::shared_ptr<DatabaseConnection>();
}

// A store with the workspace's limits unless a test passes its own.
struct StoreOptions {
    ConnectionProvider provider = noConnection;
    std::chrono::milliseconds splitDebounce = SQLEditorStore::defaultSplitDebounce;
    qint64 resultRowCap = SQLEditorStore::defaultResultRowCap;
    qint64 resultSetLimit = SQLEditorStore::defaultResultSetLimit;
    qint64 messageLimit = SQLEditorStore::defaultMessageLimit;
    std::chrono::milliseconds transactionTimeout = SQLEditorStore::defaultTransactionTimeout;
    std::chrono::milliseconds transactionWarningLead = SQLEditorStore::defaultTransactionWarningLead;
};

inline std::unique_ptr<SQLEditorStore> makeStore(StoreOptions options = {},
                                                 const QString &database = QStringLiteral("db"))
{
    return std::make_unique<SQLEditorStore>(database, std::make_shared<PostgresSQLDialect>(), options.provider,
                                            options.splitDebounce, options.resultRowCap, options.resultSetLimit,
                                            options.messageLimit, options.transactionTimeout,
                                            options.transactionWarningLead, HistoryRecorder());
}

// The texts of the store's message log, oldest first.
inline QStringList messageTexts(const SQLEditorStore &store)
{
    QStringList texts;
    for (const SQLStatementOutcome &message : store.messages())
        texts.append(message.text());
    return texts;
}

// Lets queued work run for a while: for asserting that something did not happen.
inline void spin(std::chrono::milliseconds duration = 30ms)
{
    waitUntil([] { return false; }, duration);
}

} // namespace pelidor::test
