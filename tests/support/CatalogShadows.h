#pragma once

#include <QString>
#include <QStringList>

namespace pelidor::test {

// Temporary tables named like the catalog tables and the types the program's own reads name. A
// temporary table is found before the catalog by an unqualified name, and so is its row type,
// which also takes the place of a type of that name in a cast ("::int4"): created in a session,
// they make every such read fail, and inside a transaction block fail the block. One statement
// each.
inline QStringList catalogShadowsSQL(const QStringList &types = {QStringLiteral("oid"), QStringLiteral("int2"),
                                                                 QStringLiteral("int4"), QStringLiteral("int8"),
                                                                 QStringLiteral("float8")})
{
    const QStringList tables{QStringLiteral("pg_class"),      QStringLiteral("pg_namespace"),
                             QStringLiteral("pg_attribute"),  QStringLiteral("pg_attrdef"),
                             QStringLiteral("pg_index"),      QStringLiteral("pg_am"),
                             QStringLiteral("pg_constraint"), QStringLiteral("pg_trigger"),
                             QStringLiteral("pg_inherits"),   QStringLiteral("pg_proc"),
                             QStringLiteral("pg_database")};
    QStringList statements;
    for (const QString &name : tables + types)
        statements.append(QStringLiteral("CREATE TEMPORARY TABLE %1 (x int)").arg(name));
    return statements;
}

} // namespace pelidor::test
