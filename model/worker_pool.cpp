#include "model/worker_pool.h"

#include <cassert>
#include <system_error>

WorkerPool::WorkerPool(unsigned threads) {
  if (threads == 0) threads = std::thread::hardware_concurrency();
  if (threads == 0) threads = 1;
  threads_.reserve(threads - 1);
  for (unsigned share = 1; share < threads; ++share) {
    try {
      threads_.emplace_back([this, share] { work(share); });
    } catch (const std::system_error&) {
      break;  // the system gives no more threads: run with those it gave
    }
  }
  // Workers read thread_count_ only once a job is posted, under the mutex.
  std::lock_guard<std::mutex> lock(mutex_);
  thread_count_ = static_cast<unsigned>(threads_.size()) + 1;
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  job_posted_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void WorkerPool::run_erased(void* context, Trampoline trampoline) {
  assert(trampoline != nullptr && "a job is needed");
  if (threads_.empty()) {
    trampoline(context, 0, 1);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    assert(pending_ == 0 && "run() is not reentrant");
    context_ = context;
    trampoline_ = trampoline;
    pending_ = static_cast<unsigned>(threads_.size());
    ++generation_;
  }
  job_posted_.notify_all();
  trampoline(context, 0, thread_count_);
  std::unique_lock<std::mutex> lock(mutex_);
  job_finished_.wait(lock, [this] { return pending_ == 0; });
}

void WorkerPool::work(unsigned share) {
  uint64_t seen = 0;
  for (;;) {
    void* context;
    Trampoline trampoline;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      job_posted_.wait(lock, [&] { return stopping_ || generation_ != seen; });
      if (stopping_) return;
      seen = generation_;
      context = context_;
      trampoline = trampoline_;
    }
    trampoline(context, share, thread_count_);
    bool last;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      last = --pending_ == 0;
    }
    if (last) job_finished_.notify_one();
  }
}
