#pragma once

#include "DraftFixtures.h"

#include "core/ddl/DDLScriptBuilder.h"
#include "core/postgres/PostgresSQLDialect.h"
#include "core/postgres/PostgresTestSupport.h"
#include "core/util/Trim.h"

#include "support/QtPrinters.h"
#include "support/ServerSchemaTest.h"

#include <gtest/gtest.h>

#include <QHash>

#include <algorithm>

namespace pelidor {

inline void PrintTo(const ColumnInfo &column, std::ostream *out)
{
    *out << '"' << column.name.toStdString() << "\" " << column.typeName.toStdString()
         << (column.isNullable ? "" : " NOT NULL") << " DEFAULT "
         << column.defaultExpression.value_or(u"∅"_qs).toStdString();
}

} // namespace pelidor

namespace pelidor::test {

// A schema of its own per test, owned by the test user, whose name holds a quotation mark,
// capitals, spaces and a non-ASCII letter; dropped with everything in it afterwards. Statements
// run through the project's own driver, and tables are read back through its catalog reader.
class DDLServerTest : public ServerSchemaTest
{
protected:
    DDLServerTest() : ServerSchemaTest(QStringLiteral("D\u00e9\"dl Schema ")) {}

    // Runs SQL with "%T(name)" standing for the qualified name of a table of the schema.
    void run(const QString &sql) const { await(connection->execute(expandTables(sql))); }

    TableInfo load(const TableIdentifier &identifier) const { return await(connection->tableInfo(identifier)); }

    // Runs the draft's statements in one transaction.
    void apply(const TableDraft &draft) const
    {
        ASSERT_EQ(draft.validationError(), std::nullopt);
        const QStringList statements = DDLScriptBuilder::statements(draft, dialect);
        ASSERT_FALSE(statements.isEmpty());
        await(connection->execute(QStringLiteral("BEGIN")));
        for (const QString &statement : statements) {
            try {
                await(connection->execute(statement));
            } catch (const DBError &error) {
                await(connection->execute(QStringLiteral("ROLLBACK")));
                FAIL() << statement.toStdString() << ": " << error.errorDescription().toStdString();
            }
        }
        await(connection->execute(QStringLiteral("COMMIT")));
    }

    // The catalog's description of the table the draft names, as it should read once the
    // draft's statements ran: active columns in order (key columns without NULLs, blank defaults
    // absent), the key, and the indexes and foreign keys that are not dropped. Items created
    // without a name have an empty one here. Definitions and ordinals are not predicted.
    static TableInfo expectedInfo(const TableDraft &draft)
    {
        TableInfo info{.table = draft.identifier(), .primaryKeyColumns = draft.primaryKeyColumnNames()};
        for (const ColumnDraft &column : draft.activeColumns()) {
            std::optional<QString> defaultExpression = column.defaultExpression;
            if (defaultExpression && trimmedHorizontally(*defaultExpression).isEmpty())
                defaultExpression.reset();
            info.columns.append({column.name, column.typeName,
                                 column.isNullable && !info.primaryKeyColumns.contains(column.name), defaultExpression,
                                 0});
        }
        // Indexes and keys that stay follow the renames of their columns.
        QHash<QString, QString> renamed;
        for (const ColumnDraft &column : draft.activeColumns())
            if (column.original)
                renamed.insert(column.original->name, column.name);
        const auto renamedColumns = [&](QStringList columns) {
            for (QString &column : columns)
                column = renamed.value(column, column);
            return columns;
        };
        for (const IndexDraft &index : draft.indexes) {
            if (index.isDropped)
                continue;
            if (index.original && !index.isChanged())
                info.indexes.append(
                    {index.original->name, index.original->isUnique, {}, renamedColumns(index.original->columns)});
            else
                info.indexes.append({trimmedHorizontally(index.name), index.isUnique, {}, index.columns});
        }
        for (const ForeignKeyDraft &key : draft.foreignKeys) {
            if (key.isDropped)
                continue;
            if (key.original) {
                info.foreignKeys.append(*key.original);
                info.foreignKeys.last().columns = renamedColumns(key.original->columns);
            } else
                info.foreignKeys.append({trimmedHorizontally(key.name),
                                         key.columns,
                                         key.referencedTable,
                                         key.referencedColumns,
                                         key.onDelete,
                                         key.onUpdate,
                                         {}});
        }
        return info;
    }

    // Compares the catalog with an expected description: unnamed indexes and foreign keys are
    // matched by their columns.
    static void expectCatalog(const TableInfo &expected, const TableInfo &actual)
    {
        EXPECT_EQ(actual.table, expected.table);
        ASSERT_EQ(actual.columns.size(), expected.columns.size());
        for (qsizetype i = 0; i < expected.columns.size(); ++i) {
            ColumnInfo column = actual.columns[i];
            column.ordinal = 0;
            EXPECT_EQ(column, expected.columns[i]) << "column " << i;
        }
        EXPECT_EQ(actual.primaryKeyColumns, expected.primaryKeyColumns);
        EXPECT_EQ(actual.primaryKeyName.has_value(), !expected.primaryKeyColumns.isEmpty());

        EXPECT_EQ(actual.indexes.size(), expected.indexes.size());
        for (const IndexInfo &index : expected.indexes) {
            const auto match = std::find_if(actual.indexes.cbegin(), actual.indexes.cend(), [&](const IndexInfo &a) {
                return index.name.isEmpty() ? a.columns == index.columns : a.name == index.name;
            });
            ASSERT_NE(match, actual.indexes.cend()) << "index " << index.name.toStdString();
            EXPECT_EQ(match->columns, index.columns) << index.name.toStdString();
            EXPECT_EQ(match->isUnique, index.isUnique) << index.name.toStdString();
        }
        EXPECT_EQ(actual.foreignKeys.size(), expected.foreignKeys.size());
        for (const ForeignKeyInfo &key : expected.foreignKeys) {
            const auto match = std::find_if(actual.foreignKeys.cbegin(), actual.foreignKeys.cend(),
                                            [&](const ForeignKeyInfo &a) {
                                                return key.name.isEmpty() ? a.columns == key.columns
                                                                          : a.name == key.name;
                                            });
            ASSERT_NE(match, actual.foreignKeys.cend()) << "foreign key " << key.name.toStdString();
            ForeignKeyInfo found = *match;
            found.name = key.name;
            found.definition = key.definition;
            EXPECT_EQ(found.columns, key.columns);
            EXPECT_EQ(found.referencedTable, key.referencedTable);
            EXPECT_EQ(found.referencedColumns, key.referencedColumns);
            EXPECT_EQ(found.onDelete, key.onDelete) << key.name.toStdString();
            EXPECT_EQ(found.onUpdate, key.onUpdate) << key.name.toStdString();
        }
    }

    // Runs the draft and compares the catalog with what it describes.
    void applyAndCompare(const TableDraft &draft) const
    {
        apply(draft);
        if (::testing::Test::HasFatalFailure())
            return;
        expectCatalog(expectedInfo(draft), load(draft.identifier()));
    }

    PostgresSQLDialect dialect;
};

} // namespace pelidor::test
