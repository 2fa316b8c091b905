#!/usr/bin/python3
"""velgo_results on small stores: the statistics, import and export, the run table, compare."""
import json
import math
import os
import random
import sqlite3
import subprocess
import sys
import tempfile
import unittest

import results_fixtures as fx

sys.path.insert(0, os.path.join(fx.HERE, "..", "..", "tools"))
from velgo_results_lib import compare, results_files, statistics  # noqa: E402
from velgo_results_lib import store as store_module  # noqa: E402

DATA = os.path.join(fx.HERE, "data")


def schema_sections():
    with open(store_module.schema_path(), encoding="utf-8") as f:
        return store_module.schema_sections(f.read())


def assert_same_rows(test, got, want, relative=1e-8, absolute=0.0):
    """Rows of results files equal field for field, numbers to relative (JSON keeps 9
    significant digits) or absolute (CSV keeps 3 or 4 decimals)."""
    test.assertEqual(len(got), len(want))
    for i, (g, w) in enumerate(zip(got, want)):
        test.assertEqual(list(g), list(w), f"row {i + 1}: fields")
        for name in w:
            if isinstance(w[name], float) and isinstance(g[name], (int, float)):
                test.assertAlmostEqual(g[name], w[name],
                                       delta=max(relative * abs(w[name]), absolute),
                                       msg=(i, name))
            elif name == "samples":
                assert_same_rows(test, g[name], w[name], relative, absolute)
            else:
                test.assertEqual(g[name], w[name], (i, name))


def noisy_pair(rng, n, shift, noise=0.03):
    base = [100 * (1 + noise * rng.gauss(0, 1)) for _ in range(n)]
    other = [100 * shift * (1 + noise * rng.gauss(0, 1)) for _ in range(n)]
    return base, other


class Statistics(unittest.TestCase):
    def test_rank_distribution_is_the_exact_mann_whitney_one(self):
        from scipy.stats import mannwhitneyu
        rng = random.Random(3)
        for n, m in ((3, 3), (4, 5), (5, 5), (2, 7), (6, 4)):
            counts = statistics.rank_sum_counts(n, m)
            total = math.comb(n + m, n)
            self.assertEqual(sum(counts), total)
            for _ in range(5):
                x = [rng.random() for _ in range(n)]
                y = [rng.random() + 0.3 for _ in range(m)]
                u = sum(a > b for a in x for b in y)
                low = sum(counts[: u + 1]) / total
                high = sum(counts[u:]) / total
                p = min(1.0, 2 * min(low, high))
                expected = mannwhitneyu(x, y, alternative="two-sided", method="exact").pvalue
                self.assertAlmostEqual(p, expected, places=12, msg=(n, m, u))

    def test_interval_ranks_match_the_published_critical_values(self):
        # Two-sided 5 % critical U: none for 3 and 3 or 3 and 4, 0 for 4 and 4 and for 3 and
        # 5, 2 for 5 and 5, 5 for 6 and 6; the interval rank is one more.
        cases = [((3, 3), 0), ((3, 4), 0), ((4, 4), 1), ((3, 5), 1), ((5, 5), 3), ((6, 6), 6)]
        for (n, m), rank in cases:
            r, achieved = statistics.interval_rank(n, m, 0.95)
            self.assertEqual(r, rank, (n, m))
            if r:
                self.assertGreaterEqual(achieved, 0.95)
        self.assertAlmostEqual(statistics.interval_rank(5, 5, 0.95)[1], 1 - 8 / 252)
        self.assertEqual(statistics.fewest_repeats_for(0.95), 4)

    def test_same_distribution_is_rarely_marked(self):
        # 3000 cells of same-distribution samples, 3 % noise. Asserted: at most 5 % marked.
        # Measured: n = 3, none (no 95 % interval exists for 3 against 3); n = 5, about 3 %.
        for n in (3, 5):
            rng = random.Random(100 + n)
            trials = 3000
            marked = sum(statistics.compare_samples(*noisy_pair(rng, n, 1.0)).marked
                         for _ in range(trials))
            self.assertLessEqual(marked / trials, 0.05, n)

    def test_ten_percent_shift_at_five_repeats_is_found(self):
        # 1000 cells, n = 5, 3 % noise, 10 % faster. Asserted: at least 80 % marked
        # (measured about 97 %).
        rng = random.Random(7)
        trials = 1000
        found = sum(statistics.compare_samples(*noisy_pair(rng, 5, 1.10)).marked
                    for _ in range(trials))
        self.assertGreaterEqual(found / trials, 0.80)

    def test_interval_covers_the_true_ratio_at_its_level(self):
        # 3000 cells, n = 5, a true ratio of 1.05 under log-normal noise: the interval claims
        # 96.8 %; asserted at least 95.5 % (one rank narrower would cover 94.4 %).
        rng = random.Random(11)
        trials, covered = 3000, 0
        for _ in range(trials):
            base = [100 * rng.lognormvariate(0, 0.03) for _ in range(5)]
            other = [105 * rng.lognormvariate(0, 0.03) for _ in range(5)]
            change = statistics.compare_samples(base, other)
            covered += change.low <= 1.05 <= change.high
        self.assertGreaterEqual(covered / trials, 0.955)

    def test_three_against_three_has_no_interval_and_no_mark(self):
        change = statistics.compare_samples([100, 101, 99], [150, 151, 149])
        self.assertAlmostEqual(change.ratio, 1.5)
        self.assertIsNone(change.low)
        self.assertFalse(change.marked)
        self.assertIn("3 and 3 repeats give no 95 % interval", change.why)


