#pragma once

#include <QWidget>

namespace pelidor {

class PreferencesStore;

// The General tab: paging, result caps, history size, the exact-count threshold, and the reset
// of every setting to its default.
class GeneralPane : public QWidget
{
    Q_OBJECT

public:
    explicit GeneralPane(PreferencesStore *store, QWidget *parent = nullptr);
};

} // namespace pelidor
