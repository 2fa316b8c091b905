#!/usr/bin/python3
"""A run velgo recorded, exported from the store, is the results file velgo wrote for it,
field for field, in CSV and in JSON, from SQLite and from the suite's PostgreSQL server.

Needs VELGO_EXE, VELGO_MAKE_MODEL, VELGO_TEST_POSTGRES_STATE (the server's state directory)
and VELGO_POSTGRES_TEST_SERVER (the script that makes a database on it)."""
import csv
import io
import json
import os
import subprocess
import tempfile
import unittest

import results_fixtures as fx


def csv_records(text):
    """The file's lines, each split into its CSV fields."""
    return [next(csv.reader([line]), []) for line in io.StringIO(text).read().splitlines()]


class ExportIsTheResultsFile(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        model = os.path.join(cls.dir.name, "small.tsm")
        subprocess.run([os.environ["VELGO_MAKE_MODEL"], "torus", "--cv-grid", "8", "4",
                        "--fine", "64", "32", model], check=True, capture_output=True,
                       timeout=120)
        cls.stores = {"sqlite": os.path.join(cls.dir.name, "r.sqlite"),
                      "postgres": fx.postgres_database("velgo_round_trip")}
        # Two ok cells of two repeats each and a cell the model is too small for (k = 100
        # of 32 control vertices): the store's NULLs must come back as velgo wrote them.
        cls.files = {}
        for store, location in cls.stores.items():
            for form in ("json", "csv"):
                path = os.path.join(cls.dir.name, f"{store}.{form}")
                run = subprocess.run(
                    [os.environ["VELGO_EXE"], "--off-screen", "--bench", "--bench-renderers",
                     "1,4", "--bench-k", "0,100", "--bench-seconds", "0.05",
                     "--bench-min-frames", "5", "--bench-repeats", "2", "--bench-warmup", "2",
                     "--results-db", location, "--results-file", path, "-f", model],
                    capture_output=True, text=True, timeout=300,
                    env=dict(os.environ, XDG_DATA_HOME=cls.dir.name))
                assert run.returncode == 0, run.stdout + run.stderr
                cls.files[(store, form)] = path

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def export(self, store, form):
        with open(self.files[(store, form)], encoding="utf-8") as f:
            written = f.read()
        uuid = (json.loads(written)["metadata"]["run_uuid"] if form == "json" else
                next(r[1] for r in csv_records(written) if r and r[0] == "# run_uuid"))
        run = fx.run_tool("--db", self.stores[store], "export", uuid, "--" + form,
                          data_home=self.dir.name)
        self.assertEqual((run.returncode, run.stderr), (0, ""))
        return written, run.stdout

    def test_json_export_is_the_file(self):
        for store in self.stores:
            written, exported = self.export(store, "json")
            file, export = json.loads(written), json.loads(exported)
            self.assertEqual(export["metadata"], file["metadata"], store)
            self.assertEqual(export["interrupted"], file["interrupted"], store)
            self.assertEqual(len(export["rows"]), 4, store)
            for want, got in zip(file["rows"], export["rows"]):
                # Same fields in the same order, and equal values: numbers are printed
                # from the same doubles with the same format.
                self.assertEqual(list(got), list(want), store)
                self.assertEqual(got, want, store)
            statuses = [r["status"] for r in file["rows"]]
            self.assertEqual(statuses.count("skipped"), 2, statuses)
            ok = file["rows"][0]
            for name in ("ceiling", "fps_spread", "noisy", "ceiling_fps_min",
                         "ceiling_fps_max"):
                self.assertIsNotNone(ok[name], (store, name))

    def test_csv_export_is_the_file(self):
        for store in self.stores:
            written, exported = self.export(store, "csv")
            file, export = csv_records(written), csv_records(exported)
            self.assertEqual(len(export), len(file), store)
            for want, got in zip(file, export):
                self.assertEqual(got, want, store)
            header = next(r for r in file if r and r[0] == "renderer")
            self.assertIn("noisy", header)
            self.assertIn("ceiling", header)


if __name__ == "__main__":
    unittest.main()
