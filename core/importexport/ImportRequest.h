#pragma once

#include "core/importexport/ImportColumnMapping.h"
#include "core/importexport/ImportTargetMode.h"
#include "core/importexport/NewTableColumn.h"
#include "core/models/TableIdentifier.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

namespace pelidor {

// Everything one import run needs: the file, how to read it, and where its rows go.
struct ImportRequest {
    QString fileURL;          // the local path of the CSV file
    QString delimiter;        // one character; the quote is always the double quote
    bool hasHeaderRow = true; // the first row names the columns and is not loaded
    ImportTargetMode mode = ImportTargetMode::Append;
    // The table that receives the rows; for CreateTable the schema and name of the new table.
    TableIdentifier table;
    // Append and TruncateThenLoad: the field at each mapping's csvIndex goes into its target
    // column; mappings without a target are skipped.
    QList<ImportColumnMapping> mappings;
    // Type name by column name, to read the field text and cast the placeholders. CreateTable
    // adds the new columns' types itself.
    QHash<QString, QString> columnTypes;
    // CreateTable: the new table's columns, each loaded from the field at its csvIndex.
    QList<NewTableColumn> newTableColumns;
    // CreateTable: the csvIndex of each new column whose type is the one proposed from the
    // file's sample. Its fields must read back as written (ImportValueCheck::Keep::Text), as
    // the proposal judged the sample; a type the user chose keeps the values only.
    QSet<qsizetype> proposedTypeColumns;
    // The longest row, in characters (UTF-16 code units, delimiters included): a longer one fails
    // the run with its row number, so a file without line breaks cannot fill the memory.
    qsizetype maxRowLength = 256 * 1024 * 1024;
};

} // namespace pelidor
