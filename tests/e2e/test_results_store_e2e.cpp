// The results store through the velgo binary: every benchmark run recorded whole, in the
// store it names or the default one, interrupted runs marked, processes killed at random
// moments, and several benchmarks writing at once into SQLite and into PostgreSQL.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <regex>
#include <thread>

#include "tests/e2e/test_bench_mode_fixtures.h"
#include "tests/harness/store_test_support.h"

using bench_mode_fixtures::kVelgo;
using bench_mode_fixtures::ModeRun;
using bench_mode_fixtures::read_text;
using store_test::query;
using store_test::value;

namespace {

namespace fs = std::filesystem;

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// The run id of the line "Run UUID recorded in STORE.", empty without one.
std::string recorded_uuid(const std::string& out, const std::string& store) {
  std::smatch m;
  const std::regex line("Run ([0-9a-f-]{36}) recorded in (.*)\\.\n");
  if (!std::regex_search(out, m, line) || m[2] != store) return "";
  return m[1];
}

// Runs whose cells or samples are not all there; cells and samples of no run.
std::string broken_runs(const StoreLocation& store) {
  return value(store,
               "SELECT (SELECT count(*) FROM runs r WHERE r.cells_total != (SELECT count(*) FROM "
               "cells c WHERE c.run_uuid = r.uuid)) + (SELECT count(*) FROM cells c WHERE "
               "c.status = 'ok' AND c.repeats != (SELECT count(*) FROM samples s WHERE "
               "s.run_uuid = c.run_uuid AND s.cell_index = c.cell_index)) + (SELECT count(*) "
               "FROM cells WHERE run_uuid NOT IN (SELECT uuid FROM runs))");
}

class ResultsStoreRun : public ModeRun {
 protected:
  static std::string tiny() { return path("tiny.tsm"); }

  // Two renderers, two k, two short repeats: a run of a second or two.
  static std::vector<std::string> tiny_bench(const std::string& model) {
    std::vector<std::string> args = {"-f",
                                     model,
                                     "--bench",
                                     "--off-screen",
                                     "--bench-renderers",
                                     "1,2",
                                     "--bench-k",
                                     "0,1",
                                     "--bench-seconds",
                                     "0.05",
                                     "--bench-repeats",
                                     "2",
                                     "--bench-min-frames",
                                     "5",
                                     "--bench-warmup",
                                     "2"};
    for (const std::string& option : renderer_options()) args.push_back(option);
    return args;
  }
};

}  // namespace

TEST_F(ResultsStoreRun, TheStoreHoldsWhatTheResultsFileHolds) {
  const std::string store = path("same.sqlite"), json = path("same.json");
  const ProcessResult run =
      velgo(with(tiny_bench(tiny()), {"--results-db", store, "--results-file", json}));
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  const nlohmann::json file = nlohmann::json::parse(read_text(json));
  const std::string uuid = file["metadata"]["run_uuid"];
  EXPECT_EQ(recorded_uuid(run.out, store), uuid) << run.out;
  const StoreLocation location{StoreKind::kSqlite, store};
  EXPECT_EQ(value(location, "SELECT uuid FROM runs"), uuid);
  EXPECT_EQ(value(location, "SELECT model_hash FROM runs"), file["metadata"]["model"]["hash"]);
  EXPECT_EQ(value(location, "SELECT surface FROM runs"), file["metadata"]["surface"]);
  EXPECT_EQ(value(location, "SELECT surface FROM runs").rfind("off-screen, ", 0), 0u);
  EXPECT_EQ(value(location, "SELECT host FROM runs"), file["metadata"]["host"]);
  EXPECT_EQ(value(location, "SELECT interrupted FROM runs"), "0");
  EXPECT_EQ(value(location, "SELECT count(*) FROM cells"), std::to_string(file["rows"].size()));
  EXPECT_EQ(broken_runs(location), "0");
  // Every repeat's FPS, as the file gives it (9 significant digits there).
  const std::vector<store_test::Row> samples = query(
      location, "SELECT cell_index, repeat_index, fps, ceiling_fps FROM samples ORDER BY 1, 2");
  size_t at = 0;
  for (size_t cell = 0; cell < file["rows"].size(); ++cell) {
    const nlohmann::json& row = file["rows"][cell];
    ASSERT_EQ(row["status"], "ok") << row.dump();
    ASSERT_EQ(row["samples"].size(), 2u);
    for (size_t r = 0; r < 2; ++r, ++at) {
      ASSERT_LT(at, samples.size());
      EXPECT_EQ(samples[at][0], std::to_string(cell));
      EXPECT_EQ(samples[at][1], std::to_string(r));
      const double fps = row["samples"][r]["fps"];
      EXPECT_NEAR(std::stod(*samples[at][2]), fps, 1e-7 * fps);
      EXPECT_GT(std::stod(samples[at][3].value_or("0")), 0.0) << "the round's ceiling";
    }
  }
  EXPECT_EQ(at, samples.size());
}