class IntervalText(unittest.TestCase):
    def test_a_bound_beyond_one_never_prints_as_one(self):
        for low, high, text in ((1.0003, 2.1617, "[1.0003, 2.162]"),
                                (0.5, 0.99996, "[0.500, 0.99996]"),
                                (0.9996, 1.0004, "[0.9996, 1.0004]"),
                                (1.0, 1.25, "[1.000, 1.250]"),
                                (0.98761, 1.01234, "[0.988, 1.012]")):
            change = statistics.Change(1.0, low, high, 0.95, False)
            self.assertEqual(compare.format_interval(change), text)


class ToolCase(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.db = os.path.join(self.dir.name, "store.sqlite")

    def tearDown(self):
        self.dir.cleanup()

    def tool(self, *args, ok=True):
        run = fx.run_tool("--db", self.db, *args, data_home=self.dir.name)
        if ok:
            self.assertEqual(run.returncode, 0, run.stderr)
            self.assertEqual(run.stderr, "")
        return run

    def path(self, name):
        return os.path.join(self.dir.name, name)

    def write(self, name, text):
        with open(self.path(name), "w", encoding="utf-8") as f:
            f.write(text)
        return self.path(name)


class StoreAndFiles(ToolCase):
    def test_import_is_idempotent_and_runs_are_numbered_in_start_order(self):
        one, two, three = fx.three_runs(self.dir.name)
        self.tool("import", three, one)
        out = self.tool("import", two, one).stdout
        self.assertIn("run2.json: imported as run 2", out)
        self.assertIn("run1.json: run 00000001-1111-4222-8333-444455556660 is in the store "
                      "already", out)
        lines = self.tool("list").stdout.splitlines()
        self.assertEqual(len(lines), 4)
        self.assertEqual(lines[0].split()[:3], ["id", "date", "host"])
        self.assertEqual([l.split()[:3] for l in lines[1:]],
                         [["1", "2026-01-01T10:00:00Z", "bench-a"],
                          ["2", "2026-01-02T10:00:00Z", "bench-a"],
                          ["3", "2026-01-03T10:00:00Z", "bench-b"]])
        self.assertIn("6/9", lines[3])
        db = sqlite3.connect(self.db)
        self.assertEqual(db.execute("SELECT count(*) FROM samples").fetchone()[0], 5 * 24)
        self.assertEqual(db.execute("PRAGMA integrity_check").fetchone()[0], "ok")

    def test_run_arguments_name_a_number_or_a_uuid_prefix(self):
        self.tool("import", *fx.three_runs(self.dir.name))
        self.assertIn("Run 3: 00000003-", self.tool("show", "00000003").stdout)
        self.assertIn("Run 2: 00000002-", self.tool("show", "2").stdout)
        cases = [("9", "no run 9: the store holds 3 runs"),
                 ("0000000", "starts the UUIDs of runs 1, 2, 3"),
                 ("ffff", "no run's UUID starts with 'ffff'"),
                 ("x?", "neither a run number nor a UUID prefix")]
        for argument, message in cases:
            run = self.tool("show", argument, ok=False)
            self.assertEqual(run.returncode, 1, argument)
            self.assertIn(message, run.stderr)

    def test_velgo_files_without_uuid_import_with_what_they_have_and_export_back(self):
        csv_file = os.path.join(DATA, "velgo_1_1_run.csv")
        json_file = os.path.join(DATA, "velgo_1_1_run.json")
        self.tool("import", json_file, csv_file)
        show = self.tool("show", "2").stdout
        self.assertIn("2         all failed  init failed: ERROR: The number of required", show)
        self.assertIn("Velgo score: 1.797 (geometric mean of MVPS over 3 of 4 cells ok)", show)
        # Exported in today's format: the run's UUID first and the per-repeat columns last
        # (empty here), and otherwise the file as velgo wrote it.
        lines = self.tool("export", "2", "--csv").stdout.splitlines()
        self.assertRegex(lines[0], r"^# run_uuid,[0-9a-f-]{36}$")
        sample_columns = ",".join(f + "_samples" for f in (
            "fps", "frame_ms_median", "frame_ms_p95", "cpu_ms", "gpu_ms", "ceiling_fps"))
        with open(csv_file, encoding="utf-8") as f:
            original = f.read().splitlines()
        for got, want in zip(lines[1:], original):
            if want.startswith("#"):
                self.assertEqual(got, want)
            elif want.startswith("renderer,"):
                self.assertEqual(got, want + "," + sample_columns)
            else:
                self.assertEqual(got, want + ",,,,,,")
        self.assertEqual(len(lines), len(original) + 1)
        with open(json_file, encoding="utf-8") as f:
            original = json.load(f)
        exported = json.loads(self.tool("export", "1", "--json").stdout)
        uuid = exported["metadata"].pop("run_uuid")
        self.assertEqual(list(exported["metadata"]), list(original["metadata"]))
        for row in exported["rows"]:
            self.assertEqual(row.pop("samples"), [])
        self.assertEqual(exported, original)
        # The derived UUID is the run's: its CSV export imports as the same run.
        self.tool("export", "1", "--csv", "-o", self.path("again.csv"))
        other = os.path.join(self.dir.name, "other.sqlite")
        run = fx.run_tool("--db", other, "import", self.path("again.csv"))
        self.assertIn(f"imported as run 1 ({uuid})", run.stdout)

    def test_samples_survive_export_in_both_formats(self):
        one = fx.three_runs(self.dir.name)[0]
        self.tool("import", one)
        for form in ("csv", "json"):
            self.tool("export", "1", "--" + form, "-o", self.path("out." + form))
            db = self.path(form + ".sqlite")
            fx.run_tool("--db", db, "import", self.path("out." + form))
            rows = sqlite3.connect(db).execute(
                "SELECT run_uuid, cell_index, repeat_index, fps FROM samples ORDER BY 2, 3")
            expected = sqlite3.connect(self.db).execute(
                "SELECT run_uuid, cell_index, repeat_index, fps FROM samples ORDER BY 2, 3")
            got, want = rows.fetchall(), expected.fetchall()
            self.assertEqual(len(got), 45)
            for g, w in zip(got, want):
                self.assertEqual(g[:3], w[:3])
                # The CSV file keeps FPS to 3 decimals, as velgo writes it.
                self.assertAlmostEqual(g[3], w[3], delta=5e-4 if form == "csv" else 1e-6 * w[3])

    def repeated_run(self, name="new.json", uuid="eeeeeeee-0000-4000-8000-000000000001"):
        """A run as velgo writes it now: a noisy ok row, a quiet one and a failed one, each
        with the ceiling's name, the FPS spread, the noisy flag and the ceiling's range."""
        rows = [fx.cell(1, 0, [100.0, 104.0, 98.0, 101.0, 99.5], noisy=1),
                fx.cell(2, 0, [50.0, 50.5, 49.5, 50.25, 49.75], noisy=0),
                fx.cell(3, 0, status="failed", reason="init failed: no textures", noisy=0)]
        return fx.write_json(self.dir.name, name, fx.results_document(
            uuid, "2026-05-01T00:00:00Z", rows))

    def test_row_figures_of_the_repeated_benchmark_go_through_the_store(self):
        path = self.repeated_run()
        self.tool("import", path)
        stored = sqlite3.connect(self.db).execute(
            "SELECT ceiling, noisy, ceiling_fps_min, ceiling_fps_max FROM cells ORDER BY "
            "cell_index").fetchall()
        self.assertEqual(stored, [("static mesh, fixed lights per vertex", 1, 198.5, 202.25),
                                  ("static mesh, fixed lights per vertex", 0, 198.5, 202.25),
                                  (None, None, None, None)])
        with open(path, encoding="utf-8") as f:
            original = json.load(f)
        exported = json.loads(self.tool("export", "1", "--json").stdout)
        assert_same_rows(self, exported["rows"], original["rows"])
        # In CSV: the columns velgo writes, and back through a second store unchanged.
        csv_text = self.tool("export", "1", "--csv").stdout
        header = next(l for l in csv_text.splitlines() if l.startswith("renderer,"))
        self.assertIn(",ceiling_fraction,fps_spread,noisy,ceiling_fps_min,ceiling_fps_max,"
                      "ceiling,fps_samples,", header)
        self.write("new.csv", csv_text)
        other = self.path("other.sqlite")
        self.assertEqual(fx.run_tool("--db", other, "import", self.path("new.csv"),
                                     data_home=self.dir.name).returncode, 0)
        again = json.loads(fx.run_tool("--db", other, "export", "1", "--json",
                                       data_home=self.dir.name).stdout)
        assert_same_rows(self, again["rows"], original["rows"], absolute=5e-4)
        # show marks the noisy row beside its spread and names what the ceiling draws.
        show = self.tool("show", "1").stdout.splitlines()
        self.assertIn("spread", show[3])
        self.assertRegex(show[4], r"^1 .* 3\.0%! .* mesh, fixed lights$")
        self.assertRegex(show[5], r"^2 .* 1\.0% .* mesh, fixed lights$")

    def test_a_first_version_store_is_migrated_and_its_old_rows_say_nothing_false(self):
        # The store as the schema's first version made it, holding a run of today's format
        # (whose row figures that version had no columns for) and one of an older velgo.
        version, statements = schema_sections()[0]
        self.assertEqual(version, 1)
        db = sqlite3.connect(self.db, isolation_level=None)
        for statement in statements:
            db.execute(statement)
        db.execute("UPDATE store_version SET version = 1")
        db.execute("PRAGMA user_version = 1")
        first = store_module.Store(db, False, self.db)
        old_file = os.path.join(DATA, "velgo_1_1_run.json")
        for path in (self.repeated_run(), old_file):
            metadata, cells, extra = results_files.read_results_file(path)
            self.assertTrue(first.insert_run(results_files.run_row(metadata, cells, extra),
                                             cells))
        db.close()

        self.assertEqual(len(self.tool("list").stdout.splitlines()), 3)
        with open(old_file, encoding="utf-8") as f:
            old = json.load(f)
        db = sqlite3.connect(self.db)
        self.assertEqual(db.execute("PRAGMA user_version").fetchone()[0],
                         schema_sections()[-1][0])
        self.assertEqual(db.execute(
            "SELECT count(*), count(ceiling), count(fps_spread), count(noisy), "
            "count(ceiling_fps_min), count(ceiling_fps_max) FROM cells").fetchone(),
            (3 + len(old["rows"]), 0, 0, 0, 0, 0))
        db.close()
        # Exported, the old rows leave out the figures the store never had (no empty
        # ceiling, no noisy 0), and keep everything else.
        with open(self.repeated_run(), encoding="utf-8") as f:
            original = json.load(f)
        for row in original["rows"]:
            for name in ("ceiling",) + fx.ROW_FIGURES:
                del row[name]
        exported = json.loads(self.tool("export", "1", "--json").stdout)
        assert_same_rows(self, exported["rows"], original["rows"])
        csv_text = self.tool("export", "1", "--csv").stdout
        header = next(l for l in csv_text.splitlines() if l.startswith("renderer,"))
        self.assertIn(",ceiling_fraction,fps_samples,", header)
        exported = json.loads(self.tool("export", "2", "--json").stdout)
        for row in exported["rows"]:
            self.assertEqual(row.pop("samples"), [])
        assert_same_rows(self, exported["rows"], old["rows"])
        # A run imported after the migration keeps its figures.
        self.tool("import", self.repeated_run("later.json",
                                              "eeeeeeee-0000-4000-8000-000000000002"))
        db = sqlite3.connect(self.db)
        self.assertEqual(db.execute("SELECT count(noisy) FROM cells WHERE run_uuid LIKE "
                                    "'%0002'").fetchone()[0], 2)

    def test_bad_files_are_named_and_the_good_ones_still_import(self):
        good = fx.three_runs(self.dir.name)[0]
        header = "renderer,k,status,fps\n"
        cases = [
            ("bad.txt", "x", "neither a .csv nor a .json"),
            ("bad.json", "{", "is not a results file"),
            ("list.json", "[1, 2]", "no metadata object and rows list"),
            ("row.json", '{"metadata": {}, "rows": [3]}', "row 1 is not an object"),
            ("columns.csv", "a,b\n1,2\n", "has no renderer, k, status and fps columns"),
            ("k.csv", header + "1,-4,ok,3\n", "table row 1: k is '-4'"),
            ("sample.csv", "renderer,k,status,fps,fps_samples,cpu_ms_samples\n1,0,ok,3,1;2,4\n",
             "table row 1: the _samples columns list different numbers of repeats"),
            ("model.json", '{"metadata": {"model": 5}, "rows": []}',
             "metadata model is not an object"),
            ("latin.csv", None, "is not UTF-8 text"),
        ]
        paths = []
        for name, text, _ in cases:
            if text is None:
                with open(self.path(name), "wb") as f:
                    f.write(b"# model_file,\xe9\n")
                paths.append(self.path(name))
            else:
                paths.append(self.write(name, text))
        paths.append(self.path("missing.csv"))
        run = self.tool("import", *paths, good, ok=False)
        self.assertEqual(run.returncode, 1)
        for _, _, message in cases:
            self.assertIn(message, run.stderr)
        self.assertIn("cannot read", run.stderr)
        self.assertIn("run1.json: imported as run 1", run.stdout)
        self.assertNotIn("Traceback", run.stderr)

    def test_store_is_migrated_forward_and_a_newer_one_refused(self):
        sqlite3.connect(self.db).close()  # an empty file: version 0
        self.assertEqual(self.tool("list").stdout.split()[0], "id")
        db = sqlite3.connect(self.db)
        newest = schema_sections()[-1][0]
        self.assertEqual(db.execute("PRAGMA user_version").fetchone()[0], newest)
        self.assertEqual(db.execute("SELECT version FROM store_version").fetchone()[0], newest)
        db.execute("PRAGMA user_version = 99")
        db.close()
        run = self.tool("list", ok=False)
        self.assertEqual(run.returncode, 1)
        self.assertIn(f"at version 99, newer than this velgo_results knows ({newest})",
                      run.stderr)
        missing = fx.run_tool("--db", self.path("none.sqlite"), "list")
        self.assertEqual(missing.returncode, 1)
        self.assertIn("no results store at", missing.stderr)
        self.assertFalse(os.path.exists(self.path("none.sqlite")))

    def test_default_store_is_under_xdg_data_home(self):
        env = dict(os.environ, XDG_DATA_HOME=self.dir.name)
        one = fx.three_runs(self.dir.name)[0]
        run = subprocess.run(["/usr/bin/python3", fx.TOOL, "import", one], env=env,
                             capture_output=True, text=True, timeout=60)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertTrue(os.path.isfile(os.path.join(self.dir.name, "velgo", "results.sqlite")))


def crafted_runs(directory, base_file="models/m.tsm", other_file="/elsewhere/m.tsm",
                 other_fine=fx.FINE_VERTICES, **other):
    tight = [100.0, 100.2, 100.4, 100.6, 100.8]
    rows_a = [fx.cell(1, 0, tight), fx.cell(1, 4, tight), fx.cell(2, 0, [50, 51, 49]),
              fx.cell(3, 0, tight), fx.cell(3, 4, tight)]
    rows_b = [fx.cell(1, 0, [x * 1.10 for x in tight]),   # 10 % faster: marked
              fx.cell(1, 4, [x * 1.01 for x in tight]),   # 1 %: excluded 1, under the floor
              fx.cell(2, 0, [75, 76, 74]),                # 3 against 3: no interval
              fx.cell(3, 0, status="failed", reason="init failed: no textures")]
    a = fx.write_json(directory, "a.json", fx.results_document(
        "aaaaaaaa-0000-4000-8000-000000000001", "2026-02-01T00:00:00Z", rows_a,
        model_file=base_file))
    b = fx.write_json(directory, "b.json", fx.results_document(
        "bbbbbbbb-0000-4000-8000-000000000002", "2026-02-02T00:00:00Z", rows_b,
        model_file=other_file, fine_vertices=other_fine, **other))
    return a, b


class Compare(ToolCase):
    def cells(self, out):
        found = {}
        for line in out.splitlines():
            words = line.split()
            if len(words) >= 7 and words[0].isdigit() and "/" in words[2]:
                found[(words[0], words[1])] = line
        return found

    def test_marks_only_changes_whose_interval_excludes_one_beyond_the_floor(self):
        self.tool("import", *crafted_runs(self.dir.name))
        out = self.tool("compare", "1", "2").stdout
        cells = self.cells(out)
        self.assertEqual(set(cells), {("1", "0"), ("1", "4"), ("2", "0")})
        self.assertRegex(cells[("1", "0")], r"5/5 +100\.400 +110\.440 +1\.100  \[1\.09\d, "
                                            r"1\.1\d\d\] +\*$")
        self.assertRegex(cells[("1", "4")], r"1\.010  \[1\.00\d, 1\.01\d\]$")
        self.assertRegex(cells[("2", "0")], r"3/3 .* 1\.500  none$")
        # Two cells have a 96.8 % interval (5 against 5): chance alone marks 2 x 8 / 252.
        self.assertIn("Changed: 1 of 3 cells measured by both; with no change at all, chance "
                      "alone would mark at most about 0.063.\n", out)
        self.assertNotIn("Noisy:", out)  # the files do not say
        self.assertIn("renderer 3, k = 0: run 1 ok; run 2 failed (init failed: no textures)",
                      out)
        self.assertIn("renderer 3, k = 4: run 1 ok; run 2 missing", out)
        self.assertIn("no 95 % interval", self.tool("compare", "--help").stdout)
        self.assertIn("they are never marked. 4 or more repeats", out)
        # Common score over the three cells both measured ok, MVPS = FPS * 4096e-6.
        mvps = lambda fps: [f * fx.FINE_VERTICES * 1e-6 for f in fps]
        geo = lambda xs: math.exp(sum(map(math.log, xs)) / len(xs))
        a, b = geo(mvps([100.4, 100.4, 50])), geo(mvps([110.44, 101.404, 75]))
        self.assertIn(f"over the 3 cells every compared run measured ok): run 1 {a:.3f}, "
                      f"run 2 {b:.3f} (ratio {b / a:.3f})", out)
        self.assertIn("Comparable: the same model content", out)  # the path differs
        lower = self.tool("compare", "1", "2", "--noise-floor", "0.5").stdout
        self.assertTrue(self.cells(lower)[("1", "4")].endswith("*"))
        self.assertEqual(self.tool("compare", "1", "2", "--fail-on-change",
                                   ok=False).returncode, 3)

    def test_noisy_cells_are_named_per_run(self):
        tight = [100.0, 100.2, 100.4, 100.6, 100.8]
        paths = []
        for i, flags in enumerate(([1, 0, 0], [1, 1, 0])):
            rows = [fx.cell(1, k, tight, noisy=f) for k, f in zip((0, 4, 8), flags)]
            rows.append(fx.cell(2, 0, status="failed", reason="init failed", noisy=0))
            paths.append(fx.write_json(self.dir.name, f"n{i}.json", fx.results_document(
                f"abababab-0000-4000-8000-00000000000{i}", f"2026-06-0{i + 1}T00:00:00Z",
                rows)))
        self.tool("import", *paths)
        out = self.tool("compare", "1", "2").stdout
        self.assertIn("Noisy: cells whose repeats were still spread beyond velgo's target at "
                      "the end of their rounds: run 1 1 of 3, run 2 2 of 3.", out)
        self.assertIn("chance alone would mark at most about 0.095.", out)  # 3 x 8 / 252

    def test_what_differs_is_named(self):
        self.tool("import", *crafted_runs(self.dir.name, other_fine=8192, mode="vertex-bound",
                                          size=(1, 1), model_hash="c0ffee02"))
        out = self.tool("compare", "1", "2").stdout
        self.assertIn("Not comparable: run 2 differs from the baseline in model content "
                      "(model_hash 'c0ffee01' against 'c0ffee02'); model counts (fine_vertices "
                      "4096 against 8192; triangles 8192 against 16384; coefficients 65536 "
                      "against 131072); mode (mode 'full frames' against 'vertex-bound'); size "
                      "(width 800 against 1; height 600 against 1)\n", out)
        self.assertNotIn("Comparable:", out)

    def test_the_load_of_each_run_is_told_and_a_much_busier_run_noted(self):
        cases = (  # (load of run 1, load of run 2, run noted as busier or None)
            ((1.0, 2.0), (49.1, 74.3), 2),
            ((40.0, 60.0), (2.0, 3.0), 1),
            ((3.0, 5.0), (5.0, 7.0), None),
            (None, (49.1, 74.3), None),
        )
        for i, (load_a, load_b, busier) in enumerate(cases):
            with self.subTest(load_a=load_a, load_b=load_b):
                rows = [fx.cell(1, 0, [100.0, 100.2, 100.4, 100.6, 100.8])]
                files = [fx.write_json(self.dir.name, f"load{i}_{j}.json", fx.results_document(
                    f"dddddddd-0000-4000-8000-0000000000{i}{j}", f"2026-04-0{i + 1}T0{j}:00:00Z",
                    rows, load=load)) for j, load in ((1, load_a), (2, load_b))]
                self.tool("import", *files)
                out = self.tool("compare", str(2 * i + 1), str(2 * i + 2)).stdout
                told = ["not recorded" if v is None else f"{v[0]:.1f} to {v[1]:.1f}"
                        for v in (load_a, load_b)]
                self.assertIn(f"Load average (start to end): run {2 * i + 1} {told[0]}; "
                              f"run {2 * i + 2} {told[1]}.\n", out)
                notes = [n for n in (2 * i + 1, 2 * i + 2)
                         if f"much busier during run {n};" in out]
                self.assertEqual(notes, [] if busier is None else [2 * i + busier])

    def test_bad_options_and_a_closed_pipe(self):
        self.tool("import", *crafted_runs(self.dir.name))
        for args, message in ((["--noise-floor", "-1"], "--noise-floor -1.0 is not"),
                              (["--confidence", "1.5"], "--confidence 1.5 is not")):
            run = self.tool("compare", "1", "2", *args, ok=False)
            self.assertEqual((run.returncode, message in run.stderr), (1, True))
        self.assertEqual(self.tool("compare", "1", ok=False).returncode, 2)
        # Enough output to fill the pipe: two runs of 1200 cells each.
        rows = [fx.cell(1, k, [100.0 + k % 7, 101.0, 99.0, 100.5, 99.5]) for k in range(1200)]
        for i in (1, 2):
            fx.write_json(self.dir.name, f"big{i}.json", fx.results_document(
                f"cccccccc-0000-4000-8000-00000000000{i}", f"2026-03-0{i}T00:00:00Z", rows))
        self.tool("import", self.path("big1.json"), self.path("big2.json"))
        process = subprocess.Popen(["/usr/bin/python3", fx.TOOL, "--db", self.db, "compare",
                                    "3", "4"], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        process.stdout.readline()
        process.stdout.close()
        stderr = process.stderr.read()
        process.stderr.close()
        process.wait(timeout=60)
        self.assertEqual(stderr, b"")


if __name__ == "__main__":
    unittest.main()
