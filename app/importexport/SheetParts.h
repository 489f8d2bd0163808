#pragma once

#include "app/base/AppFonts.h"

#include <QList>
#include <QString>

#include <optional>
#include <utility>

class QButtonGroup;
class QHBoxLayout;
class QKeyEvent;
class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;
class QWidget;

namespace pelidor {

// Small pieces the export and import sheets are built of.
namespace SheetParts {

// A column on `owner` without margins, its items `spacing` apart.
QVBoxLayout *column(QWidget *owner, int spacing);
// The frame of a sheet: its heading in semibold over what is added below it.
QVBoxLayout *sheetColumn(QWidget *sheet, const QString &heading, const AppFonts &fonts);
// A plain-text label.
QLabel *label(const QString &text, const QFont &font, QWidget *parent);
// A plain-text label in the secondary font and colour, wrapping.
QLabel *secondaryLabel(const QString &text, const AppFonts &fonts, QWidget *parent);
// A plain-text label in the secondary font, wrapping, in red ("failed") or orange ("warning").
enum class Tone { Failure, Warning };
QLabel *toneLabel(const QString &text, Tone tone, const AppFonts &fonts, QWidget *parent);
// A text behind a symbol: a failure in red behind a warning sign (wrapping), or the outcome of a
// finished run behind a check mark.
struct Notice {
    QWidget *row;
    QLabel *text;
};
Notice failureNotice(const AppFonts &fonts, QWidget *parent);
Notice finishedNotice(const AppFonts &fonts, QWidget *parent);
// A progress bar without a text of its own, named for screen readers.
QProgressBar *progressBar(const QString &accessibleName, QWidget *parent);
// A small busy indicator beside a control.
QProgressBar *spinner(const QString &accessibleName, QWidget *parent);
// `value` of `total` on the bar, or an indeterminate bar without a total; counts beyond an int
// are scaled down to fit.
void setProgress(QProgressBar *bar, std::optional<qint64> total, qint64 value);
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
