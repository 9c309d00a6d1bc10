// `Result<T, E>`: exactly one of a value or an error, never both and never neither. Every
// operation that can fail answers with one, and every completion takes one. `Result<void, E>` is
// the answer of an operation that gives nothing back but may fail.
//
//   Result<User, Error> user = load();
//   if (!user) return report(user.error());
//   greet(user->displayName);
//
// Reading the side a result does not hold is a programming error: it throws
// `std::bad_variant_access` rather than read memory that holds something else.
#pragma once

#include <optional>
#include <utility>
#include <variant>

namespace platform {

template <typename T, typename E>
class [[nodiscard]] Result {
 public:
  using Value = T;
  using Failure = E;

  static Result success(T value) { return Result(std::move(value), std::nullopt); }
  static Result failure(E error) { return Result(std::nullopt, std::move(error)); }

  bool ok() const noexcept { return value_.has_value(); }
  explicit operator bool() const noexcept { return ok(); }

  T& value() & { return checked(value_); }
  const T& value() const& { return checked(value_); }
  T&& value() && { return std::move(checked(value_)); }
  E& error() & { return checked(error_); }
  const E& error() const& { return checked(error_); }
  E&& error() && { return std::move(checked(error_)); }

  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  // The value, or `fallback` when this holds an error.
  T valueOr(T fallback) const& { return ok() ? *value_ : std::move(fallback); }
  // Each side as "maybe", for callers (and tests) that compare with an expected "maybe".
  std::optional<T> valueIfAny() const& { return value_; }
  std::optional<E> errorIfAny() const& { return error_; }
  // Success or this error, without the value.
  Result<void, E> withoutValue() const&;

 private:
  // Only the two factories make a result, so exactly one side is ever held. (Two optionals
  // rather than a variant: g++ 12 sees uninitialized members in moved variants that are not.)
  Result(std::optional<T> value, std::optional<E> error)
      : value_(std::move(value)), error_(std::move(error)) {}

  template <typename V>
  static V& checked(std::optional<V>& side) {
    if (!side) throw std::bad_variant_access();
    return *side;
  }
  template <typename V>
  static const V& checked(const std::optional<V>& side) {
    if (!side) throw std::bad_variant_access();
    return *side;
  }

  std::optional<T> value_;
  std::optional<E> error_;
};

template <typename E>
class [[nodiscard]] Result<void, E> {
 public:
  using Value = void;
  using Failure = E;

  static Result success() { return Result(std::nullopt); }
  static Result failure(E error) { return Result(std::move(error)); }
  // Success when `error` holds nothing.
  static Result of(std::optional<E> error) { return Result(std::move(error)); }

  bool ok() const noexcept { return !error_.has_value(); }
  explicit operator bool() const noexcept { return ok(); }

  E& error() & { return checked(); }
  const E& error() const& { return const_cast<Result*>(this)->checked(); }
  E&& error() && { return std::move(checked()); }
  std::optional<E> errorIfAny() const& { return error_; }

 private:
  explicit Result(std::optional<E> error) : error_(std::move(error)) {}
  E& checked() {
    if (!error_) throw std::bad_variant_access();
    return *error_;
  }

  std::optional<E> error_;
};

template <typename T, typename E>
Result<void, E> Result<T, E>::withoutValue() const& {
  return ok() ? Result<void, E>::success() : Result<void, E>::failure(error());
}

}  // namespace platform
