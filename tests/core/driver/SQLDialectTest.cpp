/*
 * Checks what the dialect base class supplies when a dialect overrides only the required
 * operations. BareDialect quotes names in square brackets, which shows whether the inherited
 * statements go through the overridden quoteIdentifier or bring quotes of their own.
 */
#include "core/driver/SQLDialect.h"

#include <gtest/gtest.h>

using namespace pelidor;

namespace {

// Implements only what a dialect must; everything else comes from the base class.
class BareDialect final : public SQLDialect
{
public:
    QString quoteIdentifier(const QString &name) const override { return QLatin1Char('[') + name + QLatin1Char(']'); }
    QString quoteLiteral(const QString &text) const override { return QLatin1Char('\'') + text + QLatin1Char('\''); }
    QString parameterPlaceholder(int) const override { return QStringLiteral("?"); }
    QString limitClause(qint64 limit, qint64) const override { return QStringLiteral("TOP %1").arg(limit); }
    QString literal(const DBValue &value) const override { return value.displayString(); }
};

} // namespace

TEST(SQLDialectTest, DefaultsOfADialectWithOnlyTheRequiredOperations)
{
    const BareDialect dialect;
    EXPECT_EQ(dialect.defaultNewColumnType(), QStringLiteral("text"));
    EXPECT_TRUE(dialect.commonColumnTypes().isEmpty());
    // By default the expression comes back untouched and the type is dropped.
    EXPECT_EQ(dialect.castExpression(QStringLiteral("?"), QStringLiteral("numeric(10,2)")), QStringLiteral("?"));
    // The table name arrives already quoted and is inserted as it is, while the column name is
    // quoted here: c becomes [c]. The last argument, the conversion expression c::bigint, does not
    // appear in the default statement.
    EXPECT_EQ(dialect.alterColumnTypeStatement(QStringLiteral("[s].[t]"), QStringLiteral("c"), QStringLiteral("bigint"),
                                               QStringLiteral("c::bigint")),
              QStringLiteral("ALTER TABLE [s].[t] ALTER COLUMN [c] TYPE bigint"));
    const TableIdentifier index{QStringLiteral("s"), QStringLiteral("i")};
    EXPECT_EQ(dialect.dropIndexStatement(index, {QStringLiteral("s"), QStringLiteral("t")}),
              QStringLiteral("DROP INDEX [s].[i]"));
    // The same index with another table gives the same text, so the table argument has no
    // influence by default.
    EXPECT_EQ(dialect.dropIndexStatement(index, {QStringLiteral("x"), QStringLiteral("y")}),
              QStringLiteral("DROP INDEX [s].[i]"));
    // Each part is quoted on its own, full stops and quotes included.
    EXPECT_EQ(dialect.qualifiedName({QStringLiteral("a.b"), QStringLiteral("c\"d")}), QStringLiteral("[a.b].[c\"d]"));
}
