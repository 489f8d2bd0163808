#pragma once

#include <QString>
#include <QtGlobal>

namespace pelidor {

// Where an import or export run stands: being set up, running, finished with the rows it
// imported or wrote, or failed with the text shown.
class TransferPhase
{
public:
    enum class Kind { Configuring, Running, Finished, Failed };

    static TransferPhase configuring() { return TransferPhase(Kind::Configuring); }
    static TransferPhase running() { return TransferPhase(Kind::Running); }
    static TransferPhase finished(qint64 rows);
    static TransferPhase failed(QString message);

    Kind kind() const { return m_kind; }
    qint64 rows() const { return m_rows; }               // Finished: the rows imported or written
    const QString &message() const { return m_message; } // Failed: the text shown

    friend bool operator==(const TransferPhase &, const TransferPhase &) = default;

private:
    explicit TransferPhase(Kind kind) : m_kind(kind) {}

    Kind m_kind;
    qint64 m_rows = 0;
    QString m_message;
};

} // namespace pelidor
