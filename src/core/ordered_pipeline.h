// Runs a job per item on worker threads, ahead of one thread that commits results in order.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "thread_cache.h"

namespace zarc {

// Threads for a run as a setting asks for them: a count from 1 to 256 (1 = everything on the
// calling thread); anything else, an empty setting included, means the machine's hardware
// threads.
unsigned ThreadsFromSetting(std::string_view setting);

// Bytes that finished results may hold while they wait for the commit (see RunInOrder).
inline constexpr std::size_t kPipelineBudget = 4u << 20;
// Items a worker may run ahead of the commit: enough that a slow item does not stall the
// others behind it.
inline constexpr std::size_t kPipelineWindowPerWorker = 16;

// For every index in 0..count-1, work(i) runs on some thread and commit(i, result) on the
// calling thread, strictly in index order. At most `window` results wait ahead of the commit,
// and, when weigh tells the bytes of a result, no new item starts while the waiting results
// weigh budget or more, unless it is the next to commit: a run of huge entries (a zlib bomb
// that many entries share) then costs about one entry per thread, not one per window slot.
// When commit throws, no later item is committed, workers stop and the error propagates.
// An error that escapes work(i) propagates in place of commit(i).
template <class Result>
void RunInOrder(std::size_t count, unsigned threads, const std::function<Result(std::size_t)>& work,
                const std::function<void(std::size_t, Result&)>& commit,
                const std::function<std::size_t(const Result&)>& weigh = {}, std::size_t budget = kPipelineBudget) {
  const unsigned workers = threads > 1 ? threads : 0;
  if (workers == 0 || count < 2) {
    for (std::size_t i = 0; i < count; ++i) {
      Result result = work(i);
      commit(i, result);
    }
    return;
  }

  const std::size_t window = kPipelineWindowPerWorker * static_cast<std::size_t>(workers);
  struct Slot {
    std::optional<Result> result;
    std::exception_ptr error;
    std::size_t weight = 0;
    bool ready = false;
  };
  std::vector<Slot> slots(window);
  std::mutex mutex;
  std::condition_variable ready;   // a result arrived
  std::condition_variable room;    // the commit moved on
  std::size_t next_to_claim = 0;
  std::size_t next_to_commit = 0;
  std::size_t waiting_weight = 0;  // of finished results not yet committed
  bool stop = false;

  // Under the lock. A thread is woken only when it can go on: a worker when an item may be
  // claimed, the commit when its next result is in; tens of thousands of tiny entries would
  // otherwise spend their time waking threads that go back to sleep.
  auto may_claim = [&] {
    return stop || next_to_claim >= count ||
           (next_to_claim < next_to_commit + window &&
            (waiting_weight < budget || next_to_claim == next_to_commit));
  };
  auto worker_loop = [&] {
    // What the thread kept between items goes before the thread does.
    struct ReleaseOnExit {
      ~ReleaseOnExit() { ReleaseThreadCaches(); }
    } release;
    for (;;) {
      std::size_t index;
      bool more = false;
      {
        std::unique_lock lock(mutex);
        room.wait(lock, may_claim);
        if (stop || next_to_claim >= count) return;
        index = next_to_claim++;
        more = next_to_claim < count && may_claim();
      }
      if (more) room.notify_one();  // passes the room on to another sleeping worker
      std::optional<Result> result;
      std::exception_ptr error;
      std::size_t weight = 0;
      try {
        result.emplace(work(index));
        if (weigh) weight = weigh(*result);
      } catch (...) {
        error = std::current_exception();
      }
      bool next = false;
      {
        std::lock_guard lock(mutex);
        Slot& slot = slots[index % window];
        slot.result = std::move(result);
        slot.error = error;
        slot.weight = weight;
        slot.ready = true;
        waiting_weight += weight;
        next = index == next_to_commit;
      }
      if (next) ready.notify_one();
    }
  };

  std::vector<std::jthread> pool;
  pool.reserve(workers);
  auto finish = [&] {
    {
      std::lock_guard lock(mutex);
      stop = true;
    }
    room.notify_all();
    pool.clear();  // joins
  };
  try {
    for (unsigned t = 0; t < workers; ++t) pool.emplace_back(worker_loop);
    for (std::size_t i = 0; i < count; ++i) {
      Slot slot;
      bool wake = false;
      {
        std::unique_lock lock(mutex);
        ready.wait(lock, [&] { return slots[i % window].ready; });
        slot = std::move(slots[i % window]);
        slots[i % window] = Slot();
        waiting_weight -= slot.weight;
        next_to_commit = i + 1;
        // Workers that ran a full window ahead sleep until half of it is free again, so that
        // each wake-up runs a batch of items; when the commit has caught up, one wakes at once.
        wake = next_to_claim < count && next_to_claim - next_to_commit <= window / 2;
      }
      if (wake) room.notify_one();
      if (slot.error) std::rethrow_exception(slot.error);
      commit(i, *slot.result);
    }
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

}  // namespace zarc
