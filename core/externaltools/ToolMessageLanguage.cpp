/*
 * Computes the locale variables to lay over a child program's environment; the order of insertion
 * matters, because a later value replaces an earlier one.
 */
#include "core/externaltools/ToolMessageLanguage.h"

namespace pelidor::ToolMessageLanguage {

QMap<QString, QString> untranslated(const QProcessEnvironment &environment)
{
    QMap<QString, QString> variables;
    if (const QString all = environment.value(QStringLiteral("LC_ALL")); !all.isEmpty()) {
        for (const QString &name : environment.keys()) {
            if (name.startsWith(QLatin1String("LC_")))
                variables.insert(name, all);
        }
        variables.insert(QStringLiteral("LANG"), all);
        // The loop has stored a value for LC_ALL itself, which this replaces.
        variables.insert(QStringLiteral("LC_ALL"), QString());
    }
    // Must follow the loop, which may have set this name.
    variables.insert(QStringLiteral("LC_MESSAGES"), QStringLiteral("C"));
    // gettext reads LANGUAGE before LC_MESSAGES, though not for the C locale.
    variables.insert(QStringLiteral("LANGUAGE"), QString());
    return variables;
}

} // namespace pelidor::ToolMessageLanguage
