#include "model/bus_error_guard.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace {

// A fixed table the handler can read without locks: a slot is claimed by setting begin last.
struct Watch {
  std::atomic<uintptr_t> begin{0};
  std::atomic<uintptr_t> end{0};
  std::atomic<bool> vanished{false};
};
constexpr int kSlots = 32;
Watch g_watches[kSlots];
std::mutex g_claim;
struct sigaction g_previous {};

void on_bus_error(int signal, siginfo_t* info, void* context) {
  const uintptr_t address = reinterpret_cast<uintptr_t>(info->si_addr);
  for (Watch& w : g_watches) {
    const uintptr_t begin = w.begin.load(std::memory_order_acquire);
    const uintptr_t end = w.end.load(std::memory_order_acquire);
    if (begin == 0 || address < begin || address >= end) continue;
    // The file was cut at or before this page, so every later page is gone too.
    const uintptr_t page = address & ~(uintptr_t(sysconf(_SC_PAGESIZE)) - 1);
    void* zeros = mmap(reinterpret_cast<void*>(page), end - page, PROT_READ,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (zeros != MAP_FAILED) {
      w.vanished.store(true, std::memory_order_release);
      return;  // the access is repeated and reads zeros
    }
  }
  if (g_previous.sa_flags & SA_SIGINFO) {
    g_previous.sa_sigaction(signal, info, context);
  } else if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN) {
    g_previous.sa_handler(signal);
  } else {
    // Returning repeats the access, which now ends the process as it would have.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(SIGBUS, &fallback, nullptr);
  }
}

void install_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_sigaction = on_bus_error;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, &g_previous);
  });
}

}  // namespace

BusErrorGuard::BusErrorGuard(const void* begin, size_t size) {
  install_once();
  const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
  const uintptr_t b = reinterpret_cast<uintptr_t>(begin);
  const uintptr_t e = b + (size + page - 1) / page * page;
  std::lock_guard<std::mutex> lock(g_claim);
  for (int k = 0; k < kSlots; ++k) {
    if (g_watches[k].begin.load(std::memory_order_relaxed) != 0) continue;
    g_watches[k].vanished.store(false, std::memory_order_relaxed);
    g_watches[k].end.store(e, std::memory_order_release);
    g_watches[k].begin.store(b, std::memory_order_release);
    slot_ = k;
    return;
  }
}

BusErrorGuard::~BusErrorGuard() {
  if (slot_ < 0) return;
  std::lock_guard<std::mutex> lock(g_claim);
  g_watches[slot_].begin.store(0, std::memory_order_release);
  g_watches[slot_].end.store(0, std::memory_order_release);
}

bool BusErrorGuard::vanished() const {
  return slot_ >= 0 && g_watches[slot_].vanished.load(std::memory_order_acquire);
}
