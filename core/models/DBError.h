#pragma once

#include <QString>

#include <exception>
#include <optional>

namespace pelidor {

// The error of every core failure that reaches the user. Its description is the one text the
// interface shows: the stage's text, " error: " and the message.
class DBError : public std::exception
{
public:
    enum class Stage {
        Tunnel,
        Authentication,
        Network,
        Sql,
        Introspection,
        ExternalTool,
        Persistence,
    };

    DBError(Stage stage, QString message, std::optional<QString> sqlState = std::nullopt,
            std::optional<int> position = std::nullopt);

    Stage stage() const { return m_stage; }
    const QString &message() const { return m_message; }
    const std::optional<QString> &sqlState() const { return m_sqlState; }
    // 1-based character position in the statement, as the server reports it.
    const std::optional<int> &position() const { return m_position; }

    QString errorDescription() const;
    const char *what() const noexcept override { return m_what.constData(); }

    static QString rawValue(Stage stage);
    // Exact, case-sensitive match of a stage's raw text.
    static std::optional<Stage> stageFromRawValue(const QString &raw);

private:
    Stage m_stage;
    QString m_message;
    std::optional<QString> m_sqlState;
    std::optional<int> m_position;
    QByteArray m_what;
};

} // namespace pelidor
