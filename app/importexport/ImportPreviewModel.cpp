/*
 * Serves a snapshot of the store's preview to a table view. reload() copies columns and rows
 * together inside one model reset, and the other methods read just those copies, so later changes
 * in the store stay unseen until the next reload().
 */
#include "app/importexport/ImportPreviewModel.h"

#include "app/kit/TextTone.h"
#include "core/workspace/ImportStore.h"

#include <QGuiApplication>
#include <QPalette>
#include <QTextBoundaryFinder>

namespace pelidor {

namespace {

// The first `limit` user-perceived characters of a text.
QString firstCharacters(const QString &text, qsizetype limit)
{
    // size() counts UTF-16 units, of which a character has at least one, so a text this short
    // cannot exceed the limit.
    if (text.size() <= limit)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype count = 0; count < limit; ++count) {
        // The text can run out first: 50 emoji of two units each make 100 units, which passes the
        // check for 80, but the 51st step finds no boundary and the whole text is returned.
        if (finder.toNextBoundary() < 0)
            return text;
    }
    return text.left(finder.position());
}

} // namespace

ImportPreviewModel::ImportPreviewModel(ImportStore *store, const AppFonts &fonts, QObject *parent)
    : QAbstractTableModel(parent)
    , m_store(store)
    , m_fonts(fonts)
{}

void ImportPreviewModel::reload()
{
    beginResetModel();
    m_columns = m_store ? m_store->previewColumns() : QStringList();
    m_rows = m_store ? m_store->previewRows() : QList<CSVRow>();
    endResetModel();
}

int ImportPreviewModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int ImportPreviewModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant ImportPreviewModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    const CSVRow &row = m_rows.at(index.row());
    // A row may have fewer fields than there are columns. The missing ones are treated like absent
    // values and read "NULL", whereas an empty string stays an empty cell.
    const std::optional<QString> cell = index.column() < row.size() ? row.at(index.column()) : std::nullopt;
    switch (role) {
    case Qt::DisplayRole:
        return cell ? firstCharacters(*cell, cellLimit) : QStringLiteral("NULL");
    case Qt::FontRole:
        return m_fonts.mono;
    case Qt::ForegroundRole:
        if (!cell)
            return kit::toneColor(QGuiApplication::palette(), kit::Tone::Tertiary);
        break;
    }
    return {};
}

QVariant ImportPreviewModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= m_columns.size())
        return {};
    if (role == Qt::DisplayRole)
        return m_columns.at(section);
    if (role == Qt::FontRole)
        return m_fonts.uiSemibold;
    return {};
}

} // namespace pelidor
