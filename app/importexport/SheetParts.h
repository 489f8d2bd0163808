#pragma once

#include "app/app/AppFonts.h"

#include <QList>
#include <QString>

#include <utility>

class QButtonGroup;
class QHBoxLayout;
class QKeyEvent;
class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;
class QWidget;

namespace pelidor {

// Small pieces the export and import sheets are built of.
namespace SheetParts {

// A plain-text label.
QLabel *label(const QString &text, const QFont &font, QWidget *parent);
// A plain-text label in the secondary font and colour, wrapping.
QLabel *secondaryLabel(const QString &text, const AppFonts &fonts, QWidget *parent);
// A plain-text label in the secondary font, wrapping, in red ("failed") or orange ("warning").
enum class Tone { Failure, Warning };
QLabel *toneLabel(const QString &text, Tone tone, const AppFonts &fonts, QWidget *parent);
// A text for a button, check box or menu item, shown as it is (no "&" mnemonics).
QString literal(const QString &text);
// An exclusive segmented picker: one checkable button per (title, id), the group's id the choice,
// in a row added to `layout`. `label` names the picker for screen readers ("Format").
QButtonGroup *segments(const QString &label, const QList<std::pair<QString, int>> &choices, QVBoxLayout *layout,
                       QWidget *parent);
// True, with the event taken, for the cancel key, which no button of these sheets answers.
bool swallowsEscape(QKeyEvent *event);
// A row of buttons under a page, trailing after a stretch.
QHBoxLayout *buttonRow(QVBoxLayout *page);
// A button added to a row; the one marked default answers Return while its page is shown.
QPushButton *addButton(QHBoxLayout *row, const QString &text, bool isDefault = false);
// Shows page `index` alone (the others neither take room nor answer Return).
void showPage(QStackedWidget *pages, int index);
// The button of that text under `root` that shows with its window, or null.
QPushButton *visibleButton(const QWidget *root, const QString &text);

} // namespace SheetParts

} // namespace pelidor
