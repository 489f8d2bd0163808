#pragma once

#include <QString>
#include <QStringList>

namespace pelidor {

// The last lines of a tool's output, oldest first, for the live log view. Bounded: at most
// `limit` lines of at most `maxLineLength` characters (and "…"), however much the tool writes.
class ToolLogTail
{
public:
    static constexpr int defaultLimit = 200;
    static constexpr int maxLineLength = 500; // user-perceived characters

    explicit ToolLogTail(int limit = defaultLimit);

    void append(const QString &line);

    const QStringList &lines() const { return m_lines; }
    int limit() const { return m_limit; }

private:
    QStringList m_lines;
    int m_limit;
};

} // namespace pelidor
