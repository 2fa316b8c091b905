#!/usr/bin/python3
"""velgo --bench records its runs in a store; velgo_results lists and compares them, and a
run's results file imports as the run already there.

Needs VELGO_EXE (velgo) and VELGO_MAKE_MODEL (velgo_make_model)."""
import json
import os
import re
import sqlite3
import subprocess
import sys
import tempfile
import unittest

import results_fixtures as fx

REPEATS = 5


class BenchIntoStore(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        cls.db = os.path.join(cls.dir.name, "r.sqlite")
        model = os.path.join(cls.dir.name, "small.tsm")
        subprocess.run([os.environ["VELGO_MAKE_MODEL"], "torus", "--cv-grid", "8", "4",
                        "--fine", "64", "32", model], check=True, capture_output=True,
                       timeout=120)
        cls.files = []
        for i in (1, 2):
            results = os.path.join(cls.dir.name, f"run{i}.json")
            run = subprocess.run(
                [os.environ["VELGO_EXE"], "--off-screen", "--bench", "--bench-renderers", "1,4",
                 "--bench-k", "0,all", "--bench-seconds", "0.2", "--bench-min-frames", "10",
                 "--bench-repeats", str(REPEATS), "--results-db", cls.db, "--results-file",
                 results, "-f", model], capture_output=True, text=True, timeout=600)
            assert run.returncode == 0, run.stdout + run.stderr
            cls.files.append(results)

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def tool(self, *args):
        run = fx.run_tool("--db", self.db, *args, data_home=self.dir.name)
        self.assertEqual((run.returncode, run.stderr), (0, ""))
        return run.stdout

    def test_both_runs_are_listed_and_compare(self):
        lines = self.tool("list").splitlines()
        self.assertEqual([l.split()[0] for l in lines], ["id", "1", "2"])
        out = self.tool("compare", "1", "2")
        self.assertIn("Comparable: the same model content and counts", out)
        rows = [l for l in out.splitlines() if re.match(r"\S+ +\S+ +\d+/\d+ ", l)]
        self.assertEqual(len(rows), 4)
        for row in rows:
            self.assertIn(f" {REPEATS}/{REPEATS} ", row)
            low, high = map(float, re.search(r"\[([\d.]+), ([\d.]+)\]", row).groups())
            if row.endswith("*"):
                self.assertFalse(low <= 1 <= high, row)

    def test_the_results_file_is_the_stored_run(self):
        out = self.tool("import", *self.files)
        self.assertEqual(out.count("is in the store already"), 2, out)
        db = sqlite3.connect(self.db)
        self.assertEqual(db.execute("PRAGMA integrity_check").fetchone()[0], "ok")
        ok = db.execute("SELECT sum(cells_ok) FROM runs").fetchone()[0]
        self.assertEqual(db.execute("SELECT count(*) FROM samples").fetchone()[0], REPEATS * ok)
        # The files imported into a new store give the rows velgo wrote into its own.
        other = os.path.join(self.dir.name, "imported.sqlite")
        run = fx.run_tool("--db", other, "import", *self.files, data_home=self.dir.name)
        self.assertEqual(run.returncode, 0, run.stderr)
        imported = sqlite3.connect(other)
        for table, order in (("runs", "uuid"), ("cells", "run_uuid, cell_index"),
                             ("samples", "run_uuid, cell_index, repeat_index")):
            cursor = db.execute(f"SELECT * FROM {table} ORDER BY {order}")
            names = [d[0] for d in cursor.description]
            written, read = cursor.fetchall(), imported.execute(
                f"SELECT * FROM {table} ORDER BY {order}").fetchall()
            self.assertEqual(len(written), len(read), table)
            for w, r in zip(written, read):
                for name, a, b in zip(names, w, r):
                    if name == "metadata_json":
                        self.assertEqual(json.loads(a), json.loads(b))
                    elif isinstance(a, float) and b is not None:
                        self.assertAlmostEqual(a, b, delta=1e-6 * abs(a), msg=(table, name))
                    else:
                        self.assertEqual(a, b, (table, name))


class FirstVersionStoreOpenedByVelgo(unittest.TestCase):
    """A store of the schema's first version, holding a run of an older velgo, is brought
    forward by velgo itself: the old run keeps NULL in the columns added since and exports
    without them, velgo's new run exports as the file velgo wrote."""

    def test_velgo_migrates_it_and_both_runs_export_truthfully(self):
        sys.path.insert(0, os.path.dirname(fx.TOOL))
        from velgo_results_lib import results_files, store as store_module
        with tempfile.TemporaryDirectory() as scratch:
            db_path = os.path.join(scratch, "v1.sqlite")
            with open(store_module.schema_path(), encoding="utf-8") as f:
                version, statements = store_module.schema_sections(f.read())[0]
            self.assertEqual(version, 1)
            db = sqlite3.connect(db_path, isolation_level=None)
            for statement in statements:
                db.execute(statement)
            db.execute("UPDATE store_version SET version = 1")
            db.execute("PRAGMA user_version = 1")
            old_file = os.path.join(fx.HERE, "data", "velgo_1_1_run.json")
            metadata, cells, extra = results_files.read_results_file(old_file)
            first = store_module.Store(db, False, db_path)
            self.assertTrue(first.insert_run(results_files.run_row(metadata, cells, extra),
                                             cells))
            db.close()

            model = os.path.join(scratch, "small.tsm")
            subprocess.run([os.environ["VELGO_MAKE_MODEL"], "torus", "--cv-grid", "8", "4",
                            "--fine", "64", "32", model], check=True, capture_output=True,
                           timeout=120)
            results = os.path.join(scratch, "new.json")
            run = subprocess.run(
                [os.environ["VELGO_EXE"], "--off-screen", "--bench", "--bench-renderers", "1",
                 "--bench-k", "0,100", "--bench-seconds", "0.05", "--bench-min-frames", "5",
                 "--bench-repeats", "2", "--results-db", db_path, "--results-file", results,
                 "-f", model], capture_output=True, text=True, timeout=300,
                env=dict(os.environ, XDG_DATA_HOME=scratch))
            self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
            self.assertIn(f"recorded in {db_path}.", run.stdout)

            db = sqlite3.connect(db_path)
            with open(store_module.schema_path(), encoding="utf-8") as f:
                newest = store_module.schema_sections(f.read())[-1][0]
            self.assertEqual(db.execute("PRAGMA user_version").fetchone()[0], newest)
            with open(results, encoding="utf-8") as f:
                written = json.load(f)
            old_uuid = results_files.run_row(metadata, cells, extra)["uuid"]
            new_uuid = written["metadata"]["run_uuid"]
            counts = dict(db.execute("SELECT run_uuid, count(noisy) FROM cells GROUP BY 1"))
            self.assertEqual(counts, {old_uuid: 0, new_uuid: 1})  # velgo's one ok cell
            db.close()

            def export(uuid):
                out = fx.run_tool("--db", db_path, "export", uuid, "--json", data_home=scratch)
                self.assertEqual((out.returncode, out.stderr), (0, ""))
                return json.loads(out.stdout)

            for row in export(old_uuid)["rows"]:
                self.assertFalse({"ceiling", "noisy", "fps_spread"} & set(row), row)
            self.assertEqual(export(new_uuid), written)


if __name__ == "__main__":
    unittest.main()
