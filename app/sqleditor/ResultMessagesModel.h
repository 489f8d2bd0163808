#pragma once

#include "core/sql/UTF16Range.h"
#include "core/workspace/SQLStatementOutcome.h"

#include <QAbstractListModel>
#include <QIcon>
#include <QPointer>

#include <optional>

namespace pelidor {

class SQLEditorStore;

// The lines of a SQL tab's message list: first, when the store dropped old messages, "… N
// earlier messages dropped", then one line per message with its symbol (an error's, or a
// plain check mark). Follows the store's message signals row by row, keeping the lines as the
// signals announced them.
class ResultMessagesModel final : public QAbstractListModel
{
    Q_OBJECT
public:
    explicit ResultMessagesModel(SQLEditorStore *store, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // The line telling how many messages were dropped; none while none were.
    static std::optional<QString> droppedLine(qint64 dropped);
    bool hasDroppedLine() const { return m_hasDroppedLine; }
    // The statement of the message on a row; none for the dropped line and lines without one.
    std::optional<UTF16Range> statementRange(int row) const;
    bool isError(int row) const;

private:
    // Position of a row's message in the store's list; -1 for the dropped line.
    int messageIndex(int row) const;
    void appended();
    void dropped(int count);
    void replaced();

    QPointer<SQLEditorStore> m_store;
    // The store's lines as last announced: the store changes its list before it tells.
    QList<SQLStatementOutcome> m_messages;
    qint64 m_dropped = 0;
    bool m_hasDroppedLine = false;
    QIcon m_errorIcon;
    QIcon m_okIcon;
};

} // namespace pelidor
