// Per-thread caches, released explicitly.
#include "thread_cache.h"

#include <vector>

namespace zarc {

namespace {

struct CachedObject {
  void* object;
  void (*destroy)(void*);
  void** slot;
};

using CacheList = std::vector<CachedObject>;

CacheList*& ThreadList() {
  thread_local CacheList* list = nullptr;
  return list;
}

// The main thread's objects, at exit.
struct ReleaseAtExit {
  ~ReleaseAtExit() { ReleaseThreadCaches(); }
} g_release_at_exit;

}  // namespace

namespace detail {

void RegisterThreadCache(void* object, void (*destroy)(void*), void** slot) {
  CacheList*& list = ThreadList();
  if (list == nullptr) list = new CacheList;
  list->push_back({object, destroy, slot});
}

}  // namespace detail

void ReleaseThreadCaches() {
  CacheList*& list = ThreadList();
  if (list == nullptr) return;
  // Newest first, as destructors of locals run.
  for (auto it = list->rbegin(); it != list->rend(); ++it) {
    *it->slot = nullptr;
    it->destroy(it->object);
  }
  delete list;
  list = nullptr;
}

}  // namespace zarc
