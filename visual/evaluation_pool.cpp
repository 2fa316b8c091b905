#include "visual/evaluation_pool.h"

#include <map>
#include <memory>

#include "model/worker_pool.h"

WorkerPool* evaluation_pool(unsigned threads) {
  // Never destroyed: a renderer may still point at the pool of another thread count.
  static std::map<unsigned, std::unique_ptr<WorkerPool>> pools;
  std::unique_ptr<WorkerPool>& pool = pools[threads];
  if (!pool) pool = std::make_unique<WorkerPool>(threads);
  return pool->thread_count() > 1 ? pool.get() : nullptr;
}
