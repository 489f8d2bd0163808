#pragma once

#include "core/driver/SQLDialect.h"
#include "core/models/DBValue.h"
#include "core/models/TableIdentifier.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace pelidor::ImportSQLBuilder {

// The most rows in one INSERT statement.
inline constexpr int maxRowsPerBatch = 200;
// The parameter budget of one INSERT statement, which limits the rows of wide tables.
inline constexpr int maxParametersPerStatement = 20000;

// Rows per INSERT: 200 up to 100 columns, then as many as stay within 20000 parameters (one row
// at least, however wide).
int rowsPerBatch(qsizetype columnCount);

struct InsertStatement {
    QString sql;
    QList<DBValue> parameters;
};

// The multi-row INSERT of `rowCount` rows into the columns: one placeholder per value, numbered
// on across the rows, each cast to its column's type when `columnTypes` has it.
QString insertSQL(const TableIdentifier &table, const QStringList &columns, const QHash<QString, QString> &columnTypes,
                  qsizetype rowCount, const SQLDialect &dialect);

// insertSQL for the rows (each one value per column, in column order), with their values as
// the parameters in row order.
InsertStatement insertStatement(const TableIdentifier &table, const QStringList &columns,
                                const QHash<QString, QString> &columnTypes, const QList<QList<DBValue>> &rows,
                                const SQLDialect &dialect);

} // namespace pelidor::ImportSQLBuilder
