/*
 * Puts a section title and its add button in one vertically centred row and runs the caller's
 * action when the button is clicked.
 */
#include "app/structureview/SectionHeaderWithAdd.h"

#include "app/base/AppFonts.h"
#include "app/kit/LayoutBuilder.h"
#include "app/kit/PlainLabel.h"
#include "app/kit/SymbolButton.h"

#include <QLabel>

namespace pelidor {

using namespace kit;

SectionHeaderWithAdd::SectionHeaderWithAdd(const QString &title, const QString &help, std::function<void()> action,
                                           QWidget *parent)
    : QWidget(parent)
    , m_addButton(symbolButton("plus.circle", help, this))
{
    // The connection owns the action from here on. It has to hold a callable, since calling an
    // empty std::function throws std::bad_function_call.
    connect(m_addButton, &QToolButton::clicked, this, [action = std::move(action)] { action(); });
    Row{
        align(Qt::AlignVCenter, plainLabel(title, AppFonts::defaultFonts().uiSemibold)),
        align(Qt::AlignVCenter, m_addButton),
        st,
    }
        .spacing(Space::pt6)
        .margins(Space::pt8, Space::pt10, Space::pt8, Space::pt2)
        .attachTo(this);
}

} // namespace pelidor
