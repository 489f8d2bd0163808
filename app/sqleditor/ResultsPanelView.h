#pragma once

#include "app/base/AppSeams.h"
#include "core/sql/UTF16Range.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QLabel;
class QListView;
class QStackedWidget;
class QToolButton;

namespace pelidor {

class DataGridView;
class GridCopyLine;
class ResultMessagesModel;
class ResultsFooter;
class SQLEditorStore;
class SQLResultGridSource;

// The lower half of a SQL tab: a strip with one entry per result set of the last run and
// "Messages", then the selected result set in the data grid with its footer, or the message
// list. Everything shown is read from the tab's store and every action is a call on it; the
// panel's own state is only whether the message list is chosen.
class ResultsPanelView final : public QWidget
{
    Q_OBJECT
public:
    // Asked with the number of staged edits, and what gave the command (this panel: the window
    // it shows in), before they are persisted; false cancels.
    using ConfirmPersist = std::function<QCoro::Task<bool>(qint64 count, QObject *origin)>;
    // Asked to select a statement in the editor (UTF-16 offsets of the editor's text).
    using RevealStatement = std::function<void(UTF16Range range)>;

    static constexpr int stripHeight = 26;

    ResultsPanelView(SQLEditorStore *store, ConfirmPersist confirmPersist, RevealStatement onRevealStatement,
                     AppSeams seams, QWidget *parent = nullptr);

    bool showsMessages() const { return m_showsMessages; }

    // The commands on one result set; nothing for a set without staged edits (or, for
    // preview, nothing to show). A persist asked for while this panel's last one is asked
    // about or written does nothing.
    void persistTapped(qint64 resultID);
    void preview(qint64 resultID);
    // Opens the export sheet for the set (SQLEditorStore::makeResultExport), once the store has
    // made its store.
    void exportResult(qint64 resultID);

    QList<QToolButton *> resultEntries() const { return m_entries; }
    QToolButton *messagesEntry() const { return m_messagesEntry; }
    QLabel *warningSymbol() const { return m_warning; }
    QListView *messagesView() const { return m_messagesView; }
    ResultMessagesModel *messagesModel() const { return m_messagesModel; }
    DataGridView *grid() const { return m_grid; }
    SQLResultGridSource *gridSource() const { return m_source; }
    ResultsFooter *footer() const { return m_footer; }
    // Shows while a copy reads cut values again.
    GridCopyLine *copyLine() const { return m_copyLine; }
    // What the content area shows now: the message list, the grid or nothing.
    QWidget *currentContent() const;

private:
    void rebuildEntries();
    void refresh();
    void selectionChanged();
    void setShowsMessages(bool shows);
    void messageClicked(int row);
    std::optional<qint64> shownResultID() const;

    QPointer<SQLEditorStore> m_store;
    ConfirmPersist m_confirmPersist;
    RevealStatement m_onRevealStatement;
    AppSeams m_seams;
    bool m_showsMessages = false;
    bool m_askingPersist = false; // this panel's persist is asked about or being written
    bool m_makingExport = false;  // the store is making an export sheet's store

    QHBoxLayout *m_entryRow;
    QList<QToolButton *> m_entries;
    QLabel *m_warning;
    QToolButton *m_messagesEntry;
    QStackedWidget *m_content;
    QListView *m_messagesView;
    ResultMessagesModel *m_messagesModel;
    SQLResultGridSource *m_source;
    DataGridView *m_grid;
    QWidget *m_empty;
    QWidget *m_footerDivider;
    ResultsFooter *m_footer;
    GridCopyLine *m_copyLine = nullptr;
};

} // namespace pelidor
