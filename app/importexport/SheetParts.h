#pragma once

#include "app/base/AppFonts.h"

#include <QString>

#include <optional>

class QAbstractButton;
class QLabel;
class QProgressBar;
class QWidget;

namespace pelidor {

// Pieces only the export and import sheets are built of; the rest comes from the widget kit.
namespace SheetParts {

// A plain-text label in the secondary font, wrapping and selectable, in the red of a failure or
// the orange of a warning.
enum class Tone { Failure, Warning };
QLabel *toneLabel(const QString &text, Tone tone, const AppFonts &fonts, QWidget *parent = nullptr);
// A text behind a symbol: a failure in red behind a warning sign (wrapping), or the outcome of a
// finished run behind a check mark.
struct Notice {
    QWidget *row;
    QLabel *text;
};
Notice failureNotice(const AppFonts &fonts, QWidget *parent = nullptr);
Notice finishedNotice(const AppFonts &fonts, QWidget *parent = nullptr);
// A progress bar without a text of its own, named for screen readers.
QProgressBar *progressBar(const QString &accessibleName, QWidget *parent = nullptr);
// `value` of `total` on the bar, or an indeterminate bar without a total; counts beyond an int
// are scaled down to fit.
void setProgress(QProgressBar *bar, std::optional<qint64> total, qint64 value);
// A text for a button, check box or menu item, shown as it is (no "&" mnemonics).
QString literal(const QString &text);
// The button of that text under `root` that shows with its window, or null.
QAbstractButton *visibleButton(const QWidget *root, const QString &text);

} // namespace SheetParts

} // namespace pelidor
