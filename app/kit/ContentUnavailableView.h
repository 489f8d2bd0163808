#pragma once

#include "app/base/SymbolName.h"

#include <QString>
#include <QWidget>

class QLabel;

namespace pelidor {

// A centred symbol, title and description standing for content that is not there (nothing
// selected, a start that failed). The texts are shown as plain text; the symbol and the
// description in the palette's secondary text colour.
class ContentUnavailableView : public QWidget
{
    Q_OBJECT
public:
    ContentUnavailableView(SymbolName symbol, const QString &title, const QString &description,
                           QWidget *parent = nullptr);

    // The main window's detail column while no saved connection is selected; also what a view
    // of a connection shows when its connection or workspace has gone. Named
    // "noConnectionSelected".
    static ContentUnavailableView *noConnectionSelected(QWidget *parent = nullptr);

    QString title() const;
    QString description() const;

private:
    QLabel *m_title;
    QLabel *m_description;
};

} // namespace pelidor
