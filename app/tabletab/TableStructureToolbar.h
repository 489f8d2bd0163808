#pragma once

#include "app/tabletab/StagedGroup.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QToolButton;

namespace pelidor {

namespace kit {
class BusyIndicator;
}

class StructureEditorStore;

// The icon row of a table tab showing its structure: while structure changes are staged their
// count, Preview, Discard and Persist (with a spinner while it runs); always Reload. The staged
// group runs the window's commands, which reach the structure editor's record (the tab confirms
// first where it must); Reload asks the tab.
class TableStructureToolbar final : public QWidget
{
    Q_OBJECT
public:
    explicit TableStructureToolbar(StructureEditorStore *store, QWidget *parent = nullptr);

    QLabel *stagedLabel() const { return m_staged.count; }
    QToolButton *previewButton() const { return m_staged.preview; }
    QToolButton *discardButton() const { return m_staged.discard; }
    QToolButton *persistButton() const { return m_staged.persist; }
    kit::BusyIndicator *persistProgress() const { return m_staged.progress; }
    QToolButton *reloadButton() const { return m_reload; }

Q_SIGNALS:
    void reloadRequested();

private:
    void refresh();

    QPointer<StructureEditorStore> m_store;
    StagedGroup m_staged;
    QToolButton *m_reload;
};

} // namespace pelidor
