// Per-thread caches, released explicitly.
#include "core/thread_cache.h"

#include <vector>

namespace zarc {

namespace {

struct TCachedObject {
  void* object;
  void (*destroy)(void*);
  void** slot;
};

using TCacheList = std::vector<TCachedObject>;

TCacheList*& ThreadList() {
  thread_local TCacheList* list = nullptr;
  return list;
}

// The main thread's objects, at exit.
struct TReleaseAtExit {
  ~TReleaseAtExit() { ReleaseThreadCaches(); }
} g_release_at_exit;

}  // namespace

namespace detail {

void RegisterThreadCache(void* object, void (*destroy)(void*), void** slot) {
  TCacheList*& list = ThreadList();
  if (list == nullptr) list = new TCacheList;
  list->push_back({object, destroy, slot});
}

}  // namespace detail

void ReleaseThreadCaches() {
  TCacheList*& list = ThreadList();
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
