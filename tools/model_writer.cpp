#include "tools/model_writer.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

namespace {

// Room for the longest shortest form of a float ("-1.1754944e-38") or an int32.
constexpr size_t kMaxNumber = 24;

// A growable character buffer written through a raw pointer: much cheaper per character
// than std::string's push_back.
class TextBuffer {
 public:
  void append(char c) {
    reserve(1);
    *end_++ = c;
  }
  void append(const char* s) {
    const size_t n = std::strlen(s);
    reserve(n);
    std::memcpy(end_, s, n);
    end_ += n;
  }
  void append(float x) { append_number(x); }
  void append(int32_t x) { append_number(x); }
  void append(uint32_t x) { append_number(x); }
  void clear() { end_ = data_.get(); }
  std::string_view text() const { return {data_.get(), static_cast<size_t>(end_ - data_.get())}; }

 private:
  template <typename T>
  void append_number(T x) {
    reserve(kMaxNumber);
    end_ = std::to_chars(end_, end_ + kMaxNumber, x).ptr;
  }
  void reserve(size_t n) {
    const size_t used = static_cast<size_t>(end_ - data_.get());
    if (capacity_ - used >= n) return;
    const size_t capacity = std::max(2 * capacity_, used + n + 4096);
    std::unique_ptr<char[]> grown(new char[capacity]);
    if (used) std::memcpy(grown.get(), data_.get(), used);
    data_ = std::move(grown);
    capacity_ = capacity;
    end_ = data_.get() + used;
  }
  std::unique_ptr<char[]> data_;
  char* end_ = nullptr;
  size_t capacity_ = 0;
};

void append_triple(TextBuffer& out, const std::array<float, 3>& t) {
  out.append('(');
  out.append(t[0]);
  out.append(' ');
  out.append(t[1]);
  out.append(' ');
  out.append(t[2]);
  out.append(')');
}

void append_fine_vertex(TextBuffer& out, const FineScaleVertex& v) {
  out.append(v.displacement);
  out.append(' ');
  append_triple(out, v.tangent_u);
  out.append(' ');
  append_triple(out, v.tangent_v);
  out.append(' ');
  out.append(static_cast<uint32_t>(v.coefficients.size()));
  for (const CVCoefficient& c : v.coefficients) {
    out.append(" (");
    out.append(c.cv);
    out.append(' ');
    out.append(c.w_pt);
    out.append(' ');
    out.append(c.w_du);
    out.append(' ');
    out.append(c.w_dv);
    out.append(')');
  }
}

void append_triangle(TextBuffer& out, const Triangle& t) {
  out.append(t.v[0]);
  out.append(' ');
  out.append(t.v[1]);
  out.append(' ');
  out.append(t.v[2]);
}

class FileWriter {
 public:
  FileWriter(const std::string& path) : path_(path), file_(std::fopen(path.c_str(), "wb")) {
    if (!file_) fail("cannot be created");
  }
  ~FileWriter() {
    if (file_) std::fclose(file_);
  }
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;

  void write(std::string_view text) {
    if (!file_ || text.empty()) return;
    if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) fail("write failed");
  }
  bool close() {
    if (!file_) return false;
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!closed) fail("write failed");
    return closed && error_.empty();
  }
  const std::string& error() const { return error_; }

 private:
  void fail(const char* what) {
    if (error_.empty()) error_ = path_ + ": " + what + ": " + std::strerror(errno);
  }
  std::string path_;
  std::FILE* file_;
  std::string error_;
};

