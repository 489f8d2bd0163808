// The editor over a SQL tab's store that runs against the test PostgreSQL: the server's error
// position underlines its token.

#include "SQLEditorTestSupport.h"

#include "core/sqleditor/SQLEditorServerTest.h"

namespace pelidor::test {
namespace {

// Runs a failing statement on the server and follows its error position into the editor's
// underline, then removes the underline with a key press. The store runs the text and keeps the
// error highlight; the editor over it turns that into a Scintilla indicator. The editor holds a
// plain pointer to the base fixture's store, so TearDown() destroys the editor before the base
// class cleans up.
class EditorServerErrorTest : public SQLEditorServerTest
{
protected:
    EditorServerErrorTest() : SQLEditorServerTest(QStringLiteral("editor error \u00e9 ")) {}

    void TearDown() override
    {
        editor.reset();
        SQLEditorServerTest::TearDown();
    }

    std::unique_ptr<SQLEditorView> editor;
};

TEST_F(EditorServerErrorTest, TheServersErrorPositionIsUnderlinedUntilTheFirstKey)
{
    ASSERT_TRUE(serverReady());
    store = std::make_unique<SQLEditorStore>(QStringLiteral("db"), std::make_shared<PostgresSQLDialect>(),
                                             providerOf(connection), SQLEditorStore::defaultSplitDebounce,
                                             SQLEditorStore::defaultResultRowCap, SQLEditorStore::defaultResultSetLimit,
                                             SQLEditorStore::defaultMessageLimit,
                                             SQLEditorStore::defaultTransactionTimeout,
                                             SQLEditorStore::defaultTransactionWarningLead, HistoryRecorder());
    RecordingUserDefaults defaults;
    PreferencesStore preferences(std::shared_ptr<UserDefaults>(&defaults, [](UserDefaults *) {}));
    SQLEditorProxy proxy;
    editor = std::make_unique<SQLEditorView>(store.get(), &proxy, &preferences, nullptr, SQLFormatterService::shared());
    editor->resize(640, 200);
    editor->show();
    editor->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor.get()));

    int passes = 0;
    ASSERT_NE(editor->highlighter(), nullptr);
    QObject::connect(editor->highlighter(), &SQLHighlighter::highlightsApplied, [&] { ++passes; });
    // Characters outside ASCII stand before the error so that the ways of counting differ. The
    // token starts at UTF-16 offset 34 but at UTF-8 byte 37: é takes one byte more than its units,
    // the emoji two.
    const QString sql = QStringLiteral("SELECT 'é\U0001F600' AS smile;\nSELECT 1 + nosuchcolumn FROM pg_class;\n");
    store->setText(sql);
    store->runAll();
    ASSERT_TRUE(waitUntil([&] { return !store->isRunning(); }));
    const qsizetype token = sql.indexOf(QStringLiteral("nosuchcolumn"));
    ASSERT_EQ(editor->underlinedRange(), (UTF16Range{token, token + 12}));
    const auto underlined = [&](qsizetype offset) {
        return editor->textView()->SendScintilla(Base::SCI_INDICATORVALUEAT, SQLEditorView::errorIndicator,
                                                 editor->textView()->positionFromUTF16(offset));
    };
    // The range is half open: 34 to 46 underlines offsets 34 and 45, but neither 33 nor 46.
    EXPECT_EQ(underlined(token - 1), 0);
    EXPECT_NE(underlined(token), 0);
    EXPECT_NE(underlined(token + 11), 0);
    EXPECT_EQ(underlined(token + 12), 0);

    // Colours arrive from a pass of their own, so the screenshot waits for one to show them
    // together with the underline.
    ASSERT_TRUE(waitUntil([&] { return passes > 0; }));
    EXPECT_TRUE(saveScreenshot(editor.get(), QStringLiteral("sqleditor-error-underline")));

    editor->textView()->setFocus();
    QTest::keyClick(editor->textView(), Qt::Key_Space);
    EXPECT_EQ(editor->underlinedRange(), std::nullopt);
    EXPECT_EQ(underlined(token + 1), 0);
    // The key clears the store's highlight too, not just the drawing in the editor.
    EXPECT_EQ(store->errorHighlight(), std::nullopt);
}

} // namespace
} // namespace pelidor::test
