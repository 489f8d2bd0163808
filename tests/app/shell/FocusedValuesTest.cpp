#include "app/base/FocusedValues.h"
#include "app/shell/MainWindow.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace pelidor;

namespace {

struct Actions {
    int changeCount = 0;
};

} // namespace

// The record follows the focus: the innermost publishing holder around the focus widget of
// the active window; nothing outside it, nothing once the holder is gone.
TEST(FocusedValuesTest, TheRecordFollowsTheFocus)
{
    MainWindow window;
    auto *central = new QWidget;
    auto *layout = new QVBoxLayout(central);
    auto *tab = new QWidget;
    auto *inTab = new QLineEdit(tab);
    auto *outside = new QLineEdit;
    layout->addWidget(tab);
    layout->addWidget(outside);
    window.setCentralWidget(central);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    FocusedValues *values = FocusedValues::of(inTab);
    ASSERT_NE(values, nullptr);
    QSignalSpy changes(values, &FocusedValues::changed);
    values->publish(tab, FocusedValues::Key::TableEditActions, Actions{3});
    EXPECT_EQ(changes.count(), 1);

    inTab->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return inTab->hasFocus(); }));
    ASSERT_TRUE(values->value<Actions>(FocusedValues::Key::TableEditActions));
    EXPECT_EQ(values->value<Actions>(FocusedValues::Key::TableEditActions)->changeCount, 3);
    EXPECT_FALSE(values->value<Actions>(FocusedValues::Key::SQLEditorActions)) << "another key";
    EXPECT_FALSE(values->value<int>(FocusedValues::Key::TableEditActions)) << "another type";

    outside->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return outside->hasFocus(); }));
    EXPECT_GE(changes.count(), 2);
    EXPECT_FALSE(values->value<Actions>(FocusedValues::Key::TableEditActions));

    inTab->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return inTab->hasFocus(); }));
    delete tab;
    EXPECT_FALSE(values->value<Actions>(FocusedValues::Key::TableEditActions));
}
