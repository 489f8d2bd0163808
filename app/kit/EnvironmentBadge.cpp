/*
 * Maps an environment tag to the text and colour of a badge. The constructor starts from Local,
 * the default of m_tag, and setTag() changes the tag, text and colour together so that they agree.
 */
#include "app/kit/EnvironmentBadge.h"

#include "app/base/TextStyles.h"

namespace pelidor {

EnvironmentBadge::EnvironmentBadge(QWidget *parent)
    : kit::Badge(title(EnvironmentTag::Local), color(EnvironmentTag::Local), parent)
{}

QString EnvironmentBadge::title(EnvironmentTag tag)
{
    switch (tag) {
    case EnvironmentTag::Local:
        return QStringLiteral("LOCAL");
    case EnvironmentTag::Dev:
        return QStringLiteral("DEV");
    case EnvironmentTag::Staging:
        return QStringLiteral("STAGING");
    case EnvironmentTag::Production:
        return QStringLiteral("PROD");
    }
    // Reached only by a value outside the enumerators; with no default case, compilers can warn
    // when a new tag is not handled.
    return {};
}

QColor EnvironmentBadge::color(EnvironmentTag tag)
{
    switch (tag) {
    case EnvironmentTag::Local:
        return TextStyles::gray();
    case EnvironmentTag::Dev:
        return TextStyles::blue();
    case EnvironmentTag::Staging:
        return TextStyles::orange();
    case EnvironmentTag::Production:
        return TextStyles::red();
    }
    // An unlisted value is shown in the same gray as Local.
    return TextStyles::gray();
}

void EnvironmentBadge::setTag(EnvironmentTag tag)
{
    m_tag = tag;
    setText(title(tag));
    setColor(color(tag));
}

} // namespace pelidor
