/*
 * Moves the default button of a paged sheet along with the page on show. sheetButton only records
 * the wish in a property; showSheetPage reads it back and makes the button default.
 */
#include "app/kit/SheetPage.h"

#include <QKeyEvent>
#include <QStackedWidget>

namespace pelidor::kit {

namespace {

const char *const defaultProperty = "pelidorDefault";

} // namespace

QPushButton *sheetButton(const QString &text, bool isDefault, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setAutoDefault(false);
    button->setProperty(defaultProperty, isDefault);
    return button;
}

void showSheetPage(QStackedWidget *pages, int index)
{
    // A stack's size hint covers all its pages, except in a direction where a page's policy is
    // Ignored.
    for (int i = 0; i < pages->count(); ++i)
        pages->widget(i)->setSizePolicy(QSizePolicy::Preferred,
                                        i == index ? QSizePolicy::Preferred : QSizePolicy::Ignored);
    pages->setCurrentIndex(index);
    const QWidget *shown = pages->currentWidget();
    // The search reaches the buttons of every page, so those left behind lose their default state
    // here.
    for (QPushButton *button : pages->findChildren<QPushButton *>())
        button->setDefault(button->property(defaultProperty).toBool() && shown && shown->isAncestorOf(button));
}

bool ignoresEscape(QKeyEvent *event)
{
    if (event->key() != Qt::Key_Escape || event->modifiers() != Qt::NoModifier)
        return false;
    // A caller that gets true must not pass the event on to QDialog, whose own handler would
    // reject the dialog.
    event->accept();
    return true;
}

} // namespace pelidor::kit
