#pragma once

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace tarvo {

// A callable passed down a call, not kept: a pointer to it and a function
// that calls it, so a walk over the text can be an ordinary function in a
// .cpp file rather than a template in its header. It allocates nothing,
// which keeps walks that a signal handler runs async-signal-safe. The
// callable must outlive the call it is passed to.
template <class Signature>
class FunctionRef;

template <class R, class... Args>
class FunctionRef<R(Args...)> {
 public:
  template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, FunctionRef> &&
             std::is_invocable_r_v<R, F&, Args...>)
  FunctionRef(F&& f) noexcept  // NOLINT: implicit, as a lambda argument
      : callable_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
        call_([](void* callable, Args... args) -> R {
          return std::invoke(*static_cast<std::remove_reference_t<F>*>(callable),
                             std::forward<Args>(args)...);
        }) {}

  R operator()(Args... args) const { return call_(callable_, std::forward<Args>(args)...); }

 private:
  void* callable_;
  R (*call_)(void*, Args...);
};

}  // namespace tarvo
