"""The daily loop from Python against emulated systems: bring-up with its steps, power-down,
check, measured clocks, PMBus rails by name and one FPGA loaded, with their refusals."""

import os
import pathlib
import shutil
import tempfile
import unittest

from vextrel import Emulator, System, VextrelError, configfile
from vextrel.bringup import step_count

from .support import REPO

EXAMPLES = REPO / "examples" / "up"


class ExampleSystem(unittest.TestCase):
    """An example of examples/up copied into a directory of its own, served by an emulator
    from its configuration file, the working directory there (the files name their bitstreams
    relative to it)."""

    EXAMPLE = "general_selectmap"

    def setUp(self):
        self._dir = tempfile.TemporaryDirectory(prefix="vextrel_daily_")
        self.addCleanup(self._dir.cleanup)
        work = pathlib.Path(self._dir.name)
        shutil.copytree(EXAMPLES / self.EXAMPLE, work, dirs_exist_ok=True)
        self.addCleanup(os.chdir, os.getcwd())
        os.chdir(work)
        self.emu = Emulator(system="system.cfg", seconds=120).start()
        self.addCleanup(self.emu.stop)


class BringUpTest(ExampleSystem):
    def test_up_reports_its_steps_in_order_then_down_and_check(self):
        steps = []
        with System(self.emu.config) as system:
            system.check()
            system.up(progress=lambda done, total, step: steps.append((done, total, step)))
            system.down()
        total = step_count()
        names = [step for _, _, step in steps]
        self.assertIn("FPGA configuration", names)
        self.assertIn("FPGA module power", names)
        numbers = [done for done, _, _ in steps]
        self.assertEqual(numbers, sorted(set(numbers)), "each step once, in order")
        self.assertTrue(all(t == total for _, t, _ in steps))
        self.assertEqual(steps[-1], (total, total, None))

    def test_dry_run_switches_nothing_on(self):
        steps = []
        with System(self.emu.config) as system:
            before = system.rails("TA1")
            system.up(progress=lambda done, total, step: steps.append(step), dry_run=True)
            self.assertEqual(system.rails("TA1"), before)
            self.assertFalse(any(rail.good or rail.volts for rail in before.values()), before)
        names = set(steps)
        self.assertIn("configuration file check", names)
        self.assertFalse(names & {"motherboard supplies", "FPGA module power",
                                  "FPGA configuration"}, steps)

    def test_failing_step_raises_its_status_and_a_raising_callback_is_raised(self):
        text = pathlib.Path(self.emu.config).read_text().replace("FM-A1", "FM-A2")
        pathlib.Path("mismatch.cfg").write_text(text)
        steps = []
        with System("mismatch.cfg") as system:
            with self.assertRaises(VextrelError) as caught:
                system.up(progress=lambda done, total, step: steps.append(step))
            self.assertEqual(caught.exception.name, "E_VEXTREL_SYSTEM_DOES_NOT_MATCH_CONFIG")
            self.assertNotIn("motherboard supplies", steps)
            self.assertNotIn(None, steps)  # no end of a bring-up that failed
        with System(self.emu.config) as system:
            def broken(done, total, step):
                raise KeyError("the bar broke")
            with self.assertRaises(KeyError):
                system.up(progress=broken, step=1)
            system.check()  # the system stays usable
            with self.assertRaises(ValueError):
                system.up(step=3)


class RailsAndLoadTest(ExampleSystem):
    def test_rails_by_name_and_one_fpga_loaded_with_progress(self):
        fractions = []
        with System(self.emu.config) as system:
            system.up()
            rails = system.rails("TA1")
            for name, rail in rails.items():
                self.assertEqual(name, rail.name)
                self.assertTrue(rail.good, rail)
            # v_io_ta1 = "P1V8" in the example's configuration
            self.assertAlmostEqual(rails["PVIO_TA1"].volts, 1.8, delta=0.018)
            self.assertIn("Core Voltage", rails)
            system.load("TA1", "design.bit",
                        progress=lambda fraction, done: fractions.append((fraction, done)))
            system.load("1:ta1", "design.bit")  # no progress callback: a null one goes down
        self.assertEqual(fractions[-1], (1.0, True))
        self.assertEqual([f for f, _ in fractions], sorted(f for f, _ in fractions))

    def test_refusals(self):
        with System(self.emu.config) as system:
            cases = [("TB9", "design.bit", "E_VEXTREL_UNKNOWN_FPGA_SITE"),
                     ("2:TA1", "design.bit", "E_VEXTREL_UNKNOWN_FPGA_SITE"),
                     ("01-00", "design.bit", "E_VEXTREL_UNKNOWN_FPGA_SITE"),
                     ("TA1", "absent.bit", "E_VEXTREL_FILE_MISSING")]
            for where, path, name in cases:
                with self.subTest(where=where, path=path):
                    with self.assertRaises(VextrelError) as caught:
                        system.load(where, path, progress=lambda *a: self.fail("sent"))
                    self.assertEqual(caught.exception.name, name)
            with self.assertRaises(ValueError):
                system.load("TA1", "design.bit", interface="jtag")
            with self.assertRaises(ValueError):
                system.rails("TB9")
            with self.assertRaises(VextrelError):  # no module in TC1
                system.rails("TC1")


class ClocksTest(unittest.TestCase):
    def test_every_clock_of_every_board_and_a_stopped_one(self):
        with tempfile.TemporaryDirectory() as d:
            description = pathlib.Path(d) / "emulator.cfg"
            description.write_text("system = { motherboards = 2; "
                                   "clock_mhz = [100.0, 75.0, 0.0, 33.333]; };\n")
            with Emulator(description=description, seconds=60) as emu, \
                    System(emu.config) as system:
                readings = {(c.motherboard, c.clock): c.hz for c in system.clocks()}
        self.assertEqual(sorted(readings), [(mb, c) for mb in (1, 2) for c in range(8)])
        for mb in (1, 2):
            self.assertAlmostEqual(readings[(mb, 0)], 100e6, delta=1e6)
            self.assertAlmostEqual(readings[(mb, 1)], 75e6, delta=0.75e6)
            self.assertEqual(readings[(mb, 2)], 0)
            self.assertAlmostEqual(readings[(mb, 3)], 33.333e6, delta=0.34e6)


class ConfigFileTest(unittest.TestCase):
    """The copy of a configuration file that reaches an emulator: only its backend settings
    change, whatever they held."""

    REST = 'system_configuration = { motherboard_1 = { type = "SLT4-R1"; }; };\n'
    REACH = 'backend = "tcp";\nbackends = { tcp = { ipaddr = "127.0.0.1"; port = 4711; }; };\n'

    def test_backend_settings_replaced_and_the_rest_kept(self):
        cases = {
            "none": "",
            "tcp": 'backend = "tcp";\nbackends = { tcp = { ipaddr = "10.0.0.1"; port = 1; }; };\n',
            "braces in strings and comments": (
                'backend = "pcie";\nbackends = {\n  pcie = { device = "/dev/x{1}"; };  # } {\n'
                '  /* { */ tcp = { ipaddr = "h}"; port = 2; }; // }\n};\n'),
        }
        for name, backend in cases.items():
            with self.subTest(name):
                text = configfile.reaching(backend + self.REST, 4711)
                self.assertEqual(text, self.REACH + self.REST)

    def test_unclosed_backends_group_is_refused(self):
        with self.assertRaises(ValueError):
            configfile.reaching("backends = { tcp = { port = 1; };\n" + self.REST, 4711)


if __name__ == "__main__":
    unittest.main()
