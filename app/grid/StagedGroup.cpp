/*
 * Creates two preset widgets for toolbars, a tinted label and a compact progress bar; the caller
 * sets the label's text and decides when either is visible.
 */
#include "app/grid/StagedGroup.h"

#include "app/app/AppFonts.h"

#include <QLabel>
#include <QProgressBar>

namespace pelidor {

QLabel *stagedCountLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(AppFonts::defaultFonts().secondary);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(255, 149, 0));
    label->setPalette(palette);
    return label;
}

QProgressBar *smallSpinner(QWidget *parent)
{
    auto *progress = new QProgressBar(parent);
    // An empty range makes the bar a busy indicator.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedSize(40, 8);
    return progress;
}

} // namespace pelidor
