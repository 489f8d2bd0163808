#pragma once

#include <QWidget>

#include <functional>

class QToolButton;

namespace pelidor {

// A section's title with a round add button right after it, whose help text says what it adds.
class SectionHeaderWithAdd : public QWidget
{
    Q_OBJECT
public:
    SectionHeaderWithAdd(const QString &title, const QString &help, std::function<void()> action,
                         QWidget *parent = nullptr);

    QToolButton *addButton() const { return m_addButton; }

private:
    QToolButton *m_addButton;
};

} // namespace pelidor
