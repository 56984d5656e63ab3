"""The package through a hub that shares the system's link: a system opened by a configuration
that names the hub's socket works as on a link of its own, beside other programs of the hub, and
so does the example script of examples/use."""

import contextlib
import io
import os
import pathlib
import runpy
import subprocess
import tempfile
import time
import unittest
from unittest import mock

import vextrel
from vextrel import Emulator, System, capture, read_dump

from .support import REPO, TOOL, program, run

HUB = program("VEXTREL_HUB", "hub/vextrel_hub")
# The built-in system, its user design's register 6 holding +2.625.
DESCRIPTION = "system = { user = { reg6 = 0x2A000L; }; };\n"


class _HubInPlaceOfEmulator:
    """Stands in for Emulator in an unchanged script: its `config` names the hub."""

    def __init__(self, config):
        self.config = config

    def __call__(self, *args, **kwargs):
        return self

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        return False


@unittest.skipUnless(os.path.isfile(HUB), "vextrel_hub is not built")
class HubTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory(prefix="vextrel_hub_")
        d = pathlib.Path(cls.dir.name)
        (d / "desc.cfg").write_text(DESCRIPTION)
        cls.emu = Emulator(description=d / "desc.cfg", seconds=120).start()
        socket = d / "hub.sock"
        (d / "hub.cfg").write_text(
            f'backend = "tcp";\nbackends = {{ tcp = {{ ipaddr = "127.0.0.1"; '
            f'port = {cls.emu.port}; }}; }};\nhub = {{ socket = "{socket}"; }};\n')
        cls.config = str(d / "client.cfg")
        pathlib.Path(cls.config).write_text(
            f'backend = "hub";\nbackends = {{ hub = {{ socket = "{socket}"; }}; }};\n')
        cls.log_path = d / "hub.log"
        with open(cls.log_path, "w") as log:
            cls.hub = subprocess.Popen([HUB, str(d / "hub.cfg")], stdout=subprocess.DEVNULL,
                                       stderr=log)
        deadline = time.monotonic() + 10
        while f"serving on {socket}" not in cls.log() and time.monotonic() < deadline:
            if cls.hub.poll() is not None:
                break
            time.sleep(0.02)
        if f"serving on {socket}" not in cls.log():
            cls.tearDownClass()
            raise AssertionError("the hub did not start:\n" + cls.log())

    @classmethod
    def log(cls):
        return cls.log_path.read_text()

    @classmethod
    def tearDownClass(cls):
        if cls.hub.poll() is None:
            cls.hub.terminate()
            try:
                cls.hub.wait(timeout=10)
            except subprocess.TimeoutExpired:
                cls.hub.kill()
                cls.hub.wait()
        cls.emu.stop()
        cls.dir.cleanup()

    def test_registers_and_a_capture_beside_another_program(self):
        with System(self.config) as system:
            table = {m.address: m.type_name for m in system.modules()}
            self.assertEqual((table["<root>"], table["0f"]), ("router", "lock"))
            regs = system.regif("01-00")
            regs.write(0x14, 0xBEEF, width=32)
            self.assertEqual(regs.read(0x14), 0xBEEF)
            self.assertEqual(regs.read(6), 0x2A000)
            # The register tool captures through the same hub while this system stays open.
            status, output = run([TOOL, self.config, "CAPTURE", "TDIFF", "LONG"],
                                 cwd=self.dir.name, timeout=60)
            self.assertEqual(status, 0, output + self.log())
            expected = read_dump(os.path.join(self.dir.name, "dump.txt"))
            samples = capture(system, "TDIFF")
        self.assertEqual(len(samples), 32767)
        self.assertEqual(samples, expected)
        self.assertEqual(self.hub.poll(), None, self.log())

    def test_the_example_script_runs_unchanged(self):
        # The script starts an emulator of its own; here the hub's system takes its place.
        script = REPO / "examples" / "use" / "read_register.py"
        out = io.StringIO()
        with mock.patch.object(vextrel, "Emulator", _HubInPlaceOfEmulator(self.config)), \
                contextlib.redirect_stdout(out):
            runpy.run_path(str(script), run_name="__main__")
        lines = out.getvalue().splitlines()
        self.assertEqual(lines[-1], "0xbeef 0x2a000 32767", out.getvalue())
        self.assertIn("('<root>', 'router')", lines[0])


if __name__ == "__main__":
    unittest.main()
