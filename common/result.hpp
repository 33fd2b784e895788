#pragma once
// The one "value or reason" shape of the repository, shared by the shell and
// the server, after C++23's std::expected (which GCC 12 lacks). Asking a
// failure for its value, or a value for its reason, throws
// std::bad_variant_access rather than reading garbage.

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace stowbench {

// Why a parse or a check gave no value; converts into any Result.
struct Failure {
    std::string reason;
};

// A value, or the reason why there is none: what parsers, checks and lookups
// return. Faults that end the program (or, in the server, a request at the
// service edge) are exceptions instead.
template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure)) {}

    [[nodiscard]] bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }
    [[nodiscard]] T& value() { return std::get<0>(state_); }
    [[nodiscard]] const T& value() const { return std::get<0>(state_); }
    [[nodiscard]] T& operator*() { return value(); }
    [[nodiscard]] const T& operator*() const { return value(); }
    [[nodiscard]] T* operator->() { return &value(); }
    [[nodiscard]] const T* operator->() const { return &value(); }
    [[nodiscard]] const std::string& reason() const { return std::get<1>(state_).reason; }

private:
    std::variant<T, Failure> state_;
};

// A check that passes or says why not.
template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Failure failure) : failure_(std::move(failure)) {}

    [[nodiscard]] bool ok() const { return !failure_.has_value(); }
    explicit operator bool() const { return ok(); }
    [[nodiscard]] const std::string& reason() const { return failure_->reason; }

private:
    std::optional<Failure> failure_;
};

}  // namespace stowbench
