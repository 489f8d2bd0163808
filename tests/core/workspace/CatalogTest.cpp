/*
 * Checks, on hand-built catalogs and without a server, how catalogs are cached, read by schema,
 * searched and grouped into tables. Small helpers build objects, catalogs and saved queries, and
 * others turn results into lists of names, so that a check compares a whole order at once. Most
 * expected lists differ from the stored order on purpose, which shows whether score, name or
 * stored position decided. Each test builds its own data and shares no state with another.
 */
#include "core/workspace/CatalogCache.h"
#include "core/workspace/CatalogTables.h"
#include "core/workspace/DatabaseCatalog.h"
#include "core/workspace/ObjectSearch.h"
#include "core/workspace/SavedQuerySearch.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace pelidor::test {
namespace {

// A function gets an empty but present fourth value, and any other kind gets nullopt. Tests
// compare whole objects, so an expected object has to be built here with the same kind as the
// stored one.
DatabaseObject catalogObject(const QString &schema, const QString &name,
                             DatabaseObjectKind kind = DatabaseObjectKind::Table)
{
    return {kind, schema, name, kind == DatabaseObjectKind::Function ? std::optional(QString()) : std::nullopt};
}

// A catalog told apart from others by its one schema's name.
DatabaseCatalog catalogNamed(const QString &name)
{
    // The object map stays empty because the cache tests read nothing but the schema name.
    return {{SchemaInfo{name, false}}, {}, false};
}

QString cachedName(CatalogCache &cache, const QString &database)
{
    const auto catalog = cache.catalog(database);
    return catalog ? catalog->schemas.first().name : QStringLiteral("<none>");
}

TEST(CatalogCacheTest, LeastRecentlyUsedGoesFirst)
{
    CatalogCache cache;
    // The default limit is 8 and the loop below stores exactly eight catalogs, so nothing is
    // evicted until the ninth.
    EXPECT_EQ(cache.limit(), 8);
    for (const QString database : {"a", "b", "c", "d", "e", "f", "g", "h"})
        cache.store(catalogNamed(database), database);
    EXPECT_EQ(cachedName(cache, "a"), "a");        // a look-up is a use
    EXPECT_EQ(cachedName(cache, "zzz"), "<none>"); // a miss changes nothing
    // The ninth catalog pushes one out. "a" was stored first but has just been read, so "b" is now
    // the oldest and goes.
    cache.store(catalogNamed("i"), "i");
    // databases() lists from the least to the most recently used, so the next one to be evicted
    // stands first.
    EXPECT_EQ(cache.databases(), (QStringList{"c", "d", "e", "f", "g", "h", "a", "i"}));

    // Replacing a cached catalog moves it to the recent end and evicts nothing.
    cache.store(catalogNamed("c2"), "c");
    // "c" stood at the oldest end and would have been next to go. There are still eight entries,
    // and "d" is now first.
    EXPECT_EQ(cache.databases(), (QStringList{"d", "e", "f", "g", "h", "a", "i", "c"}));
    EXPECT_EQ(cachedName(cache, "c"), "c2");

    // Names compare exactly.
    cache.store(catalogNamed("A"), "A");
    // Storing "A" evicts "d", not "a": the two are separate entries, and each returns its own
    // catalog.
    EXPECT_EQ(cachedName(cache, "A"), "A");
    EXPECT_EQ(cachedName(cache, "a"), "a");

    // Clearing drops the entries but leaves the limit as it was.
    cache.removeAll();
    EXPECT_TRUE(cache.databases().isEmpty());
    EXPECT_EQ(cache.limit(), 8);
}

// Limits of 0 and -3 are raised to 1, so the cache can hold the catalog stored last. With room for
// one, storing "b" evicts "a".
TEST(CatalogCacheTest, ALimitBelowOneKeepsOneCatalog)
{
    for (const qint64 limit : {0, -3, 1}) {
        CatalogCache cache(limit);
        EXPECT_EQ(cache.limit(), 1);
        cache.store(catalogNamed("a"), "a");
        cache.store(catalogNamed("b"), "b");
        EXPECT_EQ(cache.databases(), QStringList{"b"});
    }
}

TEST(DatabaseCatalogTest, ObjectsBySchemaAndAll)
{
    DatabaseCatalog empty;
    EXPECT_TRUE(empty.allObjects().isEmpty());

    // "pg_catalog" is listed as a schema but has no entry in the object map, which is the case of
    // a schema known to exist without stored objects.
    const DatabaseCatalog catalog{
        {{"pg_catalog", true}, {"public", false}, {"sales", false}},
        {{"public", {catalogObject("public", "b"), catalogObject("public", "a")}},
         {"sales", {catalogObject("sales", "c")}}},
        false,
    };
    // A listed schema without objects, an unknown name and a name in the wrong case all give an
    // empty list, not an error.
    EXPECT_TRUE(catalog.objects("pg_catalog").isEmpty());
    EXPECT_TRUE(catalog.objects("nowhere").isEmpty());
    EXPECT_TRUE(catalog.objects("Public").isEmpty());
    const QList<DatabaseObject> all = catalog.allObjects();
    ASSERT_EQ(all.size(), 3);
    // Each schema's objects together and in stored order, whichever schema comes first.
    const qsizetype b = all.indexOf(catalogObject("public", "b"));
    // value() returns a default object when the index is past the end, so a wrongly placed "b"
    // fails the comparison instead of reading out of range.
    EXPECT_EQ(all.value(b + 1), catalogObject("public", "a"));
    EXPECT_TRUE(all.contains(catalogObject("sales", "c")));
}

// The kind is left out of the text, so a table and a function of the same name look alike here and
// need a separate check of their kind.
QStringList names(const QList<DatabaseObject> &objects)
{
    QStringList result;
    for (const DatabaseObject &o : objects)
        result.append(o.schema + "." + o.name);
    return result;
}

TEST(ObjectSearchTest, RanksByScoreThenNameThenCatalogOrder)
{
    const QList<SchemaInfo> schemas{{"public", false}, {"sales", false}};
    const DatabaseCatalog catalog{
        schemas,
        {{"public",
          {catalogObject("public", "vendors"), catalogObject("public", "customer_orders"),
           catalogObject("public", "order_items"), catalogObject("public", "orders"),
           catalogObject("public", "orders", DatabaseObjectKind::Function),
           catalogObject("public", "Orders", DatabaseObjectKind::View), catalogObject("public", "oi"),
           catalogObject("public", "object_id", DatabaseObjectKind::Sequence)}},
         {"sales", {catalogObject("sales", "orders"), catalogObject("sales", "ord")}}},
        false,
    };
    // ord: 10 for orders, Orders and order_items ("O" before "o"; equal names keep catalog
    // order, schemas in the order given); customer_orders 3; vendors none; "ord" itself 10 too.
    EXPECT_EQ(names(ObjectSearch::search(catalog, schemas, "ord")),
              (QStringList{"public.Orders", "sales.ord", "public.order_items", "public.orders", "public.orders",
                           "sales.orders", "public.customer_orders"}));
    // This compares whole objects, so the case of the query may change neither the matches nor the
    // order of the two "orders" that differ only in kind.
    EXPECT_EQ(ObjectSearch::search(catalog, schemas, "ORD"), ObjectSearch::search(catalog, schemas, "ord"));
    const auto functionFirst = ObjectSearch::search(catalog, schemas, "ord");
    // Positions 3 and 4 are the two "public.orders". The table is stored before the function, and
    // the tie keeps that order.
    EXPECT_EQ(functionFirst[3].kind, DatabaseObjectKind::Table);
    EXPECT_EQ(functionFirst[4].kind, DatabaseObjectKind::Function);

    // The letters of a query may lie apart: "oi" matches object_id and order_items. By name
    // object_id would come before "oi", so the first place of "oi" is due to its score.
    EXPECT_EQ(names(ObjectSearch::search(catalog, schemas, "oi")),
              (QStringList{"public.oi", "public.object_id", "public.order_items"}));
    // Only the given schemas, a query longer than every name, an empty query.
    EXPECT_EQ(names(ObjectSearch::search(catalog, {{"sales", false}}, "ord")),
              (QStringList{"sales.ord", "sales.orders"}));
    // The query has 17 characters and the longest name, customer_orders, has 15.
    EXPECT_TRUE(ObjectSearch::search(catalog, schemas, "customer_orders_x").isEmpty());
    // An empty query finds nothing here, whereas SavedQuerySearch::rank returns every node for
    // one.
    EXPECT_TRUE(ObjectSearch::search(catalog, schemas, "").isEmpty());
    // Spaces are a query like any other.
    EXPECT_TRUE(ObjectSearch::search(catalog, schemas, " ").isEmpty());
}

TEST(ObjectSearchTest, EqualScoresGoByCodePointAndTheListIsNotCut)
{
    // U+FF41 (fullwidth a) sorts before U+1D400 (mathematical bold A) by code point, although
    // its UTF-16 unit is larger than the surrogate's.
    const QString fullwidth = QStringLiteral("x\uFF41");
    const QString bold = QStringLiteral("x") + QString::fromUcs4(U"\U0001D400");
    // The bold name is stored before the fullwidth one, so keeping catalog order would give the
    // wrong result at the end of the list.
    QList<DatabaseObject> objects{catalogObject("s", bold), catalogObject("s", fullwidth)};
    // Adds x000 to x499, padded to three digits so that text order is also number order. With the
    // two names above that makes 502.
    for (int i = 0; i < 500; ++i)
        objects.append(catalogObject("s", QStringLiteral("x%1").arg(i, 3, 10, QChar('0'))));
    const DatabaseCatalog catalog{{{"s", false}}, {{"s", objects}}, false};
    const auto found = ObjectSearch::search(catalog, catalog.schemas, "x");
    ASSERT_EQ(found.size(), 502);
    EXPECT_EQ(found[0].name, "x000");
    EXPECT_EQ(found[500].name, fullwidth);
    EXPECT_EQ(found[501].name, bold);
}

TEST(ObjectSearchTest, ALimitKeepsTheHeadOfTheWholeOrder)
{
    // Scores, names and equal names in catalog order all decide within the head.
    QList<DatabaseObject> objects;
    // Every third name starts with "order_" and the others with "xorder_", so 100 names begin with
    // the query and 200 hold it further in: i = 0 gives order_0, i = 1 gives xorder_1.
    for (int i = 0; i < 300; ++i) {
        const QString name = QStringLiteral("%1order_%2").arg(i % 3 == 0 ? "" : "x").arg(i % 40);
        objects.append(catalogObject("s", name, i % 2 ? DatabaseObjectKind::Table : DatabaseObjectKind::Function));
    }
    const DatabaseCatalog catalog{{{"s", false}}, {{"s", objects}}, false};
    const QList<DatabaseObject> all = ObjectSearch::search(catalog, catalog.schemas, "ord");
    ASSERT_EQ(all.size(), 300);
    // Each limited result must equal the start of the full one. Limit 0 gives an empty list rather
    // than everything, and 400 is more than the 300 matches and gives all of them.
    for (const qsizetype limit : {0, 1, 7, 50, 299, 300, 400})
        EXPECT_EQ(ObjectSearch::search(catalog, catalog.schemas, "ord", limit), all.mid(0, limit)) << limit;
}

// Without a path the node gets one made from its name, so "b" becomes /q/b.sql. Passing a path
// lets two nodes share a name and still be told apart.
SavedQueryNode savedQuery(const QString &name, const QString &url = {})
{
    return SavedQueryNode{QUrl::fromLocalFile(url.isEmpty() ? QStringLiteral("/q/") + name + QStringLiteral(".sql")
                                                            : url),
                          name,
                          SavedQueryNode::Kind::Query,
                          {}};
}

QStringList namesOf(const QList<SavedQueryNode> &nodes)
{
    QStringList names;
    for (const SavedQueryNode &node : nodes)
        names.append(node.name);
    return names;
}

TEST(SavedQuerySearchTest, RanksByScoreThenCodePointNameKeepingTheWalkOrderOfTies)
{
    const QList<SavedQueryNode> walk{savedQuery("b"),
                                     savedQuery("B"),
                                     savedQuery("a"),
                                     savedQuery("dup", "/one/dup.sql"),
                                     savedQuery("Ähnlich"),
                                     savedQuery("A"),
                                     savedQuery("dup", "/two/dup.sql")};
    // An empty query takes every one; upper case comes before lower case, no locale.
    const QList<SavedQueryNode> all = SavedQuerySearch::rank(QString(), walk);
    // "Ähnlich" comes last because its first letter, U+00C4, lies above all ASCII letters; a
    // locale's order would put it near "A".
    EXPECT_EQ(namesOf(all), QStringList({"A", "B", "a", "b", "dup", "dup", "Ähnlich"}));
    // The paths show which "dup" is which: the one met first in the walk stays first.
    EXPECT_EQ(all[4].url.path(), "/one/dup.sql");
    EXPECT_EQ(all[5].url.path(), "/two/dup.sql");

    // A better score wins over the name; what does not match is left out.
    const QList<SavedQueryNode> scored{savedQuery("my orders report"), savedQuery("orders"), savedQuery("zzz")};
    // "my orders report" comes first both in the input and by name, so only the score can put
    // "orders" ahead of it.
    EXPECT_EQ(namesOf(SavedQuerySearch::rank(QStringLiteral("ord"), scored)),
              QStringList({"orders", "my orders report"}));
}

QStringList tableNames(const QList<TableIdentifier> &tables)
{
    QStringList result;
    for (const TableIdentifier &table : tables)
        result.append(table.schema + "." + table.name);
    return result;
}

TEST(CatalogTablesTest, OnlyTablesSchemaBySchemaInTheGivenOrderThenTheCatalogs)
{
    using K = DatabaseObjectKind;
    const DatabaseCatalog catalog{
        {{"public", false}, {"sales", false}, {"views_only", false}},
        {{"public",
          {catalogObject("public", "v", K::View), catalogObject("public", "b"), catalogObject("public", "A"),
           catalogObject("public", "f", K::Function), catalogObject("public", "a"),
           catalogObject("public", "m", K::MaterializedView)}},
         {"sales", {catalogObject("sales", "z"), catalogObject("sales", "s", K::Sequence)}},
         {"views_only", {catalogObject("views_only", "v", K::View)}}},
        false,
    };
    // The schema list sets the order of the groups, here the reverse of the catalog's.
    // "views_only" holds only a view and "gone" is not in the catalog, so neither gets a group.
    const QList<CatalogTables::Group> groups =
        CatalogTables::groups(catalog, {{"sales", false}, {"public", false}, {"views_only", false}, {"gone", false}});
    ASSERT_EQ(groups.size(), 2) << "a schema without tables has no group";
    EXPECT_EQ(groups[0].schema, "sales");
    EXPECT_EQ(groups[1].schema, "public");
    // Views, functions, sequences and materialized views are dropped, and the tables left keep
    // their stored order: b, A, a.
    EXPECT_EQ(tableNames(CatalogTables::flattened(groups)),
              (QStringList{"sales.z", "public.b", "public.A", "public.a"}));

    // The multi-table export's order: by name within each schema, ignoring case; "A" and "a"
    // compare equal and keep the catalog's order.
    EXPECT_EQ(tableNames(CatalogTables::flattened(CatalogTables::sortedByName(groups))),
              (QStringList{"sales.z", "public.A", "public.a", "public.b"}));
    EXPECT_TRUE(CatalogTables::groups(DatabaseCatalog{}, {{"public", false}}).isEmpty());
}

} // namespace
} // namespace pelidor::test
