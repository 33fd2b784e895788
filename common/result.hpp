#pragma once
// "A value, or the reason there is none": the one return shape for parsers
// and lookups that can fail, after C++23's std::expected, which GCC 12 lacks.
// The reason is a message for a person unless the caller names a reason type
// it must tell apart. Asking a failure for its value (or a value for its
// reason) throws std::bad_variant_access rather than reading garbage.

#include <concepts>
#include <cstddef>
#include <string>
#include <utility>
#include <variant>

namespace stowbench {

template <typename E>
struct Failure {
    E reason;
};

// A reason built from pieces or given as a literal is a std::string.
template <typename E>
Failure(E) -> Failure<E>;
template <std::size_t N>
Failure(const char (&)[N]) -> Failure<std::string>;

template <typename T, typename E = std::string>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}

    template <typename F>
    requires std::constructible_from<E, F> Result(Failure<F> failure)
        : state_(std::in_place_index<1>, E(std::move(failure.reason))) {}

    [[nodiscard]] bool hasValue() const { return state_.index() == 0; }
    explicit operator bool() const { return hasValue(); }

    [[nodiscard]] T& value() & { return std::get<0>(state_); }
    [[nodiscard]] const T& value() const& { return std::get<0>(state_); }
    [[nodiscard]] T&& value() && { return std::get<0>(std::move(state_)); }
    [[nodiscard]] T& operator*() & { return value(); }
    [[nodiscard]] const T& operator*() const& { return value(); }
    [[nodiscard]] T* operator->() { return &value(); }
    [[nodiscard]] const T* operator->() const { return &value(); }

    [[nodiscard]] const E& error() const { return std::get<1>(state_); }

private:
    std::variant<T, E> state_;
};

}  // namespace stowbench
