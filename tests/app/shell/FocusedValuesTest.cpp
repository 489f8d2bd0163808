#include "app/base/FocusedValues.h"
#include "app/shell/MainWindow.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>

using namespace pelidor;

// The records are the active tab's, wherever the focus is in the window: the innermost holder
// of a kind wins, a holder on a page not shown or outside the active tab counts for nothing,
// and a holder that goes withdraws its records.
TEST(FocusedValuesTest, TheActiveTabsRecordsWhereverTheFocusIs)
{
    MainWindow window;
    auto *central = new QWidget;
    auto *layout = new QVBoxLayout(central);
    auto *sidebar = new QLineEdit;
    auto *tab = new QWidget;
    auto *pages = new QStackedWidget(tab);
    auto *data = new QWidget;
    auto *structure = new QWidget;
    pages->addWidget(data);
    pages->addWidget(structure);
    auto *inner = new QLineEdit(data);
    auto *other = new QWidget; // another tab's content, not the active one
    layout->addWidget(sidebar);
    layout->addWidget(tab);
    layout->addWidget(other);
    window.setCentralWidget(central);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    FocusedValues *values = FocusedValues::of(inner);
    ASSERT_NE(values, nullptr);
    QSignalSpy changes(values, &FocusedValues::changed);
    values->publish(tab, TableEditActions{.stagedChangeCount = 1});
    values->publish(data, TableEditActions{.stagedChangeCount = 2});
    values->publish(structure, StructureEditActions{.changeCount = 3});
    values->publish(other, SQLEditorActions{.isRunning = true});
    EXPECT_EQ(changes.count(), 4);
    EXPECT_FALSE(values->records().tableEdit) << "no active tab yet";

    values->setActiveTab(tab);
    sidebar->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sidebar->hasFocus(); }));
    FocusedRecords records = values->records();
    ASSERT_TRUE(records.tableEdit);
    EXPECT_EQ(records.tableEdit->stagedChangeCount, 2) << "the innermost holder";
    EXPECT_FALSE(records.structureEdit) << "its page is not shown";
    EXPECT_FALSE(records.sqlEditor) << "outside the active tab";

    pages->setCurrentWidget(structure);
    records = values->records();
    EXPECT_EQ(records.tableEdit->stagedChangeCount, 1) << "the data page is hidden now";
    ASSERT_TRUE(records.structureEdit);
    EXPECT_EQ(records.structureEdit->changeCount, 3);

    values->withdraw<TableEditActions>(tab);
    EXPECT_FALSE(values->records().tableEdit);
    delete structure;
    EXPECT_FALSE(values->records().structureEdit);
    values->setActiveTab(other);
    EXPECT_TRUE(values->records().sqlEditor);
    delete other;
    EXPECT_FALSE(values->records().sqlEditor);
}
