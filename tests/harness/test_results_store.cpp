#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <thread>

#include "harness/bench_options.h"
#include "harness/bench_results.h"
#include "harness/results_store.h"
#include "tests/harness/store_test_support.h"

using store_test::query;
using store_test::value;

namespace {

namespace fs = std::filesystem;

// A run as the benchmark hands it over: an ok cell with three repeats (one without a GPU
// time), a failed and a skipped cell.
BenchResults sample_run(const std::string& uuid) {
  BenchResults r;
  BenchMetadata& m = r.metadata;
  m.run_uuid = uuid;
  m.model = {"models/a.tsm", "xxh3-64:0123456789abcdef", 12, 1000, 1800, 3000, 3.0, 4, 0};
  m.gl_renderer = "llvmpipe (LLVM 15.0.6, 256 bits)";
  m.gl_version = "4.5 (Compatibility Profile) Mesa 22.3.6";
  m.gl_vendor = "Mesa";
  m.window_width = 800;
  m.window_height = 600;
  m.options = {text_field("renderers", "1,6,2"), text_field("k", "0,all")};
  m.command_line = "velgo -f a.tsm --bench";
  m.date = "2026-01-02T03:04:05Z";
  m.end_date = "2026-01-02T03:09:10Z";
  m.run = {text_field("surface", "off-screen"),
           text_field("host", "node-7"),
           text_field("os_release", "Debian 12"),
           text_field("kernel", "Linux 6.1 x86_64"),
           integer_field("memory_bytes", 34359738368LL),
           text_field("cpu_governor", "unknown"),
           text_field("gl_driver", "Mesa 22.3.6"),
           text_field("cpu_model", "AMD EPYC"),
           text_field("velgo_version", "1.1.0"),
           text_field("source_revision", "abc123"),
           text_field("build_type", "Release"),
           text_field("compiler", "g++ 12.2.0"),
           text_field("mode", "full frames")};
  BenchRow ok;
  ok.renderer = '1';
  ok.k = 0;
  ok.repeats = 3;
  ok.frames = 120;
  ok.seconds = 2.0;
  ok.fps = 60.0;
  ok.fps_min = 58.5;
  ok.fps_max = 61.25;
  ok.mvps = 0.06;
  ok.mtps = 0.108;
  ok.frame_ms_median = 16.5;
  ok.frame_ms_p95 = std::nan("");
  ok.cpu_ms = 4.5;
  ok.gpu_ms = 9.75;
  ok.ceiling_fps = 80.0;
  ok.ceiling_fraction = 0.75;
  ok.ceiling = "static mesh, fixed lights per vertex";
  ok.fps_spread = 0.0125;
  ok.noisy = true;
  ok.ceiling_fps_min = 79.0;
  ok.ceiling_fps_max = 81.0;
  ok.samples = {{58.5, 17.0, 20.0, 4.25, 9.5, 79.0},
                {60.0, 16.5, 19.5, 4.5, std::nan(""), 80.0},
                {61.25, 16.25, 19.0, 4.75, 10.0, 81.0}};
  r.rows.push_back(ok);
  BenchRow failed;
  failed.renderer = '6';
  failed.k = 0;
  failed.status = CellStatus::kFailed;
  failed.reason = "GL error 0x0502 in a frame";
  failed.frames = 7;
  r.rows.push_back(failed);
  BenchRow skipped;
  skipped.renderer = '2';
  skipped.k = kAllControlVertices;
  skipped.status = CellStatus::kSkipped;
  skipped.reason = "the model has only 4 control vertices";
  r.rows.push_back(skipped);
  return r;
}

std::string uuid_number(int n) {
  char text[40];
  std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
  return text;
}

// Two versions of a small schema, to see stores migrated and refused.
const std::string kSchemaV1 =
    "-- version 1\n"
    "CREATE TABLE store_version (version INTEGER NOT NULL);\n"
    "INSERT INTO store_version (version) VALUES (0);\n"
    "CREATE TABLE notes (id INTEGER PRIMARY KEY, text TEXT NOT NULL);\n";
const std::string kSchemaV2 = kSchemaV1 +
                              "-- version 2\n"
                              "ALTER TABLE notes ADD COLUMN author TEXT;\n"
                              "CREATE TABLE tags (note INTEGER, tag TEXT);\n";
const std::string kSchemaBrokenV2 = kSchemaV1 +
                                    "-- version 2\n"
                                    "CREATE TABLE tags (note INTEGER, tag TEXT);\n"
                                    "CREATE TABLE tags (this is not SQL);\n";

enum class Backend { kSqlite, kPostgres };

std::string backend_name(const ::testing::TestParamInfo<Backend>& info) {
  return info.param == Backend::kSqlite ? "Sqlite" : "Postgres";
}

// Every test gets a store of its own: a file in a scratch directory, or a database of its
// own on the suite's server.
class StoreTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? std::tolower(c) : '_';
    if (GetParam() == Backend::kSqlite) {
      dir_ = fs::temp_directory_path() / ("velgo_store_" + std::to_string(getpid()) + "_" + name);
      fs::remove_all(dir_);
      fs::create_directories(dir_);
      location_ = {StoreKind::kSqlite, (dir_ / "results.sqlite").string()};
    } else {
      std::string error;
      const std::string url = store_test::new_postgres_database(
          "t" + std::to_string(getpid()) + "_" + name.substr(0, 40), &error);
      ASSERT_FALSE(url.empty()) << error;
      location_ = {StoreKind::kPostgres, url};
    }
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  std::unique_ptr<ResultsStore> open(const std::string& schema = {}) {
    std::string error;
    std::unique_ptr<ResultsStore> store = ResultsStore::open(location_, &error, schema);
    EXPECT_TRUE(store) << error;
    return store;
  }

