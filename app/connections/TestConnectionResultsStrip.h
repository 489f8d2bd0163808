#pragma once

#include <QPointer>
#include <QWidget>

class QVBoxLayout;

namespace pelidor {

class TestConnectionModel;

// The stages of the last connection test, one row each: a green check or a red cross, the
// stage's name and, when it has one, its message (selectable). Rebuilt when the stages change.
class TestConnectionResultsStrip : public QWidget
{
    Q_OBJECT
public:
    explicit TestConnectionResultsStrip(TestConnectionModel *model, QWidget *parent = nullptr);

private:
    void rebuild();

    QPointer<TestConnectionModel> m_model;
    QVBoxLayout *m_rows = nullptr;
};

} // namespace pelidor
