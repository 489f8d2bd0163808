#pragma once

#include <QHashFunctions>
#include <QString>

namespace pelidor {

// One user trigger of a table.
struct TriggerInfo {
    QString name{};
    QString definition{}; // the CREATE TRIGGER statement, as pg_get_triggerdef writes it

    friend bool operator==(const TriggerInfo &, const TriggerInfo &) = default;
};

inline size_t qHash(const TriggerInfo &trigger, size_t seed = 0) noexcept
{
    return qHashMulti(seed, trigger.name, trigger.definition);
}

} // namespace pelidor
