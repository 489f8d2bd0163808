#pragma once

#include "app/base/FocusedValues.h"
#include "app/structureview/StructureTabView.h"
#include "core/postgres/PostgresSQLDialect.h"
#include "core/workspace/StructureEditorStore.h"
#include "support/app/RecordingSeams.h"
#include "support/app/Screenshot.h"

#include <QTest>
#include <QToolButton>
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
        window.resize(1100, 700);
        view->resize(window.size());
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

// A picture of the editor once the rows on screen have made their fields (they do after they
// are first drawn).
inline void saveSettledScreenshot(QWidget *widget, const QString &name)
{
    widget->grab();
    QCoreApplication::processEvents();
    EXPECT_TRUE(saveScreenshot(widget, name)) << name.toStdString();
}

inline QString symbolOf(const QToolButton *button)
{
    return button->property("symbol").toString();
}

} // namespace pelidor::test
