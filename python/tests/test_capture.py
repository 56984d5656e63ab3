"""The capture function returns what the register tool writes to dump.txt, and the dump format
reads back."""

import os
import tempfile
import unittest

from vextrel import Emulator, System, capture, read_dump, write_dump

from .support import TOOL, run


class CaptureTest(unittest.TestCase):
    def test_capture_matches_the_tools_dump(self):
        with Emulator(seconds=120) as emu, tempfile.TemporaryDirectory() as d:
            for source in ("TDIFF", "PB"):
                with self.subTest(source=source):
                    status, output = run([TOOL, emu.config, "CAPTURE", source, "LONG"], cwd=d)
                    self.assertEqual(status, 0, output)
                    expected = read_dump(os.path.join(d, "dump.txt"))
                    with System(emu.config) as system:
                        blocks = []
                        samples = capture(system, source,
                                          progress=lambda done, total: blocks.append(done))
                    self.assertEqual(len(samples), 32767)
                    self.assertEqual(samples, expected)
                    self.assertEqual(blocks, list(range(1, 257)))
                    if source == "TDIFF":
                        self.assertTrue(all(s <= 0xFFFFFFFF for s in samples))
                    self.assertGreater(len(set(samples)), 2, "a signal, not a constant")

    def test_unknown_source_is_refused_before_any_register_is_written(self):
        with Emulator(seconds=60) as emu, System(emu.config) as system:
            regs = system.regif()
            regs.write(12, 0x77, width=32)
            with self.assertRaises(ValueError):
                capture(system, "tdiff")  # words are case-sensitive
            self.assertEqual(regs.read(12), 0x77)


class DumpFormatTest(unittest.TestCase):
    def test_round_trip_and_the_tools_line_format(self):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "dump.txt")
            write_dump([0, 0xA5, 0xFFFFFFFFFFFFFFFF], path)
            with open(path) as f:
                self.assertEqual(f.read(), "0000000000000000\n00000000000000a5\nffffffffffffffff\n")
            self.assertEqual(read_dump(path), [0, 0xA5, 0xFFFFFFFFFFFFFFFF])

    def test_a_bad_line_is_named(self):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "dump.txt")
            with open(path, "w") as f:
                f.write("00000000000000a5\nnot a sample\n")
            with self.assertRaisesRegex(ValueError, r"dump.txt:2: not a sample"):
                read_dump(path)


if __name__ == "__main__":
    unittest.main()
