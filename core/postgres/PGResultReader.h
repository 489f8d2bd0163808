#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

struct pg_result;

namespace pelidor {

// Typed, positional reads of a binary-format result of an internal statement (set-up, catalog).
// A value that is not of the asked type, or NULL where a value is required, throws a
// PGDecodingError.
class PGResultReader
{
public:
    explicit PGResultReader(const pg_result *result) : m_result(result) {}

    int count() const;

    QString text(int row, int column) const;
    std::optional<QString> optionalText(int row, int column) const;
    bool boolean(int row, int column) const;
    qint32 int32(int row, int column) const;
    std::optional<double> optionalFloat8(int row, int column) const;
    // A one-dimensional array of texts (text[] or name[]); absent for NULL.
    std::optional<QStringList> optionalTextList(int row, int column) const;
    QStringList textList(int row, int column) const;
    // A json value's text, as UTF-8 (the binary form of json is its text).
    QByteArray json(int row, int column) const;

private:
    const pg_result *m_result;
};

} // namespace pelidor
