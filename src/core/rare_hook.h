// TqvRareHook: a callback that most objects never get, tested on hot paths for
// whether it is set. One word while unset (a std::function takes four), so
// the fields read beside it stay on fewer cache lines.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace qv {

template <class Signature>
class TqvRareHook;

template <class R, class... Args>
class TqvRareHook<R(Args...)> {
 public:
  using Function = std::function<R(Args...)>;

  TqvRareHook() = default;
  TqvRareHook(const TqvRareHook&) = delete;
  TqvRareHook& operator=(const TqvRareHook&) = delete;

  // An empty callable leaves the hook unset, as a std::function would be empty.
  template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, TqvRareHook>>>
  TqvRareHook& operator=(F&& f) {
    Function fn(std::forward<F>(f));
    if (fn)
      fn_ = std::make_unique<Function>(std::move(fn));
    else
      fn_.reset();
    return *this;
  }
  TqvRareHook& operator=(std::nullptr_t) {
    fn_.reset();
    return *this;
  }

  explicit operator bool() const { return fn_ != nullptr; }
  R operator()(Args... args) const { return (*fn_)(std::forward<Args>(args)...); }

 private:
  std::unique_ptr<Function> fn_;
};

}  // namespace qv
