#include "core/importexport/ImportError.h"

namespace pelidor {

ImportError::ImportError(QString message, std::optional<qint64> rowNumber, std::optional<RowRange> rowRange,
                         std::optional<QString> column)
    : m_message(std::move(message))
    , m_rowNumber(rowNumber)
    , m_rowRange(rowRange)
    , m_column(std::move(column))
    , m_what(description().toUtf8())
{}

QString ImportError::description() const
{
    if (m_rowNumber && m_column)
        return QStringLiteral("row %1, column “%2”: %3").arg(QString::number(*m_rowNumber), *m_column, m_message);
    if (m_rowNumber)
        return QStringLiteral("row %1: %2").arg(QString::number(*m_rowNumber), m_message);
    if (m_rowRange)
        return QStringLiteral("rows %1–%2: %3")
            .arg(QString::number(m_rowRange->first), QString::number(m_rowRange->second), m_message);
    return m_message;
}

} // namespace pelidor
