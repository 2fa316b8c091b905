#include "harness/results_store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <thread>

#include "harness/bench_options.h"
#include "harness/bench_results.h"
#include "harness/bench_score.h"
#include "harness/results_json.h"
#include "harness/utc_date.h"
#include "store_connection.h"

namespace {

bool starts_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

bool make_directory(const std::string& path, std::string* error) {
  if (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
    if (error) *error = "'" + path + "' is not a directory";
    return false;
  }
  if (error) *error = "cannot make the directory '" + path + "': " + std::strerror(errno);
  return false;
}

// mkdir -p, each new directory with mode 0700.
bool make_directories(const std::string& path, std::string* error) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1))
    if (!make_directory(path.substr(0, slash), error)) return false;
  return make_directory(path, error);
}

// Runs body inside a write transaction, again from the start while the store is busy.
template <typename Body>
SqlStatus in_transaction(StoreConnection& db, Body body) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::duration<double>(kStoreRetrySeconds);
  for (int attempt = 0;; ++attempt) {
    SqlStatus status = db.begin_write();
    if (status.ok()) {
      status = body();
      if (status.ok()) status = db.commit();
      if (!status.ok()) db.rollback();
    }
    if (status.kind != SqlStatus::Kind::kBusy || std::chrono::steady_clock::now() > deadline)
      return status;
    back_off(attempt);
  }
}

SqlValue text_or_null(const std::string& text) {
  return text.empty() ? SqlValue{} : SqlValue{text};
}

SqlValue number_or_null(double value) {
  return std::isfinite(value) ? SqlValue{value} : SqlValue{};
}

const MetadataField* find_field(const std::vector<MetadataField>& fields, const char* name) {
  for (const MetadataField& field : fields)
    if (field.name == name) return &field;
  return nullptr;
}

std::string field_text(const std::vector<MetadataField>& fields, const char* name) {
  const MetadataField* field = find_field(fields, name);
  return field ? field->value : std::string();
}

SqlValue field_integer(const std::vector<MetadataField>& fields, const char* name) {
  const MetadataField* field = find_field(fields, name);
  if (field == nullptr || field->value.empty()) return {};
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(field->value.c_str(), &end, 10);
  if (errno != 0 || *end != '\0') return {};
  return value;
}

const char kInsertRun[] =
    "INSERT INTO runs (uuid, started_at, ended_at, interrupted, score, cells_ok, cells_total, "
    "model_hash, model_file, control_vertices, fine_vertices, triangles, coefficients, "
    "renderers, k_values, mode, width, height, gl_renderer, gl_version, gl_vendor, cpu_model, "
    "host, os_release, kernel, memory_bytes, cpu_governor, gl_driver, surface, velgo_version, "
    "build_type, compiler, source_revision, metadata_json) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, "
    "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

const char kInsertCell[] =
    "INSERT INTO cells (run_uuid, cell_index, renderer, k, status, reason, repeats, frames, "
    "seconds, fps, fps_min, fps_max, mvps, mtps, frame_ms_median, frame_ms_p95, cpu_ms, gpu_ms, "
    "ceiling_fps, ceiling_fraction, ceiling, fps_spread, noisy, ceiling_fps_min, ceiling_fps_max) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

const char kInsertSample[] =
    "INSERT INTO samples (run_uuid, cell_index, repeat_index, fps, frame_ms_median, "
    "frame_ms_p95, cpu_ms, gpu_ms, ceiling_fps) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)";

