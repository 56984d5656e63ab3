"""The capture plot: python3 -m vextrel.plot renders a PNG; TDIFF captures get a histogram of the
signed differences."""

import os
import struct
import sys
import tempfile
import unittest

from vextrel import write_dump
from vextrel.plot import render

from .support import run


def png_size(path):
    """(width, height) from the PNG signature and IHDR chunk; AssertionError when not a PNG."""
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n" and head[12:16] == b"IHDR", head
    return struct.unpack(">II", head[16:24])


def plot(*args):
    return run([sys.executable, "-m", "vextrel.plot", *args], with_package=True)


class PlotTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.dump = os.path.join(self.dir.name, "dump.txt")
        # Time differences around 0 as the tool writes them: low 32 bits, negatives wrapped.
        write_dump([(d & 0xFFFFFFFF) for d in (list(range(-50, 50)) * 20)], self.dump)

    def tearDown(self):
        self.dir.cleanup()

    def test_command_writes_a_png_of_the_capture(self):
        for args, size in ((["--tdiff"], (1200, 450)), ([], (900, 450))):
            with self.subTest(args=args):
                out = os.path.join(self.dir.name, "capture.png")
                status, output = plot(self.dump, "-o", out, *args)
                self.assertEqual(status, 0, output)
                self.assertIn("2000 samples", output)
                self.assertEqual(png_size(out), size)
                self.assertGreater(os.path.getsize(out), 10000)  # lines and text, not a blank
                os.remove(out)

    def test_tdiff_histogram_counts_every_signed_difference(self):
        samples = [0xFFFFFFFF, 0xFFFFFFFE, 1, 1, 3]  # -1, -2, 1, 1, 3
        figure = render(samples, tdiff=True)
        over_time, histogram = figure.axes
        self.assertEqual(list(over_time.lines[0].get_ydata()), [-1, -2, 1, 1, 3])
        bars = histogram.patches
        self.assertEqual(sum(bar.get_height() for bar in bars), len(samples))
        self.assertAlmostEqual(min(bar.get_x() for bar in bars), -2)
        self.assertEqual(len(render(samples).axes), 1)  # no histogram for other captures

    def test_unreadable_dump_is_an_error_naming_the_line(self):
        with open(self.dump, "a") as f:
            f.write("zz\n")
        status, output = plot(self.dump, "-o", os.path.join(self.dir.name, "x.png"))
        self.assertEqual(status, 1)
        self.assertIn("dump.txt:2001: not a sample", output)
        self.assertFalse(os.path.exists(os.path.join(self.dir.name, "x.png")))


if __name__ == "__main__":
    unittest.main()
