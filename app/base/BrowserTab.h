#pragma once

#include <QObject>

namespace pelidor {

// The list the sidebar's mode switcher chose: the object browser shows it.
enum class BrowserTab {
    Objects, // "objects"
    Saved,   // "saved"
    History, // "history"
};

// One window's choice of list, shared by its sidebar (which sets it) and its object browser
// (which shows it). Kept per window, across connections.
class BrowserTabSelection : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    BrowserTab tab() const { return m_tab; }
    void setTab(BrowserTab tab)
    {
        if (m_tab == tab)
            return;
        m_tab = tab;
        Q_EMIT tabChanged();
    }

Q_SIGNALS:
    void tabChanged();

private:
    BrowserTab m_tab = BrowserTab::Objects;
};

} // namespace pelidor
