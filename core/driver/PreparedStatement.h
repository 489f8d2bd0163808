#pragma once

#include <QString>

#include <utility>

namespace pelidor {

// A statement text that one connection runs many times with different parameters
// (DatabaseConnection::prepare). It belongs to the connection that made it.
class PreparedStatement
{
public:
    PreparedStatement() = default;
    PreparedStatement(QString sql, quint64 id) : m_sql(std::move(sql)), m_id(id) {}

    const QString &sql() const { return m_sql; }
    // The connection's own key for what it keeps of the statement; 0 when it keeps nothing.
    quint64 id() const { return m_id; }

private:
    QString m_sql;
    quint64 m_id = 0;
};

} // namespace pelidor
