#pragma once

#include "core/models/EnvironmentTag.h"

#include <QColor>
#include <QLabel>

namespace pelidor {

// A connection's environment tag as a badge: "LOCAL", "DEV", "STAGING" or "PROD" in the tag's
// colour (gray, blue, orange, red) on a capsule of that colour at low opacity.
class EnvironmentBadge : public QLabel
{
    Q_OBJECT
public:
    explicit EnvironmentBadge(QWidget *parent = nullptr);

    void setTag(EnvironmentTag tag);
    EnvironmentTag tag() const { return m_tag; }

    static QString title(EnvironmentTag tag);
    static QColor color(EnvironmentTag tag);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    EnvironmentTag m_tag = EnvironmentTag::Local;
};

} // namespace pelidor
