#pragma once

#include <QString>
#include <utility>
#include <variant>

namespace orvel {

// Whether the user can mend it by asking differently, where a caller must tell that apart.
enum class ErrorKind {
    Failed,    // the system or a file failed
    BadInput,  // what was asked for cannot be done as asked (a name, a file of the wrong kind)
};

// Why something failed, in plain words with the library's own reason (errno text, a CURLcode's
// message, the SQL driver's text).
struct Error {
    QString text;
    ErrorKind kind = ErrorKind::Failed;
};

// A value, or the error that prevented it.
template <typename T>
class Result {
  public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

    bool Ok() const { return v_.index() == 0; }
    explicit operator bool() const { return Ok(); }
    T& operator*() { return std::get<0>(v_); }
    const T& operator*() const { return std::get<0>(v_); }
    T* operator->() { return &std::get<0>(v_); }
    const T* operator->() const { return &std::get<0>(v_); }
    // Only when !Ok().
    const QString& ErrorText() const { return std::get<1>(v_).text; }
    ErrorKind Kind() const { return std::get<1>(v_).kind; }

  private:
    std::variant<T, Error> v_;
};

// Success, or the error.
template <>
class Result<void> {
  public:
    Result() = default;
    Result(Error error) : failed_(true), error_(std::move(error)) {}

    bool Ok() const { return !failed_; }
    explicit operator bool() const { return Ok(); }
    const QString& ErrorText() const { return error_.text; }
    ErrorKind Kind() const { return error_.kind; }

  private:
    bool failed_ = false;
    Error error_;
};

}  // namespace orvel
