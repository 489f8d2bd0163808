#pragma once

#include "app/sqleditor/SQLCompletionPopup.h"
#include "app/sqleditor/SQLEditorProxy.h"
#include "app/sqleditor/SQLEditorView.h"
#include "app/sqleditor/SQLHighlighter.h"
#include "app/sqleditor/SQLTextView.h"
#include "core/persistence/PreferencesStore.h"
#include "core/persistence/RecordingUserDefaults.h"
#include "core/sql/SQLFormatterService.h"
#include "core/sqleditor/SQLEditorTestSupport.h"
#include "support/AwaitTask.h"
#include "support/WaitUntil.h"
#include "support/app/Screenshot.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace pelidor::test {

using Base = QsciScintillaBase;

// An editor bound to a real store and real preferences, shown and focused.
class EditorTest : public ::testing::Test
{
protected:
    void SetUp() override { store = makeStore(); }

    void TearDown() override
    {
        editor.reset();
        if (store)
            store->teardown();
    }

    // Makes the editor over the store's current text.
    void open(SQLFormatterService &formatter = SQLFormatterService::shared())
    {
        editor = std::make_unique<SQLEditorView>(store.get(), &proxy, &preferences, nullptr, formatter);
        editor->resize(640, 320);
        editor->show();
        editor->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(editor.get()));
        view()->setFocus();
        ASSERT_TRUE(waitUntil([&] { return view()->hasFocus(); }, std::chrono::seconds(5)));
    }

    SQLTextView *view() const { return editor->textView(); }

    // Types the text key by key; units QTest has no key for arrive as text alone.
    void type(const QString &text) { typeInto(view(), text); }

    static void typeInto(QWidget *widget, const QString &text)
    {
        for (const QChar unit : text) {
            if (unit.unicode() < 0x80) {
                QTest::keyClick(widget, unit.toLatin1());
                continue;
            }
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(unit));
            QApplication::sendEvent(widget, &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(unit));
            QApplication::sendEvent(widget, &release);
        }
    }

    QString selectedText() const
    {
        const UTF16Range range = view()->primarySelection();
        return view()->text().mid(range.lowerBound, range.length());
    }

    // The Scintilla indicator's value at a UTF-16 offset of the text.
    long indicatorAt(int indicator, qsizetype offset) const
    {
        return view()->SendScintilla(Base::SCI_INDICATORVALUEAT, indicator, view()->positionFromUTF16(offset));
    }

    bool popupShown() const { return view()->completionPopup()->isVisible(); }

    // Lets the debounce of colouring run out and waits for the pass it started.
    bool waitForColours(int *passes)
    {
        const int before = *passes;
        return waitUntil([&] { return *passes > before; });
    }

    RecordingUserDefaults defaults;
    PreferencesStore preferences{std::shared_ptr<UserDefaults>(&defaults, [](UserDefaults *) {})};
    std::unique_ptr<SQLEditorStore> store;
    SQLEditorProxy proxy;
    std::unique_ptr<SQLEditorView> editor;
};

} // namespace pelidor::test
