#!/usr/bin/python3
"""tools/check_header_contracts.py on small header trees, then on the project's own."""
import os
import subprocess
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
TOOL = os.path.join(ROOT, "tools", "check_header_contracts.py")

PREAMBLE = "#pragma once\n\n#include <string>\n\nclass Mesh;\nstruct Caps;\nnamespace text {\n\n"


def comment(n):
    return "".join(f"// line {i}\n" for i in range(n))


class CheckHeaderContracts(unittest.TestCase):
    def run_tool(self, files):
        with tempfile.TemporaryDirectory() as root:
            for name, text in files.items():
                path = os.path.join(root, name)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "w", encoding="utf-8") as f:
                    f.write(text)
            return subprocess.run([TOOL, root], capture_output=True, text=True, timeout=60)

    def test_contracts_of_one_to_four_lines_pass_and_others_fail_with_where(self):
        cases = [
            # (header text, passes, expected in the output)
            (PREAMBLE + comment(1) + "int f();\n", True, "1 headers open with a contract"),
            (PREAMBLE + comment(4) + "int f();\n", True, "1 headers open"),
            # a second block is the next declaration's comment, not the contract
            (PREAMBLE + comment(2) + "\n" + comment(9) + "int f();\n", True, "1 headers"),
            (PREAMBLE + comment(5) + "int f();\n", False, "gl/a.h:9: contract of 5 comment lines"),
            (PREAMBLE + "int f();\n" + comment(2), False, "gl/a.h:9: no contract"),
            ("#pragma once\nenum class E { kA };\n", False, "gl/a.h:2: no contract"),
            (PREAMBLE + "/* a block */\nint f();\n", False, "gl/a.h:9: the contract is a /* */"),
            ("#pragma once\n", False, "gl/a.h:1: no contract: the header declares nothing"),
        ]
        for text, passes, expected in cases:
            with self.subTest(text=text):
                run = self.run_tool({"gl/a.h": text})
                self.assertEqual(run.returncode, 0 if passes else 1, run.stdout + run.stderr)
                self.assertIn(expected, run.stdout)

    def test_every_failing_header_is_listed_and_program_texts_are_skipped(self):
        run = self.run_tool({
            "model/good.h": PREAMBLE + comment(3) + "int f();\n",
            "visual/long.h": PREAMBLE + comment(6) + "int f();\n",
            "tests/support/none.h": "#pragma once\nint g();\n",
            "tests/fuzz/corpus/program.h": "!!ARBvp1.0\nEND\n",
            "build/generated.h": "int h();\n",
        })
        self.assertEqual(run.returncode, 1)
        self.assertIn("visual/long.h:9: contract of 6", run.stdout)
        self.assertIn("tests/support/none.h:2: no contract", run.stdout)
        self.assertIn("2 of 3 headers break", run.stdout)
        self.assertNotIn("program.h", run.stdout)
        self.assertNotIn("generated.h", run.stdout)

    def test_an_empty_tree_fails(self):
        run = self.run_tool({"README.md": "no headers\n"})
        self.assertEqual(run.returncode, 1)
        self.assertIn("no header found", run.stdout)

    def test_the_project_headers_keep_their_contracts(self):
        run = subprocess.run([TOOL, ROOT], capture_output=True, text=True, timeout=60)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)


if __name__ == "__main__":
    unittest.main()
