#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace pelidor {

// How far an import run has got. The counts are those of the batch INSERTs that have ended.
struct ImportProgress {
    qint64 rowsImported = 0;          // rows the server reported inserted (the INSERTs' command tags)
    qint64 bytesRead = 0;             // bytes of the file read so far
    std::optional<qint64> totalBytes; // the file's size; none when it cannot be read
    qint64 rowsRead = 0;              // data rows of the file those INSERTs carried
    // The table's rule replaces its inserts (DatabaseConnection::insertsReplacedByRule):
    // rowsImported counts what the rule's statement did, not rows of the table.
    bool insertsReplacedByRule = false;

    // The running count as the wizard shows it: "N rows imported", with the rows read beside it
    // when the server stored another number of them, or what the rule reported in their place.
    QString counterText() const;
    // The outcome of a finished run into `target` (as shown): "Imported N row(s) into <target>.",
    // with the rows read and why the two may differ when they do. It never counts a row in the
    // table that the server did not report stored there.
    QString summary(const QString &target) const;

    friend bool operator==(const ImportProgress &, const ImportProgress &) = default;
};

} // namespace pelidor
