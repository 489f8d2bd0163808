#pragma once

#include "app/base/FocusedValues.h"
#include "app/structureview/StructureTabView.h"
#include "core/postgres/PostgresSQLDialect.h"
#include "core/workspace/StructureEditorStore.h"
#include "support/app/RecordingSeams.h"
#include "support/app/Screenshot.h"
#include "support/app/WindowSizeScreenshots.h"

#include <QMessageBox>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace pelidor::test {

inline QCoro::Task<std::shared_ptr<DatabaseConnection>> noConnection(QString)
{
    throw std::runtime_error("no connection in this test");
    co_return std::shared_ptr<DatabaseConnection>();
}

// A window with the focused values the commands read, and the structure view in it as the
// window's active tab.
struct StructureViewHarness {
    explicit StructureViewHarness(
        StructureEditorStore *store, std::function<void()> onPersist = [] {}, std::function<void()> onPreview = [] {})
    {
        new FocusedValues(&window);
        view = new StructureTabView(nullptr, store, QUuid::createUuid(), std::move(onPersist), std::move(onPreview),
                                    seams.seams(), &window);
        FocusedValues::of(view)->setActiveTab(view);
        // The view fills the window at any size.
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view);
        window.resize(1100, 700);
    }

    void show()
    {
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    std::optional<StructureEditActions> focusedActions() const
    {
        return FocusedValues::of(view)->records().structureEdit;
    }

    RecordingSeams seams;
    QWidget window;
    StructureTabView *view = nullptr;
};

// Replaces a field's text the way a user does: select all, type.
inline void retype(QWidget *field, const QString &text)
{
    field->setFocus();
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    if (text.isEmpty())
        QTest::keyClick(field, Qt::Key_Backspace);
    else
        QTest::keyClicks(field, text);
}

// Pictures of the editor once the rows on screen have made their fields (they do after they
// are first drawn): as it is, and in a window of each size a user has (an alert over it).
inline void saveSettledScreenshot(QWidget *widget, const QString &name)
{
    const auto settle = [widget] {
        widget->grab();
        QCoreApplication::processEvents();
    };
    settle();
    EXPECT_TRUE(saveScreenshot(widget, name)) << name.toStdString();
    if (qobject_cast<QMessageBox *>(widget))
        EXPECT_TRUE(saveSheetAtWindowSizes(widget, name)) << name.toStdString();
    else
        EXPECT_TRUE(saveAtWindowSizes(widget, name, settle)) << name.toStdString();
}

inline QString symbolOf(const QToolButton *button)
{
    return button->property("symbol").toString();
}

} // namespace pelidor::test
