#pragma once

#include "app/kit/Badge.h"
#include "core/models/EnvironmentTag.h"

#include <QColor>

namespace pelidor {

// A connection's environment tag as the kit's badge: "LOCAL", "DEV", "STAGING" or "PROD" in the
// tag's colour (gray, blue, orange, red).
class EnvironmentBadge : public kit::Badge
{
    Q_OBJECT
public:
    explicit EnvironmentBadge(QWidget *parent = nullptr);

    void setTag(EnvironmentTag tag);
    EnvironmentTag tag() const { return m_tag; }

    static QString title(EnvironmentTag tag);
    static QColor color(EnvironmentTag tag);

private:
    EnvironmentTag m_tag = EnvironmentTag::Local;
};

} // namespace pelidor
