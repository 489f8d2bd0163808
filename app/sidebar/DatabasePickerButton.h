#pragma once

#include "app/base/AppFonts.h"

#include <QToolButton>

namespace pelidor {

// The object browser's database picker: a plain button showing the selected database's name
// and an up-and-down chevron on a rounded fill, opening its menu of databases when pressed.
class DatabasePickerButton final : public QToolButton
{
    Q_OBJECT
public:
    DatabasePickerButton(const AppFonts &fonts, QWidget *parent = nullptr);

    void setDatabaseName(const QString &name);
    const QString &databaseName() const { return m_name; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AppFonts m_fonts;
    QString m_name;
    QString m_shownName;
};

} // namespace pelidor
