"""tools/compare_results on two small results files: ratios, marks and bad input."""
import json
import os
import subprocess
import sys
import tempfile
import unittest

TOOL = os.path.join(os.path.dirname(__file__), "..", "..", "tools", "compare_results")
HEADER = ("renderer,k,status,reason,repeats,frames,seconds,fps,fps_min,fps_max,mvps,mtps,"
          "frame_ms_median,frame_ms_p95,cpu_ms,gpu_ms,ceiling_fps,ceiling_fraction")


def csv_row(renderer, k, fps, lo, hi, repeats=3, status="ok"):
    if status != "ok":
        return f"{renderer},{k},{status},why" + "," * 14
    return (f"{renderer},{k},ok,,{repeats},90,3,{fps},{lo},{hi},{fps / 10},{fps / 5},"
            "10,12,8,2,100,0.5")


class CompareResults(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.dir.cleanup()

    def write(self, name, text):
        path = os.path.join(self.dir.name, name)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        return path

    def run_tool(self, *args):
        return subprocess.run([sys.executable, TOOL, *args], capture_output=True, text=True,
                              timeout=60)

    def lines_by_cell(self, out):
        cells = {}
        for line in out.splitlines():
            words = line.split()
            if len(words) >= 2 and words[1].isdigit():
                cells.setdefault((words[0], int(words[1])), []).append(line)
        return cells

    def test_marks_only_changes_beyond_both_spreads(self):
        a = self.write("a.csv", "# model_file,m.tsm\n" + HEADER + "\n" + "\n".join([
            csv_row(1, 4, 100, 98, 102),   # +-2 %
            csv_row(1, 0, 100, 98, 102),
            csv_row(1, 4, 100, 90, 110),   # +-10 %: the repeated k is its own cell
            csv_row(2, 0, 50, 49, 51, repeats=1),
            csv_row(6, 0, 0, 0, 0, status="failed"),
        ]) + "\n")
        rows = [
            {"renderer": "1", "k": 4, "status": "ok", "repeats": 3, "fps": 120, "fps_min": 118,
             "fps_max": 122, "mvps": 12},   # +20 %, beyond 2 % and 1.7 %: marked
            {"renderer": "1", "k": 0, "status": "ok", "repeats": 3, "fps": 101, "fps_min": 99,
             "fps_max": 103, "mvps": 10.1},  # +1 %: within the spread
            {"renderer": "1", "k": 4, "status": "ok", "repeats": 3, "fps": 105, "fps_min": 104,
             "fps_max": 106, "mvps": 10.5},  # +5 %, within A's 10 %: not marked
            {"renderer": "2", "k": 0, "status": "ok", "repeats": 3, "fps": 80, "fps_min": 79,
             "fps_max": 81, "mvps": 8},      # A measured it once: no spread to judge
            {"renderer": "6", "k": 0, "status": "ok", "repeats": 3, "fps": 10, "fps_min": 9,
             "fps_max": 11, "mvps": 1},
        ]
        b = self.write("b.json", json.dumps({"metadata": {"model_file": "m.tsm"},
                                             "interrupted": True, "rows": rows}))
        run = self.run_tool(a, b)
        self.assertEqual(run.returncode, 0, run.stderr)
        cells = self.lines_by_cell(run.stdout)
        self.assertEqual(len(cells[("1", 4)]), 2)
        self.assertIn("1.200 *", cells[("1", 4)][0])
        self.assertRegex(cells[("1", 4)][1], r"1\.050$")
        self.assertRegex(cells[("1", 0)][0], r"1\.010$")
        self.assertIn("1.600 ?", cells[("2", 0)][0])
        self.assertIn("failed", cells[("6", 0)][0])
        self.assertIn("1 cells changed by more than the spread of both runs", run.stdout)
        self.assertIn("is from an interrupted run", run.stdout)
        self.assertIn("Velgo score: A", run.stdout)

    def test_bad_input_says_what_is_wrong(self):
        good = self.write("good.csv", HEADER + "\n" + csv_row(1, 0, 10, 9, 11) + "\n")
        cases = [
            (self.write("bad.txt", "x"), "neither a .csv nor a .json"),
            (self.write("bad.json", "{"), "is not a results file"),
            (self.write("bad.csv", "a,b\n1,2\n"), "has no renderer, k, status and fps"),
            (os.path.join(self.dir.name, "missing.csv"), "cannot read"),
        ]
        for path, message in cases:
            run = self.run_tool(good, path)
            self.assertEqual(run.returncode, 1, path)
            self.assertIn(message, run.stderr)
        self.assertEqual(self.run_tool(good).returncode, 2)


if __name__ == "__main__":
    unittest.main()
