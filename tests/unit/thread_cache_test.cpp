// Per-thread caches: one object per thread, destroyed on that thread when it releases them,
// and by the pipeline before its workers end.
#include "thread_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "ordered_pipeline.h"

namespace zarc {
namespace {

struct Counted {
  static inline std::atomic<int> made{0};
  static inline std::atomic<int> destroyed{0};
  Counted() : id(++made) {}
  ~Counted() { ++destroyed; }
  // An address may be reused once a worker has released its object; an id is not.
  const int id;
  int uses = 0;
};

TEST(ThreadCache, OnePerThreadUntilReleased) {
  const int made = Counted::made, destroyed = Counted::destroyed;
  Counted* first = nullptr;
  Counted* other_thread = nullptr;
  std::thread([&] {
    first = &ThreadCached<Counted>();
    ++ThreadCached<Counted>().uses;
    EXPECT_EQ(&ThreadCached<Counted>(), first);
    EXPECT_EQ(first->uses, 1);
    std::thread([&] {
      other_thread = &ThreadCached<Counted>();
      ReleaseThreadCaches();
    }).join();
    EXPECT_NE(other_thread, first);
    EXPECT_EQ(Counted::destroyed - destroyed, 1);  // the other thread's, on release

    ReleaseThreadCaches();
    EXPECT_EQ(Counted::destroyed - destroyed, 2);
    EXPECT_EQ(ThreadCached<Counted>().uses, 0);  // made anew after a release
    ReleaseThreadCaches();
    ReleaseThreadCaches();  // nothing left: no effect
  }).join();
  EXPECT_EQ(Counted::made - made, 3);
  EXPECT_EQ(Counted::destroyed - destroyed, 3);
}

TEST(ThreadCache, PipelineWorkersReleaseTheirsBeforeTheyEnd) {
  for (unsigned threads : {2u, 5u}) {
    const int made = Counted::made, destroyed = Counted::destroyed;
    std::set<int> seen;
    RunInOrder<int>(
        200, threads, [](std::size_t) { return ThreadCached<Counted>().id; },
        [&](std::size_t, int& id) { seen.insert(id); });
    EXPECT_GE(Counted::made - made, 1) << threads;
    EXPECT_LE(Counted::made - made, static_cast<int>(threads)) << threads;
    EXPECT_EQ(static_cast<int>(seen.size()), Counted::made - made) << threads;  // one per worker
    EXPECT_EQ(Counted::destroyed - destroyed, Counted::made - made) << threads;
  }
}

}  // namespace
}  // namespace zarc