// Formats records [0, count) in chunks on `threads` threads while this thread writes the
// finished chunks in order; at most kWindow chunks per thread are in flight.
// format(i, out) appends record i and its line end.
template <typename Format>
void write_records(FileWriter& file, uint32_t count, unsigned threads, uint32_t chunk,
                   const Format& format) {
  constexpr unsigned kWindow = 2;
  const uint64_t n_chunks = (uint64_t{count} + chunk - 1) / chunk;
  if (n_chunks == 0) return;
  threads = static_cast<unsigned>(std::min<uint64_t>(threads, n_chunks));
  const size_t n_slots = size_t{kWindow} * threads;
  struct Slot {
    TextBuffer text;
    bool ready = false;
  };
  std::vector<Slot> slots(n_slots);
  std::mutex mutex;
  std::condition_variable changed;
  uint64_t next_chunk = 0;  // next chunk to format
  uint64_t written = 0;     // chunks written so far
  bool stop = false;

  auto work = [&] {
    std::unique_lock lock(mutex);
    while (true) {
      changed.wait(
          lock, [&] { return stop || next_chunk >= n_chunks || next_chunk < written + n_slots; });
      if (stop || next_chunk >= n_chunks) return;
      const uint64_t c = next_chunk++;
      Slot& slot = slots[c % n_slots];
      lock.unlock();
      slot.text.clear();
      const uint64_t end = std::min<uint64_t>(count, (c + 1) * chunk);
      for (uint64_t i = c * chunk; i < end; ++i) format(static_cast<uint32_t>(i), slot.text);
      lock.lock();
      slot.ready = true;
      changed.notify_all();
    }
  };
  std::vector<std::jthread> workers;
  for (unsigned t = 0; t < threads; ++t) workers.emplace_back(work);
  for (uint64_t c = 0; c < n_chunks; ++c) {
    Slot& slot = slots[c % n_slots];
    {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return slot.ready; });
    }
    file.write(slot.text.text());
    std::lock_guard lock(mutex);
    slot.ready = false;
    ++written;
    if (!file.error().empty()) stop = true;
    changed.notify_all();
    if (stop) break;
  }
}

}  // namespace

std::string format_fine_vertex(const FineScaleVertex& record) {
  TextBuffer out;
  append_fine_vertex(out, record);
  return std::string(out.text());
}

bool write_model(const ModelSource& source, const std::string& path, unsigned threads,
                 std::string& error) {
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  // Written under a temporary name and renamed at the end, so that an interrupted run
  // never leaves a truncated model that looks complete.
  // A device or pipe (not a regular file) is written in place: renaming onto it would
  // replace it.
  std::error_code ignored;
  const auto status = std::filesystem::status(path, ignored);
  const bool in_place =
      std::filesystem::exists(status) && !std::filesystem::is_regular_file(status);
  const std::string partial = in_place ? path : path + ".partial";
  {
    FileWriter file(partial);
    if (!file.error().empty()) {
      error = file.error();
      return false;
    }
    TextBuffer head;
    head.append(source.control_vertex_count());
    head.append(' ');
    head.append(source.polygon_count());
    head.append('\n');
    file.write(head.text());

    write_records(file, source.control_vertex_count(), threads, 65536,
                  [&](uint32_t i, TextBuffer& out) {
                    const Vec3f p = source.control_vertex(i);
                    out.append(p.x);
                    out.append(' ');
                    out.append(p.y);
                    out.append(' ');
                    out.append(p.z);
                    out.append('\n');
                  });
    write_records(file, source.polygon_count(), threads, 65536, [&](uint32_t i, TextBuffer& out) {
      std::vector<int32_t> corners;
      source.polygon(i, corners);
      out.append(static_cast<uint32_t>(corners.size()));
      for (int32_t c : corners) {
        out.append(' ');
        out.append(c);
      }
      out.append('\n');
    });

    head.clear();
    head.append(source.fine_vertex_count());
    head.append(' ');
    head.append(source.triangle_count());
    head.append('\n');
    file.write(head.text());

    write_records(file, source.fine_vertex_count(), threads, 4096,
                  [&](uint32_t j, TextBuffer& out) {
                    thread_local FineScaleVertex record;
                    source.fine_vertex(j, record);
                    append_fine_vertex(out, record);
                    out.append('\n');
                  });
    write_records(file, source.triangle_count(), threads, 65536, [&](uint32_t k, TextBuffer& out) {
      append_triangle(out, source.triangle(k));
      out.append('\n');
    });
    if (!file.close()) {
      error = file.error();
      if (!in_place) std::remove(partial.c_str());
      return false;
    }
  }
  if (!in_place && std::rename(partial.c_str(), path.c_str()) != 0) {
    error = path + ": cannot be written: " + std::strerror(errno);
    std::remove(partial.c_str());
    return false;
  }
  return true;
}