TEST_F(ResultsStoreRun, RunsGoToTheDefaultStoreUnlessToldOtherwise) {
  const std::string data_home = path("data_home");
  setenv("VELGO_TEST_DATA_HOME", data_home.c_str(), 1);
  const ProcessResult first = velgo(tiny_bench(tiny()));
  const ProcessResult none = velgo(with(tiny_bench(tiny()), {"--results-db", "none"}));
  const ProcessResult anonymous = velgo(with(tiny_bench(tiny()), {"--anonymous"}));
  unsetenv("VELGO_TEST_DATA_HOME");
  const std::string store = data_home + "/velgo/results.sqlite";
  ASSERT_EQ(first.exit_code, 0) << first.out << first.err;
  ASSERT_EQ(none.exit_code, 0) << none.out << none.err;
  ASSERT_EQ(anonymous.exit_code, 0) << anonymous.out << anonymous.err;
  EXPECT_NE(recorded_uuid(first.out, store), "") << first.out;
  EXPECT_EQ(none.out.find("recorded in"), std::string::npos) << none.out;
  const StoreLocation location{StoreKind::kSqlite, store};
  EXPECT_EQ(value(location, "SELECT count(*) FROM runs"), "2");
  EXPECT_EQ(value(location, "SELECT host IS NULL FROM runs WHERE uuid = '" +
                                recorded_uuid(anonymous.out, store) + "'"),
            "1");
  EXPECT_EQ(value(location, "SELECT count(*) FROM runs WHERE metadata_json LIKE '%\"host\"%'"),
            "1");
}

TEST_F(ResultsStoreRun, TheModelIsKnownByItsContentFromACopyOrAPipe) {
  fs::copy_file(tiny(), path("copy of tiny.tsm"), fs::copy_options::overwrite_existing);
  const std::string fifo = path("tiny.fifo");
  ::unlink(fifo.c_str());
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  std::thread feeder([&] {
    const std::string text = read_text(tiny());
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    if (fd < 0) return;
    for (size_t at = 0; at < text.size();) {
      const ssize_t n = ::write(fd, text.data() + at, text.size() - at);
      if (n <= 0) break;
      at += size_t(n);
    }
    ::close(fd);
  });
  struct Case {
    std::string model;
    bool same;
  };
  const Case cases[] = {{tiny(), true},
                        {path("copy of tiny.tsm"), true},
                        {fifo, true},
                        {path("displaced.tsm"), false}};
  std::string first;
  for (const Case& c : cases) {
    const std::string json = path("hash.json");
    const ProcessResult run =
        velgo(with(tiny_bench(c.model), {"--results-db", "none", "--results-file", json,
                                         "--bench-renderers", "1", "--bench-k", "0"}));
    ASSERT_EQ(run.exit_code, 0) << c.model << "\n" << run.out << run.err;
    const std::string hash = nlohmann::json::parse(read_text(json))["metadata"]["model"]["hash"];
    if (first.empty()) first = hash;
    EXPECT_EQ(hash == first, c.same) << c.model << ": " << hash << " against " << first;
  }
  feeder.join();
}

TEST_F(ResultsStoreRun, AnInterruptedRunIsRecordedAndMarked) {
  const std::string store = path("interrupted.sqlite"), csv = path("interrupted.csv");
  SignalAtText plan;
  plan.signal = SIGTERM;
  plan.after_error_text = "renderer 2, k = 0, round 1 of 2";
  bool sent = false;
  const WatchedRun run = run_signalled(
      kVelgo, with(tiny_bench(tiny()), {"--results-db", store, "--results-file", csv}), 300.0, plan,
      &sent);
  ASSERT_TRUE(sent) << describe_run(run);
  EXPECT_EQ(run.result.exit_code, 128 + SIGTERM) << describe_run(run);
  const StoreLocation location{StoreKind::kSqlite, store};
  const std::string uuid = recorded_uuid(run.result.out, store);
  ASSERT_NE(uuid, "") << run.result.out;
  EXPECT_EQ(value(location, "SELECT interrupted FROM runs WHERE uuid = '" + uuid + "'"), "1");
  const std::string text = read_text(csv);
  EXPECT_NE(text.find("# run_uuid," + uuid), std::string::npos);
  // The store has the rows the file has, each with the repeats it finished.
  size_t rows = 0;
  for (const std::string& line : split_lines(text)) rows += !line.empty() && line[0] != '#';
  EXPECT_EQ(value(location, "SELECT count(*) FROM cells"), std::to_string(rows - 1));
  EXPECT_EQ(broken_runs(location), "0");
}