std::vector<SqlValue> run_values(const BenchResults& results) {
  const BenchMetadata& m = results.metadata;
  const std::vector<MetadataField>& run = m.run;
  const BenchScore score = bench_score(results.rows);
  const std::string end = m.end_date.empty() ? utc_date_now() : m.end_date;
  return {
      m.run_uuid,
      m.date,
      end,
      (long long)results.interrupted,
      number_or_null(score.value),
      (long long)score.ok_cells,
      (long long)score.cells,
      m.model.hash,
      m.model.file,
      (long long)m.model.control_vertices,
      (long long)m.model.fine_vertices,
      (long long)m.model.triangles,
      (long long)m.model.coefficients,
      field_text(m.options, "renderers"),
      field_text(m.options, "k"),
      field_text(run, "mode"),
      (long long)m.window_width,
      (long long)m.window_height,
      m.gl_renderer,
      m.gl_version,
      m.gl_vendor,
      field_text(run, "cpu_model"),
      find_field(run, "host") ? SqlValue{field_text(run, "host")} : SqlValue{},
      text_or_null(field_text(run, "os_release")),
      text_or_null(field_text(run, "kernel")),
      field_integer(run, "memory_bytes"),
      text_or_null(field_text(run, "cpu_governor")),
      text_or_null(field_text(run, "gl_driver")),
      text_or_null(field_text(run, "surface")),
      field_text(run, "velgo_version"),
      field_text(run, "build_type"),
      field_text(run, "compiler"),
      field_text(run, "source_revision"),
      format_metadata_json(m),
  };
}

std::vector<SqlValue> cell_values(const std::string& uuid, size_t index, const BenchRow& row) {
  const bool ok = row.status == CellStatus::kOk;
  auto measured = [ok](double value) { return ok ? number_or_null(value) : SqlValue{}; };
  return {
      uuid,
      (long long)index,
      std::string(1, row.renderer),
      k_label(row.k),
      std::string(status_name(row.status)),
      text_or_null(row.reason),
      (long long)row.repeats,
      ok ? SqlValue{(long long)row.frames} : SqlValue{},
      measured(row.seconds),
      measured(row.fps),
      measured(row.fps_min),
      measured(row.fps_max),
      measured(row.mvps),
      measured(row.mtps),
      measured(row.frame_ms_median),
      measured(row.frame_ms_p95),
      measured(row.cpu_ms),
      measured(row.gpu_ms),
      measured(row.ceiling_fps),
      measured(row.ceiling_fraction),
      ok ? SqlValue{row.ceiling} : SqlValue{},
      measured(row.fps_spread),
      ok ? SqlValue{(long long)row.noisy} : SqlValue{},
      measured(row.ceiling_fps_min),
      measured(row.ceiling_fps_max),
  };
}

class Store final : public ResultsStore {
 public:
  Store(std::unique_ptr<StoreConnection> db, StoreLocation location, int version)
      : db_(std::move(db)), location_(std::move(location)), version_(version) {}

  int version() const override { return version_; }

  bool record(const BenchResults& results, std::string* error) override {
    const std::string& uuid = results.metadata.run_uuid;
    if (uuid.empty()) {
      if (error) *error = "the run has no id";
      return false;
    }
    const SqlStatus status = in_transaction(*db_, [&]() -> SqlStatus {
      SqlStatus s = db_->run(kInsertRun, run_values(results));
      for (size_t i = 0; s.ok() && i < results.rows.size(); ++i) {
        const BenchRow& row = results.rows[i];
        s = db_->run(kInsertCell, cell_values(uuid, i, row));
        if (row.status != CellStatus::kOk) continue;
        for (size_t r = 0; s.ok() && r < row.samples.size(); ++r) {
          const RepeatFigures& f = row.samples[r];
          s = db_->run(kInsertSample, {uuid, (long long)i, (long long)r, number_or_null(f.fps),
                                       number_or_null(f.frame_ms_median),
                                       number_or_null(f.frame_ms_p95), number_or_null(f.cpu_ms),
                                       number_or_null(f.gpu_ms), number_or_null(f.ceiling_fps)});
        }
      }
      return s;
    });
    if (!status.ok() && error)
      *error = "run " + uuid + " not recorded in " + describe_store_location(location_) + ": " +
               status.message;
    return status.ok();
  }

 private:
  std::unique_ptr<StoreConnection> db_;
  StoreLocation location_;
  int version_;
};

}  // namespace

void back_off(int attempt) {
  thread_local std::minstd_rand random(std::random_device{}());
  const int limit_ms = std::min(500, 10 << std::min(attempt, 6));
  std::this_thread::sleep_for(
      std::chrono::milliseconds(5 + std::uniform_int_distribution<int>(0, limit_ms)(random)));
}

