#pragma once

#include <QLabel>

namespace pelidor {

// A one-line plain-text label that ends its text with "…" when it is narrower than the text;
// the full text stays its text() and tooltip-free.
class RowTitleLabel : public QLabel
{
    Q_OBJECT
public:
    explicit RowTitleLabel(QWidget *parent = nullptr);

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace pelidor
