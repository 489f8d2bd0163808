#pragma once

#include "app/base/CoveringLayer.h"

#include <QPointer>
#include <QWidget>

namespace pelidor {

// The quick-open layer over a window's content: a dimmed backdrop (black at 15 %) covering its
// parent, with the panel hanging 80 pixels below the top, centred. A click on the backdrop or
// Escape asks to dismiss; the panel dismisses itself when it has opened something. The window's
// command keys pressed in it act on nothing behind it (CoveringLayer).
class OpenAnythingOverlay : public QWidget, public CoveringLayer
{
    Q_OBJECT
public:
    static constexpr int panelTopMargin = 80;

    // Covers `parent` and follows its size.
    explicit OpenAnythingOverlay(QWidget *parent);

    QWidget *panel() const { return m_panel; }
    // Takes the panel (deleting the previous one); null leaves the layer empty.
    void setPanel(QWidget *panel);

Q_SIGNALS:
    void dismissRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void placePanel();

    QPointer<QWidget> m_panel;
};

} // namespace pelidor
