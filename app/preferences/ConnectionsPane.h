#pragma once

#include <QWidget>

namespace pelidor {

class PreferencesStore;

// The Connections tab: keep-alive, time-outs and the number of SQL sessions per connection.
class ConnectionsPane : public QWidget
{
    Q_OBJECT

public:
    explicit ConnectionsPane(PreferencesStore *store, QWidget *parent = nullptr);
};

} // namespace pelidor
