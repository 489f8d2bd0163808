#pragma once

#include "app/base/AppSeams.h"
#include "app/grid/CellInspectorMode.h"
#include "core/models/DBValue.h"

#include <QWidget>

#include <optional>

class QAbstractButton;
class QButtonGroup;
class QStackedWidget;

namespace pelidor {

class ContentUnavailableView;
class InspectorTextView;

// What an inspector shows of one value: the column's name, a Text / JSON / Hex picker, a Copy
// button, and below them a progress indicator while the value loads, "Cannot Load Value" with
// the reason when it could not, or the value rendered in the chosen mode. Its owner loads the
// value and hands it over.
//
// Renderings run on a worker thread; only the latest one requested is shown, so a slow rendering
// for a mode no longer selected never replaces the text of the mode now chosen.
class InspectorPanel : public QWidget
{
    Q_OBJECT
public:
    enum class State { Loading, Failed, Loaded };

    InspectorPanel(const QString &columnName, AppSeams seams, QWidget *parent = nullptr);

    State state() const { return m_state; }
    CellInspectorMode mode() const { return m_mode; }
    // The text on screen, which Copy copies; empty until a rendering arrives.
    const QString &rendered() const { return m_rendered; }
    QString failureText() const;

    // The user's choice of a mode; renders the loaded value again.
    void setMode(CellInspectorMode mode);
    QAbstractButton *modeButton(CellInspectorMode mode) const;
    QAbstractButton *copyButton() const { return m_copyButton; }
    InspectorTextView *textView() const { return m_textView; }

protected:
    void showFailed(const QString &message);
    // The value loaded whole: the mode follows its kind (JSON, bytes as hex, else text).
    void showValue(DBValue value);

private:
    void render();
    void syncModeButtons();

    AppSeams m_seams;
    State m_state = State::Loading;
    CellInspectorMode m_mode = CellInspectorMode::Text;
    std::optional<DBValue> m_value;
    QString m_rendered;
    quint64 m_renderSerial = 0;

    QButtonGroup *m_modes = nullptr;
    QAbstractButton *m_copyButton;
    QStackedWidget *m_stack;
    ContentUnavailableView *m_failed = nullptr; // made for each failure
    InspectorTextView *m_textView;
};

} // namespace pelidor
