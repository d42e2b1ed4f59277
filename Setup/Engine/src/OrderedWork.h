// Jobs done on worker threads and handed back in the order they were given:
// the package reader inflates chunks this way while it writes earlier ones,
// and the writer compresses them. A fixed ring of job objects bounds the
// memory; each job keeps its buffers from one use to the next.
//
// Only the thread that owns the object calls its members. A job belongs to
// the owner from next() until submit(), to the workers until it is done, and
// to the owner again from front() until pop().
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace setup::detail {

template <class Job>
class OrderedWork {
 public:
  // work(job, worker) runs on worker thread number worker; with no threads it
  // runs in submit() as worker 0.
  using Work = std::function<void(Job&, unsigned worker)>;

  OrderedWork(unsigned threads, std::size_t capacity, Work work) : slots_(capacity), work_(std::move(work)) {
    workers_.reserve(threads);
    for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this, i] { run(i); });
  }

  ~OrderedWork() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : workers_) t.join();
  }

  OrderedWork(const OrderedWork&) = delete;
  OrderedWork& operator=(const OrderedWork&) = delete;

  bool full() const { return submitted_ - head_ == slots_.size(); }
  bool empty() const { return submitted_ == head_; }

  // The job to fill next; requires !full().
  Job& next() { return slots_[submitted_ % slots_.size()].job; }

  // Hands next() on; a job without work is done at once.
  void submit(bool needsWork) {
    Slot& slot = slots_[submitted_ % slots_.size()];
    slot.needsWork = needsWork;
    if (!needsWork || workers_.empty()) {
      if (needsWork) work_(slot.job, 0);
      std::lock_guard lock(mutex_);
      slot.done = true;
      ++submitted_;
    } else {
      {
        std::lock_guard lock(mutex_);
        slot.done = false;
        ++submitted_;
      }
      wake_.notify_one();
    }
  }

  // The oldest job, once it is done; requires !empty().
  Job& front() {
    Slot& slot = slots_[head_ % slots_.size()];
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [&] { return slot.done; });
    return slot.job;
  }

  void pop() { ++head_; }

  // Waits for every job given and drops them all.
  void drain() {
    while (!empty()) {
      front();
      pop();
    }
  }

 private:
  struct Slot {
    Job job{};
    bool needsWork = false;
    bool done = true;
  };

  void run(unsigned worker) {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return stopping_ || taken_ < submitted_; });
      if (taken_ == submitted_) return;  // stopping, nothing left
      Slot& slot = slots_[taken_ % slots_.size()];
      ++taken_;
      if (!slot.needsWork) continue;
      lock.unlock();
      work_(slot.job, worker);
      lock.lock();
      slot.done = true;
      finished_.notify_all();
    }
  }

  std::vector<Slot> slots_;
  Work work_;
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable finished_;
  bool stopping_ = false;
  // Sequence numbers: jobs [head_, submitted_) are in the ring; workers have
  // taken those before taken_. head_ and the slot contents outside the
  // workers' share belong to the owner alone.
  std::uint64_t head_ = 0;
  std::uint64_t submitted_ = 0;
  std::uint64_t taken_ = 0;
};

}  // namespace setup::detail
