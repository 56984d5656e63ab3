"""Named registers from Python against an emulated system: the sample map of examples/regmap
round-trips with the values the C suite (tests/vextrel_regmap) checks, and the map's refusals
raise VextrelError with the status name and leave the registers as they were."""

import sys
import unittest

from vextrel import Emulator, System, VextrelError
from vextrel.regmap import RegisterMap

from .support import REPO, run

MAP = REPO / "examples" / "regmap" / "design.regs"


class RegmapTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.emu = Emulator(seconds=120).start()
        cls.system = System(cls.emu.config)
        cls.regs = cls.system.regif("01-00", map=MAP)

    @classmethod
    def tearDownClass(cls):
        cls.regs.map.close()
        cls.system.close()
        cls.emu.stop()

    def test_field_writes_keep_the_other_bits_and_read_back(self):
        regs = self.regs
        regs.write(0x20, 0x12345670)  # by number: the design's 64-bit register
        regs["ctrl.enable"] = 1
        self.assertEqual(regs.read(0x20), 0x12345671)
        regs["ctrl.mode"] = 0xA
        self.assertEqual(regs.read(0x20), 0x123456A1)
        regs["ctrl.divider"] = 0xFFFF
        self.assertEqual(regs.read(0x20), 0xFFFF56A1)
        self.assertEqual([regs["ctrl.mode"], regs["ctrl.divider"], regs.read("ctrl.enable")],
                         [0xA, 0xFFFF, 1])
        self.assertEqual(regs.read("ctrl"), 0xFFFF56A1)
        regs.write(0x54, 0x3000)
        regs.write(0x44, 0)
        regs["uart1.line.config.baud"] = 0x3FF
        self.assertEqual((regs.read(0x54), regs.read(0x44)), (0x33FF, 0))
        self.assertEqual(regs["uart1.line.config.parity"], 3)

    def test_registers_cut_to_their_width(self):
        regs = self.regs
        regs.write(0x21, 0xFFFF0301)
        self.assertEqual((regs.read("status"), regs["status.errors"], regs["status.busy"]),
                         (0x0301, 3, 1))
        regs["counter"] = 0xFEDCBA9876543210
        self.assertEqual(regs.read(0x23), 0xFEDCBA9876543210)
        self.assertEqual(regs["counter"], 0xFEDCBA9876543210)
        regs["command"] = 0x5A
        self.assertEqual(regs.read(0x22), 0x5A)

    def test_refusals_raise_with_the_status_name_and_change_nothing(self):
        regs = self.regs
        for address, value in ((0x20, 0x12345670), (0x21, 0x0301), (0x22, 0x77)):
            regs.write(address, value)
        cases = [
            ("value wider than its field", lambda: regs.__setitem__("ctrl.mode", 0x10),
             "E_VEXTREL_WRONG_PARAMETER"),
            ("value wider than its register", lambda: regs.write("command", 0x100),
             "E_VEXTREL_WRONG_PARAMETER"),
            ("read-only register", lambda: regs.write("status", 0), "E_VEXTREL_PERMISSION_DENIED"),
            ("read-only field", lambda: regs.write("status.busy", 1),
             "E_VEXTREL_PERMISSION_DENIED"),
            ("write-only read", lambda: regs.read("command"), "E_VEXTREL_PERMISSION_DENIED"),
            ("unknown name", lambda: regs["ctrl.enabled"], "E_VEXTREL_WRONG_PARAMETER"),
        ]
        for what, call, name in cases:
            with self.subTest(what):
                with self.assertRaises(VextrelError) as caught:
                    call()
                self.assertEqual(caught.exception.name, name)
        with self.assertRaises(ValueError):
            regs["counter"] = -1
        self.assertEqual([regs.read(a) for a in (0x20, 0x21, 0x22)], [0x12345670, 0x0301, 0x77])

    def test_map_lists_what_the_c_suite_lists(self):
        with RegisterMap(MAP) as regmap:
            entries = regmap.entries()
            self.assertEqual(len(entries), 19)
            self.assertEqual([e.name for e in entries[:4]],
                             ["ctrl", "ctrl.divider", "ctrl.mode", "ctrl.enable"])
            baud = regmap.lookup("uart1.line.config.baud")
            self.assertEqual((baud.register, baud.address, baud.width, baud.access, baud.msb,
                              baud.lsb, baud.is_field, baud.description),
                             ("uart1.line.config", 0x54, 16, "rw", 11, 0, True,
                              "Baud-rate divider"))
            self.assertEqual(regmap.lookup("uart0.line.state").access, "ro")
        with self.assertRaises(VextrelError) as caught:
            RegisterMap(REPO / "examples" / "regmap" / "missing.regs")
        self.assertEqual(caught.exception.name, "E_VEXTREL_FILE_MISSING")


class ReadmeRegmapTest(unittest.TestCase):
    EXAMPLE = REPO / "examples" / "regmap" / "named_registers.py"

    def test_readme_holds_the_example_and_its_command_runs(self):
        readme = (REPO / "README.md").read_text()
        self.assertIn(self.EXAMPLE.read_text(), readme)
        self.assertIn("PYTHONPATH=python python3 examples/regmap/named_registers.py", readme)
        status, output = run([sys.executable, str(self.EXAMPLE)], with_package=True)
        self.assertEqual(status, 0, output)
        self.assertIn("0x51 5\n", output)
        self.assertIn("E_VEXTREL_WRONG_PARAMETER\n", output)
        self.assertIn("uart1.line.config    0x0054 0x0\n", output)


if __name__ == "__main__":
    unittest.main()
