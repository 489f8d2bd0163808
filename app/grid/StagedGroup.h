#pragma once

class QLabel;
class QProgressBar;
class QWidget;

namespace pelidor {

// Pieces of a toolbar's staged group: the count of staged changes ("3 staged"), in orange, and
// the small spinner shown while something runs (a persist, a page load).
QLabel *stagedCountLabel(QWidget *parent);
QProgressBar *smallSpinner(QWidget *parent);

} // namespace pelidor
