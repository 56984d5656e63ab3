"""The README's usage snippets are the example files the tests build and run, word for word, and
the Python one works."""

import re
import sys
import unittest

from vextrel import Emulator

from .support import CLI, REPO, run

SNIPPETS = ["examples/use/read_register.c", "examples/use/cmake/CMakeLists.txt",
            "examples/use/cmake/write_register.cpp", "examples/use/read_register.py"]


class ReadmeTest(unittest.TestCase):
    def test_snippets_are_the_example_files(self):
        readme = (REPO / "README.md").read_text()
        for name in SNIPPETS:
            with self.subTest(snippet=name):
                self.assertTrue((REPO / name).read_text() in readme,
                                f"README.md does not hold {name} word for word")

    def test_python_snippet_runs(self):
        status, output = run([sys.executable, str(REPO / SNIPPETS[-1])], with_package=True)
        self.assertEqual(status, 0, output)
        self.assertIn("[('<root>', 'router'), ('01', 'router'), ('01-00', 'regif')]", output)
        self.assertIn("0xbeef 0x18000 32767", output)


class ReadmeDailyLoopTest(unittest.TestCase):
    EXAMPLE = REPO / "examples" / "up" / "daily_loop.py"

    def test_from_python_example_is_in_the_readme_and_runs(self):
        readme = (REPO / "README.md").read_text()
        self.assertIn(self.EXAMPLE.read_text(), readme)
        self.assertIn("PYTHONPATH=python python3 examples/up/daily_loop.py", readme)
        status, output = run([sys.executable, str(self.EXAMPLE)], with_package=True)
        self.assertEqual(status, 0, output)
        self.assertIn("] FPGA configuration\n", output)
        self.assertRegex(output, r"\[(\d+)/\1\] up\n")
        self.assertIn("motherboard 1 clk_1: ", output)
        self.assertRegex(output, r"PVIO_TA1 +1\.80\d V .* good=True\n")  # v_io_ta1 = "P1V8"
        self.assertIn("loaded\n", output)

    def test_clocks_and_load_commands_run_as_written(self):
        readme = (REPO / "README.md").read_text()
        lines = re.findall(r"^build/tool/vextrel (?:clocks|load) [^#\n]*", readme, re.MULTILINE)
        self.assertEqual(len(lines), 2, lines)
        with Emulator(seconds=60) as emu:
            for line in lines:
                with self.subTest(line=line):
                    words = line.split()
                    words[0] = CLI
                    words = [emu.config if w == "examples/emulator.cfg" else w for w in words]
                    status, output = run(words, cwd=REPO)
                    self.assertEqual(status, 0, output)
                    self.assertRegex(output, r"1 +clk_7 |100\.0 \[")


if __name__ == "__main__":
    unittest.main()
