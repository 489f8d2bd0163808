#pragma once

#include <QByteArray>

#include <optional>
#include <vector>

namespace pelidor {

// A statement ready for libpq: its text and its bound parameters, each with its type
// identifier (0 lets the server infer it), its bytes (absent for NULL) and their format.
struct PGQuery {
    enum class Format { Text = 0, Binary = 1 };

    QByteArray sql;
    std::vector<quint32> types;
    std::vector<std::optional<QByteArray>> values;
    std::vector<Format> formats;
    // When set, the statement runs as the session's prepared statement of this name, which the
    // session prepares from `sql` and `types` the first time it meets the name.
    QByteArray preparedName;

    void bind(quint32 type, std::optional<QByteArray> value, Format format)
    {
        types.push_back(type);
        values.push_back(std::move(value));
        formats.push_back(format);
    }
};

} // namespace pelidor