TEST_F(ResultsStoreRun, AStoreThatCannotTakeTheRunIsKnownBeforeMeasuring) {
  // A store from a newer velgo: named, the run does not start; the default one is left out.
  const std::string newer = path("newer/velgo/results.sqlite");
  fs::create_directories(fs::path(newer).parent_path());
  store_test::execute({StoreKind::kSqlite, newer},
                      "CREATE TABLE store_version (version INTEGER); INSERT INTO store_version "
                      "VALUES (7); PRAGMA user_version = 7;");
  const ProcessResult named = velgo(with(tiny_bench(tiny()), {"--results-db", newer}));
  EXPECT_EQ(named.exit_code, 1) << named.out << named.err;
  const std::string newest =
      std::to_string(schema_sections(results_store_schema(), nullptr).back().version);
  EXPECT_NE(named.out.find("Error: results store " + newer +
                           ": its schema version 7 is newer than this velgo's (" + newest +
                           "); use a newer velgo, or another store.\n"),
            std::string::npos)
      << named.out;
  EXPECT_EQ(named.err.find("warm-up"), std::string::npos) << "measured anyway:\n" << named.err;

  setenv("VELGO_TEST_DATA_HOME", path("newer").c_str(), 1);
  const ProcessResult by_default = velgo(tiny_bench(tiny()));
  unsetenv("VELGO_TEST_DATA_HOME");
  EXPECT_EQ(by_default.exit_code, 0) << by_default.out << by_default.err;
  EXPECT_NE(
      by_default.out.find("Warning: results store " + newer + ": its schema version 7 is newer"),
      std::string::npos)
      << by_default.out;
  EXPECT_NE(by_default.out.find("Velgo score:"), std::string::npos);
  EXPECT_EQ(value({StoreKind::kSqlite, newer}, "PRAGMA user_version"), "7");

  const ProcessResult nowhere =
      velgo(with(tiny_bench(tiny()), {"--results-db", path("no/such/dir/r.sqlite")}));
  EXPECT_EQ(nowhere.exit_code, 1) << nowhere.out;
  EXPECT_NE(nowhere.out.find("Error: results store " + path("no/such/dir/r.sqlite") +
                             ": unable to open database file."),
            std::string::npos)
      << nowhere.out;
}

namespace {

// Starts velgo with args (its output thrown away) and kills it with SIGKILL after delay;
// returns whether it had ended by itself before.
bool run_and_kill(const std::vector<std::string>& args, std::chrono::microseconds delay) {
  std::vector<std::string> words{kVelgo};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execv(kVelgo.c_str(), argv.data());
    _exit(127);
  }
  const auto end = std::chrono::steady_clock::now() + delay;
  int status = 0;
  while (std::chrono::steady_clock::now() < end) {
    if (waitpid(pid, &status, WNOHANG) == pid) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return false;
}

}  // namespace

