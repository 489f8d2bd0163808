#pragma once

#include <QAbstractButton>
#include <QString>

#include <optional>

namespace pelidor {

// One swatch of the connection sheet's colour row: a 16-point circle in its colour (the accent
// colour for "Default" or a text that does not parse), ringed while it is the chosen colour.
class ColorSwatchButton : public QAbstractButton
{
    Q_OBJECT
public:
    // `colorHex` absent: the no-colour swatch.
    explicit ColorSwatchButton(std::optional<QString> colorHex, QWidget *parent = nullptr);

    const std::optional<QString> &colorHex() const { return m_colorHex; }
    bool isRinged() const { return m_ringed; }
    void setRinged(bool ringed);

    QSize sizeHint() const override { return QSize(16, 16); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<QString> m_colorHex;
    bool m_ringed = false;
};

} // namespace pelidor
