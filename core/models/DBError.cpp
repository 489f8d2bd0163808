/*
 * Builds the error's text and maps stages to their raw text and back. Both directions search the
 * one table, so a new stage needs a row there: without it rawValue, which the constructor calls
 * through errorDescription, would run into its unreachable end.
 */
#include "core/models/DBError.h"

#include <array>
#include <utility>

namespace pelidor {

namespace {

constexpr std::array stages{
    std::pair{DBError::Stage::Tunnel, "SSH tunnel"},
    std::pair{DBError::Stage::Authentication, "authentication"},
    std::pair{DBError::Stage::Network, "network"},
    std::pair{DBError::Stage::Sql, "SQL"},
    std::pair{DBError::Stage::Introspection, "introspection"},
    std::pair{DBError::Stage::ExternalTool, "external tool"},
    std::pair{DBError::Stage::Persistence, "persistence"},
};

} // namespace

// The what text is built once here, because what() hands out a pointer into it. It is computed
// from the stage and message, so m_what must stay declared after them: members are initialised in
// declaration order.
DBError::DBError(Stage stage, QString message, std::optional<QString> sqlState, std::optional<int> position)
    : m_stage(stage)
    , m_message(std::move(message))
    , m_sqlState(std::move(sqlState))
    , m_position(position)
    , m_what(errorDescription().toUtf8())
{}

QString DBError::errorDescription() const
{
    return rawValue(m_stage) + QStringLiteral(" error: ") + m_message;
}

QString DBError::rawValue(Stage stage)
{
    for (const auto &[s, text] : stages) {
        if (s == stage)
            return QString::fromLatin1(text);
    }
    Q_UNREACHABLE();
}

std::optional<DBError::Stage> DBError::stageFromRawValue(const QString &raw)
{
    for (const auto &[s, text] : stages) {
        if (raw == QLatin1String(text))
            return s;
    }
    return std::nullopt;
}

} // namespace pelidor
