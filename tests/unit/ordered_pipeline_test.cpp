// The ordered pipeline: commits in index order, stops at the first error, on any thread count.
#include "ordered_pipeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>

namespace zarc {
namespace {

struct Case {
  const char* name;
  std::size_t count;
  long fail_work_at;    // -1: never
  long fail_commit_at;  // -1: never
  std::string error;
  std::size_t committed;
};

TEST(OrderedPipeline, CommitsInOrderAndStopsAtTheFirstError) {
  const Case cases[] = {
      {"all", 500, -1, -1, "", 500},
      {"empty", 0, -1, -1, "", 0},
      {"one", 1, -1, -1, "", 1},
      {"commit fails in the middle", 500, -1, 123, "commit 123", 123},
      {"work fails in the middle", 500, 77, -1, "work 77", 77},
      {"work fails after a commit failure", 500, 300, 200, "commit 200", 200},
      {"first item", 500, 0, -1, "work 0", 0},
  };
  for (unsigned threads : {1u, 2u, 3u, 8u}) {
    for (const Case& c : cases) {
      std::vector<std::size_t> committed;
      std::atomic<std::size_t> worked{0};
      std::string error;
      try {
        RunInOrder<std::size_t>(
            c.count, threads,
            [&](std::size_t i) {
              ++worked;
              // Uneven work makes later items finish first.
              if (i % 7 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
              if (static_cast<long>(i) == c.fail_work_at) throw std::runtime_error("work " + std::to_string(i));
              return i * 3;
            },
            [&](std::size_t i, std::size_t& result) {
              if (static_cast<long>(i) == c.fail_commit_at) throw std::runtime_error("commit " + std::to_string(i));
              EXPECT_EQ(result, i * 3);
              committed.push_back(i);
            });
      } catch (const std::runtime_error& e) {
        error = e.what();
      }
      EXPECT_EQ(error, c.error) << c.name << ", threads " << threads;
      ASSERT_EQ(committed.size(), c.committed) << c.name << ", threads " << threads;
      for (std::size_t k = 0; k < committed.size(); ++k) EXPECT_EQ(committed[k], k) << c.name;
      // Workers run only a bounded window ahead of the commit.
      if (!c.error.empty()) {
        EXPECT_LE(worked.load(), c.committed + 1 + kPipelineWindowPerWorker * threads) << c.name << ", threads " << threads;
      }
    }
  }
}

// Heavy results wait ahead of the commit only up to the budget: with every result as heavy
// as the budget, at most one waits while each thread works on one more.
TEST(OrderedPipeline, HeavyResultsWaitOnlyUpToTheBudget) {
  const struct {
    const char* name;
    std::size_t weight;     // of every result
    std::size_t most_ahead;  // items started and not yet committed, at most (threads added)
  } cases[] = {
      {"each result weighs the budget", 100, 1},
      {"each weighs half of it", 50, 2},
      {"weightless results fill the window", 0, 0},
  };
  for (unsigned threads : {2u, 3u, 8u}) {
    for (const auto& c : cases) {
      std::atomic<std::size_t> started{0};
      std::atomic<std::size_t> committed{0};
      std::atomic<std::size_t> most{0};
      RunInOrder<std::size_t>(
          200, threads,
          [&](std::size_t i) {
            const std::size_t ahead = ++started - committed.load();
            for (std::size_t seen = most.load(); ahead > seen && !most.compare_exchange_weak(seen, ahead);) {
            }
            // The item next to commit is slow, so that results pile up behind it.
            if (i % 10 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            return i;
          },
          [&](std::size_t, std::size_t&) { ++committed; },
          [&](const std::size_t&) { return c.weight; }, 100);
      EXPECT_EQ(committed.load(), 200u) << c.name;
      const std::size_t limit = c.weight == 0 ? kPipelineWindowPerWorker * threads + 1 : c.most_ahead + threads;
      EXPECT_LE(most.load(), limit) << c.name << ", threads " << threads;
      if (c.weight == 0) {
        EXPECT_GT(most.load(), threads + 1) << c.name << ", threads " << threads;
      }
    }
  }
}

// Workers far ahead of a slow commit sleep until part of the window is free again, while the
// weights of waiting results hold them back too: every mix of both runs to the end, in order.
TEST(OrderedPipeline, SlowCommitWithMixedWeightsRunsToTheEnd) {
  for (unsigned threads : {2u, 3u, 8u}) {
    for (std::size_t heavy_every : {1u, 3u, 40u}) {
      std::vector<std::size_t> committed;
      RunInOrder<std::size_t>(
          3000, threads, [](std::size_t i) { return i; },
          [&](std::size_t i, std::size_t& result) {
            EXPECT_EQ(result, i);
            committed.push_back(i);
            if (i % 16 == 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
          },
          [&](const std::size_t& i) { return i % heavy_every == 0 ? std::size_t{60} : std::size_t{1}; }, 100);
      ASSERT_EQ(committed.size(), 3000u) << threads << " threads, heavy every " << heavy_every;
      for (std::size_t i = 0; i < committed.size(); ++i) ASSERT_EQ(committed[i], i);
    }
  }
}

TEST(OrderedPipeline, ThreadCountFromTheSetting) {
  const struct {
    const char* value;
    unsigned expected;
  } cases[] = {{"1", 1}, {"4", 4}, {"0", 0}, {"-3", 0}, {"many", 0}, {"", 0}};
  const unsigned machine = std::max(1u, std::thread::hardware_concurrency());
  for (const auto& c : cases) {
    EXPECT_EQ(ThreadsFromSetting(c.value), c.expected == 0 ? machine : c.expected) << c.value;
  }
}

}  // namespace
}  // namespace zarc
