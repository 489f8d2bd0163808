#pragma once

#include <QPushButton>
#include <QString>

class QKeyEvent;
class QStackedWidget;
class QWidget;

namespace pelidor::kit {

// The pages of a sheet (a modal dialog that shows one step at a time) and the buttons at their
// foot.

// A button of a page: focusing it never makes it answer Return; the one made `isDefault`
// answers Return while its page is the one on show (showSheetPage).
QPushButton *sheetButton(const QString &text, bool isDefault = false, QWidget *parent = nullptr);
// Shows page `index` alone: the other pages take no room (the sheet fits the page on show) and
// only the default button of that page answers Return. The page a sheet opens on needs it too:
// the first page a stack shows by itself has no default button.
void showSheetPage(QStackedWidget *pages, int index);
// True, with the event taken, for the cancel key of a sheet that binds none to it: the sheet
// stays until one of its buttons closes it.
bool ignoresEscape(QKeyEvent *event);

} // namespace pelidor::kit
