#pragma once

#include "app/base/AppFonts.h"
#include "core/importexport/CSVStreamParser.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <QStringList>

namespace pelidor {

class ImportStore;

// The first parsed rows of the file as they would be imported: the target's column names and,
// per row, the fields that go into them. Cells are cut to their first 80 characters; an absent
// value reads "NULL" in a faint colour. Taken from the store again on reload().
class ImportPreviewModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    static constexpr qsizetype cellLimit = 80;

    ImportPreviewModel(ImportStore *store, const AppFonts &fonts, QObject *parent = nullptr);

    void reload();

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QPointer<ImportStore> m_store;
    const AppFonts m_fonts;
    QStringList m_columns;
    QList<CSVRow> m_rows;
};

} // namespace pelidor
