#!/usr/bin/python3
"""velgo_results on the suite's PostgreSQL server: the same runs give the same list, table,
export, comparison and report as on SQLite, and writers starting at once on a new database
all land.

Needs VELGO_TEST_POSTGRES_STATE (the server's state directory) and
VELGO_POSTGRES_TEST_SERVER (the script that makes a database on it)."""
import os
import subprocess
import tempfile
import unittest

import results_fixtures as fx

DATA = os.path.join(fx.HERE, "data")

# velgo_results with its modules and the PostgreSQL client loaded, held until the file
# descriptor argv[1] reads end of file, then run with the other arguments.
HELD_WRITER = f"""
import os, sys
sys.path.insert(0, {os.path.join(os.path.dirname(fx.TOOL))!r})
import psycopg
from velgo_results_lib import cli
print("ready", flush=True)
os.read(int(sys.argv[1]), 1)
sys.exit(cli.main(sys.argv[2:]))
"""


class Postgres(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        cls.sqlite = os.path.join(cls.dir.name, "store.sqlite")
        cls.server = fx.postgres_database("velgo_results_parity")
        cls.files = fx.three_runs(cls.dir.name) + [os.path.join(DATA, "velgo_1_1_run.json"),
                                                   os.path.join(DATA, "velgo_1_1_run.csv")]
        for store in (cls.sqlite, cls.server):
            cls.tool(store, "import", *cls.files)

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    @classmethod
    def tool(cls, store, *args):
        run = fx.run_tool("--db", store, *args, data_home=cls.dir.name)
        assert run.returncode == 0 and run.stderr == "", (args, run.stderr)
        return run.stdout

    def test_reading_commands_agree(self):
        commands = [["list"], ["show", "4"], ["export", "2", "--json"], ["export", "5", "--csv"],
                    ["compare", "1", "2", "3"], ["compare", "4", "5"]]
        for command in commands:
            self.assertEqual(self.tool(self.server, *command), self.tool(self.sqlite, *command),
                             command)
        self.assertIn("Changed: 2 of 9", self.tool(self.server, "compare", "1", "2"))

    def test_report_is_the_same_page(self):
        pages = []
        for store, name in ((self.sqlite, "a.html"), (self.server, "b.html")):
            path = os.path.join(self.dir.name, name)
            self.tool(store, "report", "1", "2", "3", "-o", path)
            with open(path, encoding="utf-8") as f:
                pages.append(f.read())
        self.assertEqual(pages[0], pages[1])
        self.assertIn('<table class="comparison"', pages[0])

    def test_import_again_keeps_one_copy(self):
        out = self.tool(self.server, "import", self.files[0])
        self.assertIn("is in the store already", out)
        self.assertEqual(len(self.tool(self.server, "list").splitlines()), 1 + 5)

    def test_writers_at_once_on_a_new_database_all_land(self):
        # Eight imports on a database without the schema, each held at a barrier once its
        # Python and libraries are loaded, then released together: their migrations overlap,
        # one applies the schema while the others wait for its lock, and every run lands.
        url = fx.postgres_database("velgo_results_writers")
        paths = []
        for i in range(8):
            rows = [fx.cell(1, 0, [100.0 + i, 101.0, 99.0])]
            paths.append(fx.write_json(self.dir.name, f"writer{i}.json", fx.results_document(
                f"dddddddd-0000-4000-8000-00000000000{i}", f"2026-04-0{i + 1}T00:00:00Z",
                rows)))
        barrier, release = os.pipe()
        processes = [subprocess.Popen(
            ["/usr/bin/python3", "-c", HELD_WRITER, str(barrier), "--db", url, "import", p],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, pass_fds=(barrier,))
            for p in paths]
        os.close(barrier)
        try:
            for p in processes:
                self.assertEqual(p.stdout.readline(), "ready\n")
        finally:
            os.close(release)  # every writer's read ends at once
        for p in processes:
            out, err = p.communicate(timeout=120)
            self.assertEqual((p.returncode, err), (0, ""), out)
        lines = self.tool(url, "list").splitlines()
        self.assertEqual(len(lines), 1 + 8)

if __name__ == "__main__":
    unittest.main()
