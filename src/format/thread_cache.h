// Objects a thread keeps from one call to the next: zlib's states, whose set-up costs more than
// a small entry, and buffers whose pages would otherwise be faulted in again for every entry.
//
// Not thread_local objects with destructors: the MinGW runtime frees a thread's thread_local
// storage before it runs their destructors, which then free memory that is gone. A thread's
// objects are destroyed by ReleaseThreadCaches() on that thread instead: workers call it before
// they end; the main thread's go at exit.
#pragma once

#include <memory>

namespace zarc {

namespace detail {
void RegisterThreadCache(void* object, void (*destroy)(void*), void** slot);
}  // namespace detail

// This thread's T, made on first use (T must be default-constructible).
template <class T>
T& ThreadCached() {
  thread_local void* object = nullptr;  // a plain pointer: nothing runs when the thread ends
  if (object == nullptr) {
    auto made = std::make_unique<T>();
    detail::RegisterThreadCache(made.get(), [](void* p) { delete static_cast<T*>(p); }, &object);
    object = made.release();
  }
  return *static_cast<T*>(object);
}

// Destroys every object this thread made through ThreadCached; later uses make new ones.
void ReleaseThreadCaches();

}  // namespace zarc
