#pragma once

#include <QColor>
// Complete, so that a label goes straight into a layout: Row{secondaryLabel(…), …}.
#include <QLabel>
#include <QString>

class QFont;
class QPalette;
class QWidget;

namespace pelidor::kit {

// The tones text is drawn in: the primary text, the secondary (explanations, counts, file names,
// "no file selected") and the tertiary (a hint beside something secondary). One definition for
// every view and delegate, taken from the palette, so it reads on light and dark windows alike:
// secondary is the palette's placeholder text, tertiary its disabled text.
enum class Tone { Primary, Secondary, Tertiary };

QColor toneColor(const QPalette &palette, Tone tone);

// Draws the widget's text in the tone, following its palette when that changes (another palette
// for the window, a new parent). The tone owns the widget's own palette: Primary gives the widget
// back the palette it inherits, whatever colour it was given.
void setTone(QWidget *widget, Tone tone);
// Draws the widget's text in a colour of its own (a state's: a failure in red, a staged count in
// orange) instead of any tone; setTone() gives it a tone again.
void setTextColor(QWidget *widget, const QColor &color);

// A label showing `text` as plain text (never rich text, whatever it holds) in the tone, in its
// inherited font or in `font`.
QLabel *toneLabel(const QString &text, Tone tone, QWidget *parent = nullptr);
QLabel *toneLabel(const QString &text, Tone tone, const QFont &font, QWidget *parent = nullptr);
QLabel *secondaryLabel(const QString &text, QWidget *parent = nullptr);
QLabel *secondaryLabel(const QString &text, const QFont &font, QWidget *parent = nullptr);
QLabel *tertiaryLabel(const QString &text, QWidget *parent = nullptr);
QLabel *tertiaryLabel(const QString &text, const QFont &font, QWidget *parent = nullptr);

} // namespace pelidor::kit
