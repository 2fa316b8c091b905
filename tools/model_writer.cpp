#include "tools/model_writer.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Room for the longest shortest form of a float ("-1.1754944e-38") or an int32.
constexpr size_t kMaxNumber = 24;

class TextBuffer {
 public:
  void append(char c) { text_.push_back(c); }
  void append(const char* s) { text_.append(s); }
  void append(float x) { append_number(x); }
  void append(int32_t x) { append_number(x); }
  void append(uint32_t x) { append_number(x); }
  void clear() { text_.clear(); }
  const std::string& text() const { return text_; }

 private:
  template <typename T>
  void append_number(T x) {
    char digits[kMaxNumber];
    const auto result = std::to_chars(digits, digits + kMaxNumber, x);
    text_.append(digits, result.ptr);
  }
  std::string text_;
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

  void write(const std::string& text) {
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

// Formats records [0, count) in chunks, `threads` chunks at a time, and writes them in
// order; format(i, out) appends record i and its line end.
template <typename Format>
void write_records(FileWriter& file, uint32_t count, unsigned threads, uint32_t chunk,
                   const Format& format) {
  std::vector<TextBuffer> buffers(threads);
  for (uint64_t first = 0; first < count; first += uint64_t{chunk} * threads) {
    auto work = [&](unsigned t) {
      buffers[t].clear();
      const uint64_t begin = first + uint64_t{chunk} * t;
      const uint64_t end = std::min<uint64_t>(count, begin + chunk);
      for (uint64_t i = begin; i < end; ++i) format(static_cast<uint32_t>(i), buffers[t]);
    };
    std::vector<std::jthread> workers;
    for (unsigned t = 1; t < threads; ++t) workers.emplace_back(work, t);
    work(0);
    workers.clear();  // joins
    for (const TextBuffer& b : buffers) file.write(b.text());
    if (!file.error().empty()) return;
  }
}

}  // namespace

std::string format_fine_vertex(const FineScaleVertex& record) {
  TextBuffer out;
  append_fine_vertex(out, record);
  return out.text();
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
