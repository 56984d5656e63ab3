"""The README's usage snippets are the example files the tests build and run, word for word, and
the Python one works."""

import sys
import unittest

from .support import REPO, run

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


if __name__ == "__main__":
    unittest.main()
