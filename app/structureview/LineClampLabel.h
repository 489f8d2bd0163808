#pragma once

#include <QLabel>

namespace pelidor {

// Selectable plain text wrapped to the label's width and cut to a number of lines, the last
// one ending in "…" when the text goes on.
class LineClampLabel : public QLabel
{
    Q_OBJECT
public:
    LineClampLabel(const QString &text, int maximumLines, QWidget *parent = nullptr);

    const QString &fullText() const { return m_fullText; }
    void setFullText(const QString &text);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void clamp();

    QString m_fullText;
    const int m_maximumLines;
};

} // namespace pelidor
