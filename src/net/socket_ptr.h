// Owning pointers of sockets. A socket may be freed from inside one of its
// own events (or from a nested message pump under one); the deleter then
// closes it at once and frees its memory when the event has returned.
#pragma once

#include <memory>
#include <utility>

namespace qv {

class TCustomAsyncSocket;

struct TSocketDeleter {
  void operator()(TCustomAsyncSocket* socket) const;
};

template <class T>
using TSocketPtr = std::unique_ptr<T, TSocketDeleter>;

// Creates a socket on the calling thread (its events run there).
template <class T, class... Args>
TSocketPtr<T> MakeSocket(Args&&... args) {
  return TSocketPtr<T>(new T(std::forward<Args>(args)...));
}

}  // namespace qv
