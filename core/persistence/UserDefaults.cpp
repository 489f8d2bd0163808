#include "core/persistence/UserDefaults.h"

namespace pelidor {

std::optional<QString> UserDefaults::string(const QString &key) const
{
    const std::optional<QVariant> value = object(key);
    if (!value || value->typeId() != QMetaType::QString)
        return std::nullopt;
    return value->toString();
}

} // namespace pelidor