TEST_F(ResultsStoreRun, BenchesKilledAtRandomMomentsLeaveOnlyWholeRuns) {
  const std::string store = path("killed.sqlite");
  const StoreLocation location{StoreKind::kSqlite, store};
  const std::vector<std::string> args = with(tiny_bench(tiny()), {"--results-db", store});
  // How long a run takes here, to spread the kills over all of it and a little beyond.
  const auto start = std::chrono::steady_clock::now();
  const ProcessResult whole = velgo(args);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(whole.exit_code, 0) << whole.out << whole.err;

  // Four at a time, so the kills also meet writers of other processes, until 20 of them
  // have been killed before their end.
  constexpr int kKills = 20, kAtOnce = 4, kMostBatches = 15;
  std::mt19937 random(24);
  std::uniform_real_distribution<double> moment(0.0, seconds);
  int killed = 0, ended = 0;
  for (int batch = 0; killed < kKills && batch < kMostBatches; ++batch) {
    std::vector<std::thread> runs;
    std::vector<int> finished(kAtOnce, 0);
    for (int i = 0; i < kAtOnce; ++i) {
      const auto delay = std::chrono::microseconds(long(1e6 * moment(random)));
      runs.emplace_back([&, i, delay] { finished[i] = run_and_kill(args, delay); });
    }
    for (std::thread& t : runs) t.join();
    for (int f : finished) (f ? ended : killed) += 1;
    ASSERT_EQ(value(location, "PRAGMA integrity_check"), "ok") << "after batch " << batch;
    ASSERT_EQ(broken_runs(location), "0") << "after batch " << batch;
  }
  const int runs = std::stoi(value(location, "SELECT count(*) FROM runs"));
  std::printf("%d killed, %d ended first (runs of %.2f s alone); %d runs in the store\n", killed,
              ended, seconds, runs);
  EXPECT_GE(killed, kKills);
  // Each run that ended by itself is there (and the first, whole one), perhaps a few more
  // that were killed after their commit.
  EXPECT_GE(runs, 1 + ended);
  EXPECT_LE(runs, 1 + ended + killed);
}

namespace {

// Runs velgo with args in count processes that start together: each waits in a shell until
// all are there and a file appears, so their openings of the store (and the first one's
// migration) overlap instead of following each other's start-up.
std::vector<ProcessResult> velgo_together(int count, const std::vector<std::string>& args,
                                          const std::string& scratch) {
  fs::remove_all(scratch);
  fs::create_directories(scratch);
  const std::string go = scratch + "/go";
  std::vector<ProcessResult> results(count);
  std::vector<std::thread> runs;
  for (int i = 0; i < count; ++i) {
    std::vector<std::string> words = {
        "-c", "touch \"$0.$$\"; while [ ! -e \"$0\" ]; do sleep 0.005; done; exec \"$@\"", go,
        kVelgo};
    words.insert(words.end(), args.begin(), args.end());
    runs.emplace_back([&results, i, words] { results[i] = run_process("/bin/sh", words, 300.0); });
  }
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  auto waiting = [&] {
    return std::distance(fs::directory_iterator(scratch), fs::directory_iterator());
  };
  while (waiting() < count && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(waiting(), count) << "not every process reached the start";
  std::ofstream(go).close();
  for (std::thread& t : runs) t.join();
  return results;
}

}  // namespace

TEST_F(ResultsStoreRun, FourBenchesAtOnceIntoOneSqliteStoreAllLand) {
  const std::string store = path("four.sqlite");
  const std::vector<ProcessResult> results =
      velgo_together(4, with(tiny_bench(tiny()), {"--results-db", store}), path("four_start"));
  const StoreLocation location{StoreKind::kSqlite, store};
  for (const ProcessResult& r : results) {
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    const std::string uuid = recorded_uuid(r.out, store);
    EXPECT_EQ(value(location, "SELECT count(*) FROM runs WHERE uuid = '" + uuid + "'"), "1")
        << r.out;
  }
  EXPECT_EQ(value(location, "SELECT count(*) FROM runs"), "4");
  EXPECT_EQ(broken_runs(location), "0");
  EXPECT_EQ(value(location, "PRAGMA integrity_check"), "ok");
}

TEST_F(ResultsStoreRun, EightBenchesAtOnceIntoPostgresAllLand) {
  std::string error;
  const std::string url = store_test::new_postgres_database("eight_benches", &error);
  ASSERT_FALSE(url.empty()) << error;
  // A new database: the first opening migrates it while the others wait for its lock.
  const std::vector<ProcessResult> results =
      velgo_together(8, with(tiny_bench(tiny()), {"--results-db", url}), path("eight_start"));
  const StoreLocation location{StoreKind::kPostgres, url};
  for (const ProcessResult& r : results) {
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    const std::string uuid = recorded_uuid(r.out, url);
    EXPECT_EQ(value(location, "SELECT count(*) FROM runs WHERE uuid = '" + uuid + "'"), "1")
        << r.out;
  }
  EXPECT_EQ(value(location, "SELECT count(*) FROM runs"), "8");
  EXPECT_EQ(value(location, "SELECT count(*) FROM cells"), "32");
  EXPECT_EQ(broken_runs(location), "0");
}
