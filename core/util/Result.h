#pragma once

#include <utility>
#include <variant>

namespace pelidor {

// The outcome of an operation that reports its failure as a value instead of throwing:
// either a value or an error, never both.
template <typename T, typename E>
class Result
{
public:
    static Result success(T value) { return Result(std::in_place_index<0>, std::move(value)); }
    static Result failure(E error) { return Result(std::in_place_index<1>, std::move(error)); }

    bool isSuccess() const { return m_outcome.index() == 0; }
    bool isFailure() const { return m_outcome.index() == 1; }

    // Valid only for a success.
    const T &value() const { return std::get<0>(m_outcome); }
    // Valid only for a failure.
    const E &error() const { return std::get<1>(m_outcome); }

    friend bool operator==(const Result &, const Result &) = default;

private:
    template <std::size_t I, typename V>
    Result(std::in_place_index_t<I> index, V &&v) : m_outcome(index, std::forward<V>(v))
    {}

    std::variant<T, E> m_outcome;
};

} // namespace pelidor
