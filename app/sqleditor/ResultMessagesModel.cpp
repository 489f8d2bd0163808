/*
 * Presents the store's messages as list rows, with one extra row on top once old messages have
 * been dropped. Reads are served from the model's own copy, which after construction is replaced
 * only between the begin and end calls of a row change, so a view never sees a count that has not
 * been announced. While the extra row is there, rows and messages differ by one, and
 * messageIndex() makes that shift for the other methods.
 */
#include "app/sqleditor/ResultMessagesModel.h"

#include "app/base/AppFonts.h"
#include "app/base/SystemSymbol.h"
#include "app/base/TextStyles.h"
#include "app/kit/TextTone.h"
#include "core/util/LongText.h"
#include "core/workspace/SQLEditorStore.h"

#include <QApplication>
#include <QPalette>

namespace pelidor {

ResultMessagesModel::ResultMessagesModel(SQLEditorStore *store, QObject *parent)
    : QAbstractListModel(parent)
    , m_store(store)
    , m_errorIcon(systemSymbol("xmark.circle.fill", TextStyles::red()))
    , m_okIcon(systemSymbol("checkmark.circle", kit::toneColor(QApplication::palette(), kit::Tone::Secondary)))
{
    connect(store, &SQLEditorStore::messageAppended, this, &ResultMessagesModel::appended);
    connect(store, &SQLEditorStore::messagesDropped, this, &ResultMessagesModel::dropped);
    connect(store, &SQLEditorStore::messagesReplaced, this, &ResultMessagesModel::replaced);
    // The store is used directly here, so it must not be null; a store destroyed later is noticed
    // through the QPointer.
    m_messages = store->messages();
    m_dropped = store->droppedMessages();
    m_hasDroppedLine = m_dropped > 0;
}

std::optional<QString> ResultMessagesModel::droppedLine(qint64 dropped)
{
    if (dropped < 1)
        return std::nullopt;
    return QStringLiteral("\u2026 %1 earlier messages dropped").arg(dropped);
}

int ResultMessagesModel::rowCount(const QModelIndex &parent) const
{
    // A flat list has no children, so a valid parent gets 0. Three messages under the dropped line
    // make 4 rows.
    return parent.isValid() ? 0 : int(m_messages.size()) + (m_hasDroppedLine ? 1 : 0);
}

int ResultMessagesModel::messageIndex(int row) const
{
    // With the dropped line shown, row 1 is message 0 and row 4 is message 3.
    return m_hasDroppedLine ? row - 1 : row;
}

QVariant ResultMessagesModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const int message = messageIndex(index.row());
    if (message < 0) {
        switch (role) {
        case Qt::DisplayRole:
            return droppedLine(m_dropped).value_or(QString());
        case Qt::FontRole:
            return AppFonts::defaultFonts().secondary;
        case Qt::ForegroundRole:
            return kit::toneColor(QApplication::palette(), kit::Tone::Tertiary);
        default:
            return {};
        }
    }
    const SQLStatementOutcome &outcome = m_messages[message];
    switch (role) {
    case Qt::DisplayRole:
        return shownText(outcome.text());
    case Qt::DecorationRole:
        return outcome.isError() ? m_errorIcon : m_okIcon;
    case Qt::FontRole:
        return AppFonts::defaultFonts().mono;
    default:
        return {};
    }
}

std::optional<UTF16Range> ResultMessagesModel::statementRange(int row) const
{
    const int message = messageIndex(row);
    // Catches the dropped line as well as rows outside the list.
    if (message < 0 || message >= m_messages.size())
        return std::nullopt;
    return m_messages[message].statementRange;
}

bool ResultMessagesModel::isError(int row) const
{
    const int message = messageIndex(row);
    return message >= 0 && message < m_messages.size() && m_messages[message].isError();
}

void ResultMessagesModel::appended()
{
    if (!m_store)
        return;
    // The new row's number is the count before the copy is renewed: with the dropped line and 3
    // messages it is 4. The copy is then taken whole, so this relies on one signal for each added
    // message.
    const int row = rowCount();
    beginInsertRows({}, row, row);
    m_messages = m_store->messages();
    endInsertRows();
}

void ResultMessagesModel::dropped(int count)
{
    if (!m_store)
        return;
    // Messages leave from the front, below the dropped line if there is one: a count of 2 then
    // removes rows 1 to 2.
    const int first = m_hasDroppedLine ? 1 : 0;
    // The announced range must lie within the rows the model has, so a larger count is cut to the
    // copy's size.
    count = std::min(count, int(m_messages.size()));
    if (count > 0) {
        beginRemoveRows({}, first, first + count - 1);
        m_messages = m_store->messages();
        endRemoveRows();
    }
    m_dropped = m_store->droppedMessages();
    // The line comes in as an insertion of its own after the removal. Its flag changes between the
    // begin and end calls because rowCount() depends on it.
    if (!m_hasDroppedLine) {
        beginInsertRows({}, 0, 0);
        m_hasDroppedLine = true;
        endInsertRows();
    } else {
        // The line is already there and only its number has changed, so the row is redrawn, not
        // inserted.
        Q_EMIT dataChanged(index(0), index(0));
    }
}

void ResultMessagesModel::replaced()
{
    beginResetModel();
    // Without a store the reset leaves an empty list and no dropped line.
    m_messages = m_store ? m_store->messages() : QList<SQLStatementOutcome>();
    m_dropped = m_store ? m_store->droppedMessages() : 0;
    m_hasDroppedLine = m_dropped > 0;
    endResetModel();
}

} // namespace pelidor
