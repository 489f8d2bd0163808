#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace pelidor::SQLTabText {

enum class Tone { Primary, Secondary, Tertiary };

// A one-line plain-text label in the interface's small font, its colour the window text in
// the given tone: the secondary and tertiary texts of the SQL tab's toolbar and results panel.
QLabel *smallLabel(const QString &text, Tone tone, QWidget *parent = nullptr);
// Sets the label's colour to the window text in the tone.
void setTone(QLabel *label, Tone tone);

} // namespace pelidor::SQLTabText