std::optional<StoreLocation> parse_store_location(const std::string& text, std::string* error) {
  if (text.empty()) {
    if (error) *error = "--results-db needs a path, a file: URI, a postgresql:// URL or none";
    return std::nullopt;
  }
  if (starts_with(text, "postgresql://") || starts_with(text, "postgres://"))
    return StoreLocation{StoreKind::kPostgres, text};
  return StoreLocation{StoreKind::kSqlite, text};
}

std::string describe_store_location(const StoreLocation& location) {
  if (location.kind == StoreKind::kSqlite) return location.target;
  // postgresql://user:password@host/...: the password is not for a log.
  const std::string& url = location.target;
  const size_t scheme = url.find("://") + 3;
  const size_t at = url.find('@', scheme);
  const size_t end_of_authority = url.find_first_of("/?", scheme);
  if (at == std::string::npos || (end_of_authority != std::string::npos && at > end_of_authority))
    return url;
  const size_t colon = url.find(':', scheme);
  if (colon == std::string::npos || colon > at) return url;
  return url.substr(0, colon + 1) + "***" + url.substr(at);
}

std::string default_store_path(std::string* error) {
  std::string base;
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg != nullptr && xdg[0] == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
      if (error) *error = "neither XDG_DATA_HOME nor HOME names a directory for the results store";
      return {};
    }
    base = std::string(home) + "/.local/share";
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  const std::string directory = base + "/velgo";
  if (!make_directories(directory, error)) return {};
  return directory + "/results.sqlite";
}

std::vector<SchemaSection> schema_sections(const std::string& schema, std::string* error) {
  std::vector<SchemaSection> sections;
  std::istringstream lines(schema);
  std::string line;
  while (std::getline(lines, line)) {
    int version = 0;
    char rest = 0;
    if (std::sscanf(line.c_str(), "-- version %d%c", &version, &rest) == 1) {
      const int expected = sections.empty() ? 1 : sections.back().version + 1;
      if (version != expected) {
        if (error)
          *error = "the schema's section \"-- version " + std::to_string(version) +
                   "\" should be version " + std::to_string(expected);
        return {};
      }
      sections.push_back({version, {}});
    } else if (!sections.empty()) {
      sections.back().sql += line + "\n";
    }
  }
  if (sections.empty() && error) *error = "the schema has no \"-- version N\" section";
  return sections;
}

std::unique_ptr<ResultsStore> ResultsStore::open(const StoreLocation& location, std::string* error,
                                                 const std::string& schema) {
  const std::string where = describe_store_location(location);
  std::string why;
  const std::vector<SchemaSection> sections =
      schema_sections(schema.empty() ? std::string(results_store_schema()) : schema, &why);
  std::unique_ptr<StoreConnection> db;
  if (!sections.empty())
    db = location.kind == StoreKind::kSqlite ? open_sqlite_connection(location.target, &why)
                                             : open_postgres_connection(location.target, &why);
  if (!db) {
    if (error) *error = "results store " + where + ": " + why;
    return nullptr;
  }
  const int newest = sections.back().version;
  int version = 0;
  const SqlStatus status = in_transaction(*db, [&]() -> SqlStatus {
    SqlStatus s = db->read_version(version);
    if (!s.ok()) return s;
    if (version > newest)
      return SqlStatus::failed("its schema version " + std::to_string(version) +
                               " is newer than this velgo's (" + std::to_string(newest) +
                               "); use a newer velgo, or another store");
    for (const SchemaSection& section : sections) {
      if (section.version <= version) continue;
      s = db->run_script(section.sql);
      if (!s.ok()) {
        s.message = "schema version " + std::to_string(section.version) + ": " + s.message;
        return s;
      }
    }
    return version < newest ? db->write_version(newest) : SqlStatus::good();
  });
  if (!status.ok()) {
    if (error) *error = "results store " + where + ": " + status.message;
    return nullptr;
  }
  return std::make_unique<Store>(std::move(db), location, std::max(version, newest));
}
