// What a call of the project's own libraries that can fail returns: its
// value, or one line for a person saying what failed and why. (C++20 has no
// std::expected; this is the part of it the project needs.)
//
//   Result<std::string> ReadSmallFile(const std::string& path, size_t max);
//   ...
//   Result<std::string> text = ReadSmallFile(path, kMax);
//   if (!text.ok()) return Error{text.error()};
//   Use(*text);
#ifndef BASE_RESULT_H_
#define BASE_RESULT_H_

#include <string>
#include <utility>
#include <variant>

namespace ovra {
namespace result_internal {

inline const std::string& NoError() {
  static const std::string none;
  return none;
}

}  // namespace result_internal

struct Error {
  std::string message;  // e.g. "cannot read /etc/x: No such file or directory"
};

template <typename T>
class [[nodiscard]] Result {
 public:
  // Implicit, so that a function returns its value or an Error as it is.
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  bool ok() const { return state_.index() == 0; }

  // REQUIRES: ok().
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  // Empty when ok().
  const std::string& error() const {
    return ok() ? result_internal::NoError() : std::get<1>(state_).message;
  }

 private:
  std::variant<T, Error> state_;
};

// A call that can fail but gives nothing back.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : failed_(true), error_(std::move(error)) {}  // NOLINT

  bool ok() const { return !failed_; }

  // Empty when ok().
  const std::string& error() const { return error_.message; }

 private:
  bool failed_ = false;
  Error error_;
};

}  // namespace ovra

#endif  // BASE_RESULT_H_
