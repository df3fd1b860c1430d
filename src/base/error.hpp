#pragma once

#include <cerrno>
#include <cstring>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace tarvo {

// A failure with a message ready for the user. Errors from the operating
// system keep their errno so callers can still recognise "does not exist".
// Copies share one identity, so fixed errors can be compared by identity.
class Error {
 public:
  explicit Error(std::string message, int os_error = 0)
      : data_(std::make_shared<const Data>(Data{std::move(message), os_error})) {}

  // "op path: strerror(err)", the form an OS error is shown in.
  static Error Os(int os_error, std::string_view op, std::string_view path);

  // A new error whose message is prefix + cause's message, with its errno.
  static Error Wrap(std::string_view prefix, const Error& cause);

  const std::string& Message() const { return data_->message; }

  // The errno of this error or of the error it wraps; 0 if none.
  int Errno() const { return data_->os_error; }
  bool IsNotExist() const { return Errno() == ENOENT; }

  // Identity, not message equality.
  bool Is(const Error& other) const { return data_ == other.data_; }
  friend bool operator==(const Error& a, const Error& b) { return a.Is(b); }

 private:
  struct Data {
    std::string message;
    int os_error;
  };
  std::shared_ptr<const Data> data_;
};

inline Error Error::Os(int os_error, std::string_view op, std::string_view path) {
  std::string message(op);
  if (!path.empty()) {
    message += ' ';
    message += path;
  }
  message += ": ";
  message += std::strerror(os_error);
  return Error(std::move(message), os_error);
}

inline Error Error::Wrap(std::string_view prefix, const Error& cause) {
  return Error(std::string(prefix) + cause.Message(), cause.Errno());
}

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> Fail(Error e) { return std::unexpected<Error>(std::move(e)); }
inline std::unexpected<Error> Fail(std::string message) {
  return std::unexpected<Error>(Error(std::move(message)));
}

}  // namespace tarvo
