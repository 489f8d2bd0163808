#pragma once

#include "app/base/AppFonts.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QTableView;

namespace pelidor {

class ColumnMappingModel;
class ImportStore;

// The wizard's mapping step: per CSV column, the table column that receives it, or "Skip".
class ImportMappingStep : public QWidget
{
    Q_OBJECT
public:
    ImportMappingStep(ImportStore *store, const AppFonts &fonts, QWidget *parent = nullptr);

    void refresh();

    QTableView *view() const { return m_view; }
    ColumnMappingModel *model() const { return m_model; }

private:
    void openPickers();

    QPointer<ImportStore> m_store;
    QLabel *m_intro = nullptr;
    ColumnMappingModel *m_model = nullptr;
    QTableView *m_view = nullptr;
};

} // namespace pelidor
