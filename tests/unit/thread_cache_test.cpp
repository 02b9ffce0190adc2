// Per-thread caches: one object per thread, destroyed on that thread when it releases them,
// and by the pipeline before its workers end.
#include "core/thread_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "core/ordered_pipeline.h"

namespace zarc {
namespace {

struct TCounted {
  static inline std::atomic<int> made{0};
  static inline std::atomic<int> destroyed{0};
  TCounted() { ++made; }
  ~TCounted() { ++destroyed; }
  int uses = 0;
};

TEST(ThreadCache, OnePerThreadUntilReleased) {
  const int made = TCounted::made, destroyed = TCounted::destroyed;
  TCounted* first = nullptr;
  TCounted* other_thread = nullptr;
  std::thread([&] {
    first = &ThreadCached<TCounted>();
    ++ThreadCached<TCounted>().uses;
    EXPECT_EQ(&ThreadCached<TCounted>(), first);
    EXPECT_EQ(first->uses, 1);
    std::thread([&] {
      other_thread = &ThreadCached<TCounted>();
      ReleaseThreadCaches();
    }).join();
    EXPECT_NE(other_thread, first);
    EXPECT_EQ(TCounted::destroyed - destroyed, 1);  // the other thread's, on release

    ReleaseThreadCaches();
    EXPECT_EQ(TCounted::destroyed - destroyed, 2);
    EXPECT_EQ(ThreadCached<TCounted>().uses, 0);  // made anew after a release
    ReleaseThreadCaches();
    ReleaseThreadCaches();  // nothing left: no effect
  }).join();
  EXPECT_EQ(TCounted::made - made, 3);
  EXPECT_EQ(TCounted::destroyed - destroyed, 3);
}

TEST(ThreadCache, PipelineWorkersReleaseTheirsBeforeTheyEnd) {
  for (unsigned threads : {2u, 5u}) {
    const int made = TCounted::made, destroyed = TCounted::destroyed;
    std::set<const TCounted*> seen;
    RunInOrder<const TCounted*>(
        200, threads, [](std::size_t) { return &ThreadCached<TCounted>(); },
        [&](std::size_t, const TCounted*& object) { seen.insert(object); });
    EXPECT_GE(TCounted::made - made, 1) << threads;
    EXPECT_LE(TCounted::made - made, static_cast<int>(threads)) << threads;
    EXPECT_EQ(static_cast<int>(seen.size()), TCounted::made - made) << threads;  // one per worker
    EXPECT_EQ(TCounted::destroyed - destroyed, TCounted::made - made) << threads;
  }
}

}  // namespace
}  // namespace zarc
