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
      : data_(std::make_shared<const Data>(Data{std::move(message), os_error, nullptr})) {}

  // "op path: strerror(err)", the form an OS error is shown in.
  static Error Os(int os_error, std::string_view op, std::string_view path);

  // A new error whose message is prefix + cause's message, keeping the cause.
  static Error Wrap(std::string_view prefix, const Error& cause);

  const std::string& Message() const { return data_->message; }

  // The errno of this error or of the first cause that has one; 0 if none.
  int Errno() const {
    for (const Data* d = data_.get(); d; d = d->cause ? d->cause->data_.get() : nullptr) {
      if (d->os_error != 0) return d->os_error;
    }
    return 0;
  }
  bool IsNotExist() const { return Errno() == ENOENT; }
  const Error* Cause() const { return data_->cause.get(); }

  // Identity, not message equality.
  bool Is(const Error& other) const { return data_ == other.data_; }
  friend bool operator==(const Error& a, const Error& b) { return a.Is(b); }

 private:
  struct Data {
    std::string message;
    int os_error;
    std::shared_ptr<const Error> cause;
  };
  explicit Error(std::shared_ptr<const Data> data) : data_(std::move(data)) {}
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
  return Error(std::make_shared<const Data>(
      Data{std::string(prefix) + cause.Message(), 0, std::make_shared<const Error>(cause)}));
}

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> Fail(Error e) { return std::unexpected<Error>(std::move(e)); }
inline std::unexpected<Error> Fail(std::string message) {
  return std::unexpected<Error>(Error(std::move(message)));
}

}  // namespace tarvo
