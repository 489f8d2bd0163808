#pragma once

#include <QString>

class QFont;
class QLabel;
class QWidget;

namespace pelidor {

// A label that shows `text` as plain text (never rich text, whatever it holds) in `font`.
QLabel *plainLabel(const QString &text, const QFont &font, QWidget *parent = nullptr);

} // namespace pelidor