  std::string count(const std::string& table, const std::string& where = "") {
    return value(location_,
                 "SELECT count(*) FROM " + table + (where.empty() ? "" : " WHERE ") + where);
  }

  fs::path dir_;
  StoreLocation location_;
};

}  // namespace

TEST(SchemaSections, SplitsAtVersionLinesInOrder) {
  std::string error;
  const std::vector<SchemaSection> sections = schema_sections(kSchemaV2, &error);
  ASSERT_EQ(sections.size(), 2u) << error;
  EXPECT_EQ(sections[0].version, 1);
  EXPECT_NE(sections[0].sql.find("CREATE TABLE notes"), std::string::npos);
  EXPECT_EQ(sections[0].sql.find("ALTER"), std::string::npos);
  EXPECT_EQ(sections[1].version, 2);
  EXPECT_NE(sections[1].sql.find("ALTER TABLE notes"), std::string::npos);

  struct Case {
    std::string schema;
    const char* error;
  };
  const Case bad[] = {
      {"CREATE TABLE x (a INTEGER);\n", "no \"-- version N\" section"},
      {"-- version 2\nSELECT 1;\n", "should be version 1"},
      {"-- version 1\nSELECT 1;\n-- version 3\nSELECT 1;\n", "should be version 2"},
      {"-- version 1\n-- version 1\n", "should be version 2"},
  };
  for (const Case& c : bad) {
    error.clear();
    EXPECT_TRUE(schema_sections(c.schema, &error).empty()) << c.schema;
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

TEST(SchemaSections, TheProgramCarriesTheSchemaFile) {
  std::ifstream file(VELGO_RESULTS_STORE_SCHEMA);
  std::stringstream text;
  text << file.rdbuf();
  ASSERT_FALSE(text.str().empty()) << VELGO_RESULTS_STORE_SCHEMA;
  EXPECT_EQ(std::string(results_store_schema()), text.str());
  std::string error;
  EXPECT_FALSE(schema_sections(results_store_schema(), &error).empty()) << error;
}

TEST(StoreLocationText, NamesTheKindOfStoreAndHidesPasswords) {
  struct Case {
    const char* text;
    StoreKind kind;
    const char* shown;
  };
  const Case cases[] = {
      {"results.sqlite", StoreKind::kSqlite, "results.sqlite"},
      {"/var/lib/velgo/r.db", StoreKind::kSqlite, "/var/lib/velgo/r.db"},
      {"file:r.sqlite?mode=rwc", StoreKind::kSqlite, "file:r.sqlite?mode=rwc"},
      {"postgresql://bench@db.lab/velgo", StoreKind::kPostgres, "postgresql://bench@db.lab/velgo"},
      {"postgresql://bench:s3cret@db.lab:5433/velgo", StoreKind::kPostgres,
       "postgresql://bench:***@db.lab:5433/velgo"},
      {"postgres://db.lab/velgo?user=bench", StoreKind::kPostgres,
       "postgres://db.lab/velgo?user=bench"},
      {"postgresql://db.lab/velgo?x=a@b", StoreKind::kPostgres, "postgresql://db.lab/velgo?x=a@b"},
  };
  for (const Case& c : cases) {
    std::string error;
    const std::optional<StoreLocation> location = parse_store_location(c.text, &error);
    ASSERT_TRUE(location) << c.text << ": " << error;
    EXPECT_EQ(location->kind, c.kind) << c.text;
    EXPECT_EQ(location->target, c.text);
    EXPECT_EQ(describe_store_location(*location), c.shown);
  }
  std::string error;
  EXPECT_FALSE(parse_store_location("", &error));
  EXPECT_NE(error.find("--results-db needs"), std::string::npos) << error;
}

TEST(DefaultStorePath, FollowsXdgDataHomeElseHomeAndMakesTheDirectories) {
  const fs::path scratch = fs::temp_directory_path() / ("velgo_xdg_" + std::to_string(getpid()));
  fs::remove_all(scratch);
  const char* saved_home = std::getenv("HOME");
  const char* saved_xdg = std::getenv("XDG_DATA_HOME");
  const std::string home = saved_home ? saved_home : "", xdg = saved_xdg ? saved_xdg : "";
  struct Case {
    std::optional<std::string> xdg;  // nullopt: unset
    std::optional<std::string> home;
    std::string expected;
  };
  const std::string s = scratch.string();
  const Case cases[] = {
      {s + "/data", s + "/home", s + "/data/velgo/results.sqlite"},
      {s + "/data2/", std::nullopt, s + "/data2/velgo/results.sqlite"},
      {std::nullopt, s + "/home", s + "/home/.local/share/velgo/results.sqlite"},
      {"", s + "/home2", s + "/home2/.local/share/velgo/results.sqlite"},
      {"relative/data", s + "/home3", s + "/home3/.local/share/velgo/results.sqlite"},
      {std::nullopt, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    c.xdg ? setenv("XDG_DATA_HOME", c.xdg->c_str(), 1) : unsetenv("XDG_DATA_HOME");
    c.home ? setenv("HOME", c.home->c_str(), 1) : unsetenv("HOME");
    std::string error;
    const std::string path = default_store_path(&error);
    EXPECT_EQ(path, c.expected) << c.xdg.value_or("(unset)");
    if (c.expected.empty()) {
      EXPECT_NE(error.find("XDG_DATA_HOME"), std::string::npos) << error;
      continue;
    }
    const fs::path directory = fs::path(path).parent_path();
    EXPECT_TRUE(fs::is_directory(directory)) << directory;
    struct stat st {};
    ASSERT_EQ(stat(directory.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << directory;
  }
  // A file where a directory must go.
  std::ofstream(s + "/blocked");
  setenv("XDG_DATA_HOME", (s + "/blocked").c_str(), 1);
  std::string error;
  EXPECT_EQ(default_store_path(&error), "");
  EXPECT_NE(error.find("'" + s + "/blocked' is not a directory"), std::string::npos) << error;
  saved_home ? setenv("HOME", home.c_str(), 1) : unsetenv("HOME");
  saved_xdg ? setenv("XDG_DATA_HOME", xdg.c_str(), 1) : unsetenv("XDG_DATA_HOME");
  fs::remove_all(scratch);
}

TEST_P(StoreTest, AFreshStoreIsAtTheNewestVersion) {
  std::string error;
  const int newest = schema_sections(results_store_schema(), &error).back().version;
  std::unique_ptr<ResultsStore> store = open();
  ASSERT_TRUE(store);
  EXPECT_EQ(store->version(), newest);
  EXPECT_EQ(value(location_, "SELECT version FROM store_version"), std::to_string(newest));
  if (GetParam() == Backend::kSqlite) {
    EXPECT_EQ(value(location_, "PRAGMA user_version"), std::to_string(newest));
    EXPECT_EQ(value(location_, "PRAGMA journal_mode"), "wal");
  }
  // Opened again, nothing is applied twice.
  store.reset();
  store = open();
  ASSERT_TRUE(store);
  EXPECT_EQ(count("store_version"), "1");
}

TEST_P(StoreTest, ARunIsKeptWithItsCellsAndSamples) {
  std::unique_ptr<ResultsStore> store = open();
  ASSERT_TRUE(store);
  const BenchResults run = sample_run(uuid_number(1));
  std::string error;
  ASSERT_TRUE(store->record(run, &error)) << error;

  const std::vector<store_test::Row> runs =
      query(location_,
            "SELECT uuid, started_at, ended_at, interrupted, cells_ok, cells_total, model_hash, "
            "control_vertices, fine_vertices, triangles, coefficients, renderers, k_values, mode, "
            "width, height, gl_renderer, gl_driver, cpu_model, host, memory_bytes, surface, "
            "source_revision, os_release, kernel, cpu_governor FROM runs");
  ASSERT_EQ(runs.size(), 1u);
  const std::vector<std::string> expected = {uuid_number(1),
                                             "2026-01-02T03:04:05Z",
                                             "2026-01-02T03:09:10Z",
                                             "0",
                                             "1",
                                             "3",
                                             "xxh3-64:0123456789abcdef",
                                             "12",
                                             "1000",
                                             "1800",
                                             "3000",
                                             "1,6,2",
                                             "0,all",
                                             "full frames",
                                             "800",
                                             "600",
                                             "llvmpipe (LLVM 15.0.6, 256 bits)",
                                             "Mesa 22.3.6",
                                             "AMD EPYC",
                                             "node-7",
                                             "34359738368",
                                             "off-screen",
                                             "abc123",
                                             "Debian 12",
                                             "Linux 6.1 x86_64",
                                             "unknown"};
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(runs[0][i].value_or("NULL"), expected[i]) << "column " << i;
  // The score is the geometric mean of MVPS over the ok cells: one cell, 0.06.
  EXPECT_NEAR(std::stod(value(location_, "SELECT score FROM runs")), 0.06, 1e-12);

  // The whole metadata, as in the JSON results file.
  const nlohmann::json meta =
      nlohmann::json::parse(value(location_, "SELECT metadata_json FROM runs"));
  EXPECT_EQ(meta["run_uuid"], uuid_number(1));
  EXPECT_EQ(meta["model"]["hash"], "xxh3-64:0123456789abcdef");
  EXPECT_EQ(meta["memory_bytes"], 34359738368LL);

  const std::vector<store_test::Row> cells =
      query(location_,
            "SELECT cell_index, renderer, k, status, reason, repeats, frames, fps, fps_min, "
            "frame_ms_p95, gpu_ms, ceiling_fraction, ceiling, fps_spread, noisy, "
            "ceiling_fps_min, ceiling_fps_max FROM cells ORDER BY cell_index");
  ASSERT_EQ(cells.size(), 3u);
  ASSERT_EQ(cells[0].size(), 17u);
  EXPECT_EQ(cells[0][12], "static mesh, fixed lights per vertex");
  EXPECT_DOUBLE_EQ(std::stod(cells[0][13].value_or("0")), 0.0125);
  EXPECT_EQ(cells[0][14], "1");
  EXPECT_DOUBLE_EQ(std::stod(cells[0][15].value_or("0")), 79.0);
  EXPECT_DOUBLE_EQ(std::stod(cells[0][16].value_or("0")), 81.0);
  EXPECT_EQ(cells[0][1], "1");
  EXPECT_EQ(cells[0][3], "ok");
  EXPECT_EQ(cells[0][4], std::nullopt);
  EXPECT_EQ(cells[0][5], "3");
  EXPECT_EQ(cells[0][6], "120");
  EXPECT_DOUBLE_EQ(std::stod(*cells[0][7]), 60.0);
  EXPECT_DOUBLE_EQ(std::stod(*cells[0][8]), 58.5);
  EXPECT_EQ(cells[0][9], std::nullopt);  // the percentile too few frames carried
  EXPECT_DOUBLE_EQ(std::stod(*cells[0][11]), 0.75);
  EXPECT_EQ(cells[1][3], "failed");
  EXPECT_EQ(cells[1][4], "GL error 0x0502 in a frame");
  for (size_t c = 6; c < cells[1].size(); ++c)
    EXPECT_EQ(cells[1][c], std::nullopt) << "a failed cell has no measurement, column " << c;
  EXPECT_EQ(cells[2][2], "all");
  EXPECT_EQ(cells[2][3], "skipped");

  const std::vector<store_test::Row> samples =
      query(location_,
            "SELECT cell_index, repeat_index, fps, frame_ms_median, frame_ms_p95, cpu_ms, gpu_ms, "
            "ceiling_fps FROM samples ORDER BY cell_index, repeat_index");
  ASSERT_EQ(samples.size(), 3u);  // the ok cell's three repeats, nothing for the others
  for (size_t r = 0; r < samples.size(); ++r) {
    const RepeatFigures& f = run.rows[0].samples[r];
    EXPECT_EQ(samples[r][0], "0");
    EXPECT_EQ(samples[r][1], std::to_string(r));
    const double figures[] = {f.fps,    f.frame_ms_median, f.frame_ms_p95,
                              f.cpu_ms, f.gpu_ms,          f.ceiling_fps};
    for (size_t i = 0; i < std::size(figures); ++i) {
      if (std::isnan(figures[i])) {
        EXPECT_EQ(samples[r][2 + i], std::nullopt) << "repeat " << r << ", figure " << i;
      } else {
        ASSERT_TRUE(samples[r][2 + i]) << "repeat " << r << ", figure " << i;
        EXPECT_DOUBLE_EQ(std::stod(*samples[r][2 + i]), figures[i]);
      }
    }
  }
}

TEST_P(StoreTest, AnInterruptedAnonymousRunIsMarked) {
  std::unique_ptr<ResultsStore> store = open();
  ASSERT_TRUE(store);
  BenchResults run = sample_run(uuid_number(2));
  run.interrupted = true;
  std::erase_if(run.metadata.run, [](const MetadataField& f) { return f.name == "host"; });
  for (BenchRow& row : run.rows) row.status = CellStatus::kFailed;
  std::string error;
  ASSERT_TRUE(store->record(run, &error)) << error;
  EXPECT_EQ(value(location_, "SELECT interrupted FROM runs"), "1");
  EXPECT_EQ(value(location_, "SELECT host FROM runs"), "NULL");
  EXPECT_EQ(value(location_, "SELECT score FROM runs"), "NULL");  // no cell ok
  EXPECT_EQ(value(location_, "SELECT cells_ok FROM runs"), "0");
}

TEST_P(StoreTest, ARunRecordedTwiceIsRefusedAndTheFirstStaysWhole) {
  std::unique_ptr<ResultsStore> store = open();
  ASSERT_TRUE(store);
  std::string error;
  ASSERT_TRUE(store->record(sample_run(uuid_number(3)), &error)) << error;
  BenchResults again = sample_run(uuid_number(3));
  again.rows.resize(1);
  EXPECT_FALSE(store->record(again, &error));
  EXPECT_NE(error.find(uuid_number(3)), std::string::npos) << error;
  EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  EXPECT_EQ(count("runs"), "1");
  EXPECT_EQ(count("cells"), "3");
  EXPECT_EQ(count("samples"), "3");
  // The connection stays usable.
  EXPECT_TRUE(store->record(sample_run(uuid_number(4)), &error)) << error;
  EXPECT_EQ(count("runs"), "2");
}

TEST_P(StoreTest, AnOlderStoreIsMigratedForwardKeepingItsRows) {
  std::unique_ptr<ResultsStore> store = open(kSchemaV1);
  ASSERT_TRUE(store);
  EXPECT_EQ(store->version(), 1);
  store.reset();
  store_test::execute(location_, "INSERT INTO notes (id, text) VALUES (1, 'kept')");

  store = open(kSchemaV2);
  ASSERT_TRUE(store);
  EXPECT_EQ(store->version(), 2);
  EXPECT_EQ(value(location_, "SELECT version FROM store_version"), "2");
  if (GetParam() == Backend::kSqlite) {
    EXPECT_EQ(value(location_, "PRAGMA user_version"), "2");
  }
  EXPECT_EQ(value(location_, "SELECT text FROM notes WHERE id = 1"), "kept");
  EXPECT_EQ(value(location_, "SELECT count(author) FROM notes"), "0");  // the new column
  EXPECT_EQ(count("tags"), "0");
}

TEST_P(StoreTest, ANewerStoreIsRefusedInOneLineAndLeftAsItIs) {
  ASSERT_TRUE(open(kSchemaV2));
  store_test::execute(location_, "INSERT INTO notes (id, text, author) VALUES (1, 'new', 'x')");
  std::string error;
  EXPECT_FALSE(ResultsStore::open(location_, &error, kSchemaV1));
  EXPECT_NE(error.find("schema version 2 is newer than this velgo's (1)"), std::string::npos)
      << error;
  EXPECT_NE(error.find(describe_store_location(location_)), std::string::npos) << error;
  EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  EXPECT_EQ(value(location_, "SELECT version FROM store_version"), "2");
  if (GetParam() == Backend::kSqlite) {
    EXPECT_EQ(value(location_, "PRAGMA user_version"), "2");
  }
  EXPECT_EQ(value(location_, "SELECT author FROM notes"), "x");

  // The real schema refuses a store from the future too.
  store_test::execute(location_, "UPDATE store_version SET version = 99");
  EXPECT_FALSE(ResultsStore::open(location_, &error));
  EXPECT_NE(error.find("schema version 99 is newer"), std::string::npos) << error;
}

TEST_P(StoreTest, AMigrationThatFailsChangesNothing) {
  ASSERT_TRUE(open(kSchemaV1));
  std::string error;
  EXPECT_FALSE(ResultsStore::open(location_, &error, kSchemaBrokenV2));
  EXPECT_NE(error.find("schema version 2"), std::string::npos) << error;
  EXPECT_EQ(value(location_, "SELECT version FROM store_version"), "1");
  // The section's first statement, which succeeded, was rolled back with the rest.
  const std::string tags =
      GetParam() == Backend::kSqlite
          ? value(location_, "SELECT count(*) FROM sqlite_schema WHERE name = 'tags'")
          : value(location_, "SELECT count(*) FROM pg_tables WHERE tablename = 'tags'");
  EXPECT_EQ(tags, "0");
}

// A store made by the schema's first version, holding a run, is brought forward by the
// writer: the cells recorded before keep NULL in the columns added since, and a run recorded
// now fills them.
TEST_P(StoreTest, AFirstVersionStoreWithARunIsMigratedForward) {
  std::string error;
  const std::vector<SchemaSection> sections = schema_sections(results_store_schema(), &error);
  ASSERT_GE(sections.size(), 2u) << error;
  ASSERT_EQ(sections[0].version, 1);
  std::unique_ptr<ResultsStore> store = open("-- version 1\n" + sections[0].sql);
  ASSERT_TRUE(store);
  EXPECT_EQ(store->version(), 1);
  store.reset();
  // A run as the first version's writer left it.
  store_test::execute(
      location_,
      "INSERT INTO runs (uuid, started_at, ended_at, interrupted, score, cells_ok, cells_total, "
      "model_hash, model_file, control_vertices, fine_vertices, triangles, coefficients, "
      "renderers, k_values, mode, width, height, gl_renderer, gl_version, gl_vendor, cpu_model, "
      "velgo_version, build_type, compiler, source_revision, metadata_json) VALUES ('" +
          uuid_number(1) +
          "', '2025-01-01T00:00:00Z', '2025-01-01T00:01:00Z', 0, 0.06, 1, 1, 'xxh3-64:00', "
          "'a.tsm', 12, 1000, 1800, 3000, '1', '0', 'full frames', 800, 600, 'llvmpipe', '4.5', "
          "'Mesa', 'cpu', '1.0.0', 'Release', 'g++', 'abc', '{}')");
  store_test::execute(location_,
                      "INSERT INTO cells (run_uuid, cell_index, renderer, k, status, repeats, "
                      "fps, ceiling_fps) VALUES ('" +
                          uuid_number(1) + "', 0, '1', '0', 'ok', 3, 60.0, 80.0)");

  store = open();
  ASSERT_TRUE(store);
  EXPECT_EQ(store->version(), sections.back().version);
  EXPECT_EQ(value(location_, "SELECT version FROM store_version"),
            std::to_string(sections.back().version));
  ASSERT_TRUE(store->record(sample_run(uuid_number(2)), &error)) << error;
  const std::vector<store_test::Row> cells =
      query(location_,
            "SELECT run_uuid, fps, ceiling, fps_spread, noisy, ceiling_fps_min, ceiling_fps_max "
            "FROM cells WHERE cell_index = 0 ORDER BY run_uuid");
  ASSERT_EQ(cells.size(), 2u);
  EXPECT_DOUBLE_EQ(std::stod(cells[0][1].value_or("0")), 60.0);
  for (size_t c = 2; c < cells[0].size(); ++c)
    EXPECT_EQ(cells[0][c], std::nullopt) << "an old cell's new column " << c;
  EXPECT_EQ(cells[1][2], "static mesh, fixed lights per vertex");
  EXPECT_EQ(cells[1][4], "1");
  EXPECT_EQ(count("runs"), "2");
}

// Writers in processes of their own start together on a store that has no schema yet: each
// is held at a barrier until all are ready, then they open the store at once (their
// migrations overlap) and record. Every writer succeeds and every run lands whole.
TEST_P(StoreTest, WritersStartingTogetherOnANewStoreAllLand) {
  constexpr int kWriters = 8, kRunsEach = 4;
  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    const pid_t pid = fork();
    if (pid == 0) {
      close(ready[0]);
      close(release[1]);
      char byte = 'r';
      if (write(ready[1], &byte, 1) != 1) _exit(2);
      // The parent closes its end once every writer is here: all reads return at once.
      while (read(release[0], &byte, 1) > 0) {
      }
      std::string error;
      std::unique_ptr<ResultsStore> store = ResultsStore::open(location_, &error);
      bool ok = store != nullptr;
      for (int i = 0; ok && i < kRunsEach; ++i)
        ok = store->record(sample_run(uuid_number(100 * (w + 1) + i)), &error);
      if (!ok) std::fprintf(stderr, "writer %d: %s\n", w, error.c_str());
      _exit(ok ? 0 : 1);
    }
    children.push_back(pid);
  }
  close(ready[1]);
  close(release[0]);
  int arrived = 0;
  char byte = 0;
  while (arrived < kWriters && read(ready[0], &byte, 1) == 1) ++arrived;
  EXPECT_EQ(arrived, kWriters);
  close(release[1]);
  close(ready[0]);
  int failed = 0;
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    failed += !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(failed, 0) << "writers failed (their messages are above)";
  EXPECT_EQ(count("store_version"), "1");
  EXPECT_EQ(count("runs"), std::to_string(kWriters * kRunsEach));
  EXPECT_EQ(count("cells"), std::to_string(3 * kWriters * kRunsEach));
  EXPECT_EQ(count("samples"), std::to_string(3 * kWriters * kRunsEach));
}

INSTANTIATE_TEST_SUITE_P(Backends, StoreTest,
                         ::testing::Values(Backend::kSqlite, Backend::kPostgres), backend_name);

TEST(SqliteStore, WhatIsNotAStoreIsRefusedWithItsPath) {
  const fs::path dir = fs::temp_directory_path() / ("velgo_notstore_" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "text.sqlite") << "just some text, long enough to be read as a header....\n"
                                        "and more text, so that it is not an empty database.\n";
  struct Case {
    std::string path;
    const char* reason;
  };
  const Case cases[] = {
      {(dir / "text.sqlite").string(), "not a database"},
      {(dir / "missing" / "r.sqlite").string(), "unable to open"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(ResultsStore::open({StoreKind::kSqlite, c.path}, &error));
    EXPECT_NE(error.find(c.path), std::string::npos) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
  fs::remove_all(dir);
}

// A writer killed at any moment leaves a store that passes its integrity check and holds
// whole runs only: each run with all its cells and samples, or nothing of it.
TEST(SqliteStore, AWriterKilledAtRandomMomentsLeavesOnlyWholeRuns) {
  const fs::path dir = fs::temp_directory_path() / ("velgo_killed_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const StoreLocation location{StoreKind::kSqlite, (dir / "r.sqlite").string()};
  std::mt19937 random(20);
  constexpr int kTries = 25;
  for (int attempt = 0; attempt < kTries; ++attempt) {
    const pid_t pid = fork();
    if (pid == 0) {
      std::string error;
      std::unique_ptr<ResultsStore> store = ResultsStore::open(location, &error);
      for (int i = 0; store && i < 1000000; ++i) {
        BenchResults run = sample_run(uuid_number(attempt * 100000 + i));
        // Bigger runs keep the writer inside a transaction most of the time.
        for (int extra = 0; extra < 20; ++extra) run.rows.push_back(run.rows[0]);
        store->record(run, &error);
      }
      _exit(0);
    }
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<int>(2000, 60000)(random)));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    // On a busy machine the writer may be killed before it has made the file at all.
    if (!fs::exists(location.target)) continue;
    EXPECT_EQ(value(location, "PRAGMA integrity_check"), "ok") << "after kill " << attempt;
    // Killed before its schema was committed, the store is still empty: nothing half made.
    if (value(location,
              "SELECT count(*) FROM sqlite_schema WHERE name IN ('runs', 'cells', "
              "'samples', 'store_version')") == "0")
      continue;
    // Every run: its 23 cells, and 3 samples for each of its 21 ok cells.
    EXPECT_EQ(value(location,
                    "SELECT count(*) FROM runs WHERE cells_total != (SELECT count(*) FROM cells "
                    "WHERE run_uuid = uuid) OR 63 != (SELECT count(*) FROM samples WHERE "
                    "run_uuid = uuid)"),
              "0")
        << "after kill " << attempt;
    EXPECT_EQ(
        value(location, "SELECT count(*) FROM cells WHERE run_uuid NOT IN (SELECT uuid FROM runs)"),
        "0");
  }
  const int runs = std::stoi(value(location, "SELECT count(*) FROM runs"));
  EXPECT_GT(runs, kTries) << "the writers should have recorded runs between the kills";
  std::printf("%d kills, %d whole runs in the store\n", kTries, runs);
  fs::remove_all(dir);
}
