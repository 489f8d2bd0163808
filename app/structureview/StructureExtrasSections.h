#pragma once

#include <QWidget>

#include <memory>

class QLabel;
class QPushButton;

namespace pelidor {

class Clipboard;
class LineClampLabel;
class StructureEditorStore;

// The table as last loaded, read-only: its triggers (only when it has any) and the DDL script
// that recreates it, with "Copy". Staged edits never show here; nothing shows before a load or
// for a table being designed.
class StructureExtrasSections : public QWidget
{
    Q_OBJECT
public:
    StructureExtrasSections(StructureEditorStore *store, std::shared_ptr<Clipboard> clipboard,
                            QWidget *parent = nullptr);

    // Present while the loaded description is shown.
    QLabel *triggersTitle() const { return m_triggersTitle; }
    QList<LineClampLabel *> triggerRows() const { return m_triggerRows; }
    // The script, laid out now if it has not come into view yet.
    QLabel *script();
    QPushButton *copyButton() const { return m_copyButton; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuild();
    void copyScript();

    StructureEditorStore *m_store;
    std::shared_ptr<Clipboard> m_clipboard;
    QWidget *m_content = nullptr;
    QLabel *m_triggersTitle = nullptr;
    QList<LineClampLabel *> m_triggerRows;
    QString m_scriptText;
    QWidget *m_scriptPlaceholder = nullptr;
    QLabel *m_script = nullptr;
    QPushButton *m_copyButton = nullptr;
};

} // namespace pelidor
