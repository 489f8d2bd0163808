/*
 * Maps TLS modes to their raw texts and back.
 */
#include "core/models/TLSMode.h"

namespace pelidor {

QString rawValue(TLSMode mode)
{
    switch (mode) {
    case TLSMode::Disable:
        return QStringLiteral("disable");
    case TLSMode::Prefer:
        return QStringLiteral("prefer");
    case TLSMode::Require:
        return QStringLiteral("require");
    }
    Q_UNREACHABLE();
}

std::optional<TLSMode> tlsModeFromRawValue(const QString &raw)
{
    // Searching through rawValue keeps the texts in one place; a new mode must also join
    // allTLSModes to be found.
    for (const TLSMode mode : allTLSModes) {
        if (rawValue(mode) == raw)
            return mode;
    }
    return std::nullopt;
}

} // namespace pelidor
