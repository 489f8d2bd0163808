#pragma once

#include <QHashFunctions>

#include <optional>

namespace pelidor {

// Hashes presence first, so an absent value and a present default value hash apart.
template <typename T>
size_t qHashOptional(const std::optional<T> &value, size_t seed) noexcept
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, value.has_value());
    return value ? combine(seed, *value) : seed;
}

} // namespace pelidor
