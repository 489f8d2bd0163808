#pragma once

// A main window (its focused values and commands, no root) showing one view as its active tab,
// the way the tab area shows the active tab's content: the view's command buttons and the
// window's keys reach it.

#include "app/base/FocusedValues.h"
#include "app/shell/MainWindow.h"
#include "app/shell/MenuCommands.h"

#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace pelidor::test {

struct ActiveTabWindow {
    std::unique_ptr<MainWindow> window = std::make_unique<MainWindow>();

    // The window takes the view; it is shown active.
    template <typename View>
    View *show(View *view)
    {
        window->setCentralWidget(view);
        FocusedValues::of(window.get())->setActiveTab(view);
        window->resize(900, 560);
        window->show();
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        return view;
    }

    MenuCommands *commands() const { return window->menuCommands(); }
};

} // namespace pelidor::test
