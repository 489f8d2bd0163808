#pragma once

#include <QString>

#include <optional>

namespace pelidor {

// Which column of an existing table receives one CSV field. Identified by `csvIndex`; only
// `targetColumn` changes once made.
struct ImportColumnMapping {
    qsizetype csvIndex = 0;              // 0-based position of the field in a row
    QString header;                      // the header row's text or a placeholder name, as shown
    std::optional<QString> targetColumn; // none: the field is not imported

    friend bool operator==(const ImportColumnMapping &, const ImportColumnMapping &) = default;
};

} // namespace pelidor
