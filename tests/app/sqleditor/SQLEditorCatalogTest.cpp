// Object completion from the workspace's catalog of the test PostgreSQL.

#include "SQLEditorTestSupport.h"

#include "core/workspace/WorkspaceCompletionCatalog.h"
#include "core/workspace/WorkspaceTestSupport.h"

#include <QSignalSpy>

namespace pelidor::test {
namespace {

using EditorCatalogTest = WorkspaceTest;

// Checks the editor's completion list while a workspace's catalog goes from not loaded, to loaded,
// to refreshed. The editor reads the catalog object that the workspace fills, so the same call to
// completionItems() gives keywords first, then the database's objects before them. The helper
// flattens items to "id/detail" strings and keeps order and repeats, so the expected lists also
// pin ranking and two entries that share one id.
QStringList ids(const QList<SQLCompletionItem> &items)
{
    QStringList result;
    for (const SQLCompletionItem &item : items)
        result.append(item.id + QLatin1Char('/') + item.detail);
    return result;
}

TEST_F(EditorCatalogTest, ObjectsAreOfferedOnceTheCatalogHasLoadedAndFollowARefresh)
{
    PELIDOR_REQUIRE_POSTGRES(pg);
    prepare(pg, 1);
    ProviderProbe probe = this->probe();
    const auto workspace = makeWorkspace(probe);
    WorkspaceCompletionCatalog *catalog = WorkspaceCompletionCatalog::of(workspace.get());
    EXPECT_EQ(WorkspaceCompletionCatalog::of(workspace.get()), catalog);

    const auto store = makeStore();
    RecordingUserDefaults defaults;
    // The empty deleter keeps the shared pointer from deleting an object that lives on the stack.
    PreferencesStore preferences(std::shared_ptr<UserDefaults>(&defaults, [](UserDefaults *) {}));
    SQLEditorView editor(store.get(), nullptr, &preferences, catalog, SQLFormatterService::shared());
    store->setText(QStringLiteral("SELECT * FROM ord"));
    editor.textView()->SendScintilla(Base::SCI_DOCUMENTEND);
    EXPECT_EQ(ids(editor.completionItems()), (QStringList{"keyword-ORDER BY/keyword"}));

    QSignalSpy changes(catalog, &WorkspaceCompletionCatalog::catalogChanged);
    workspace->activate();
    ASSERT_TRUE(settle(*workspace));
    // The signal may already have come while the workspace settled, and wait() only sees a later
    // one, so the count is looked at first.
    ASSERT_TRUE(changes.count() > 0 || changes.wait(60'000));
    EXPECT_EQ(ids(editor.completionItems()),
              (QStringList{"function-order_count/sales", "function-order_count/sales", "view-order_totals/sales",
                           "table-orders/sales", "keyword-ORDER BY/keyword"}));

    // The table is created over a separate connection, so the workspace learns of it through
    // refresh().
    ConnectionConfig config = configFor(pg, pg.tlsPort, TLSMode::Require);
    config.database = database(0);
    const auto connection = connectAs(config, pg.password);
    await(connection->execute(QStringLiteral("CREATE TABLE public.ordinals (n int)")));
    await(connection->close());
    changes.clear();
    workspace->refresh();
    ASSERT_TRUE(changes.wait(60'000));
    EXPECT_EQ(ids(editor.completionItems()),
              (QStringList{"function-order_count/sales", "function-order_count/sales", "view-order_totals/sales",
                           "table-orders/sales", "table-ordinals/public", "keyword-ORDER BY/keyword"}));

    store->teardown();
}

} // namespace
} // namespace pelidor::test
