"""System.status() against the emulator, the health plot of a status log, and the README's
health commands."""

import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import unittest

from vextrel import Emulator, System, VextrelError
from vextrel.plot import render_status, status_series

from .support import REPO, TOOL, run
from .test_plot import png_size

BUILD = os.path.dirname(os.path.dirname(TOOL))
EXAMPLE = REPO / "examples" / "up" / "slt4r3_intel"
QUANTITY_KEYS = {"name", "kind", "value", "unit", "min", "max"}
FLAG_KEYS = {"name", "set", "fault"}


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def quantity(board, name, kind):
    return next(q for q in board["quantities"] if q["name"] == name and q["kind"] == kind)


class StatusTest(unittest.TestCase):
    def test_status_of_an_slt4_r3_board_has_the_schema_and_its_values(self):
        with Emulator("--system", str(EXAMPLE / "system.cfg")) as emu, \
                System(emu.config) as system:
            status = system.status()
        self.assertTrue(status["ok"], status["problems"])
        self.assertEqual(status["problems"], [])
        self.assertIsInstance(status["time"], float)
        (board,) = status["motherboards"]
        self.assertEqual((board["index"], board["type"]), (0, "SLT4-R3"))
        # Emulated at rest: sensors at 35 and 30 degrees, converters at mid-scale (0.0 A).
        self.assertEqual(quantity(board, "FPGA temperature", "temperature")["value"], 35)
        clock = quantity(board, "clock network temperature", "temperature")
        self.assertEqual((clock["value"], clock["unit"], clock["max"]), (30, "°C", 85))
        currents = [q for q in board["quantities"] if q["kind"] == "current"]
        self.assertEqual(len(currents), 8)
        self.assertTrue(all(q["value"] == 0 and q["unit"] == "A" for q in currents))
        (module,) = status["modules"]
        self.assertEqual((module["site"], module["motherboard"], module["connector"],
                          module["family"], module["powered"]), ("FA1", 0, 0, "zeta", False))
        for b in status["motherboards"] + status["modules"]:
            for q in b["quantities"]:
                self.assertEqual(set(q), QUANTITY_KEYS)
            for f in b["flags"]:
                self.assertEqual(set(f), FLAG_KEYS)

    def test_closed_system_is_an_error_with_the_status_name(self):
        with Emulator() as emu:
            system = System(emu.config)
            system.close()
            with self.assertRaises(VextrelError) as caught:
                system.status()
        self.assertEqual(caught.exception.name, "E_VEXTREL_MISSING_HANDLE")


def sample(time, fpga, volts=None):
    """A status sample as the log holds it."""
    board = {"index": 0, "type": "SLT4-R3", "quantities": [
        {"name": "FPGA temperature", "kind": "temperature", "value": fpga, "unit": "°C",
         "min": None, "max": 85},
        {"name": "current 0x21/2", "kind": "current", "value": 1.0, "unit": "A", "min": -30,
         "max": 30}], "flags": []}
    module = {"site": "FA1", "motherboard": 0, "connector": 0, "family": "zeta",
              "powered": volts is not None, "flags": [],
              "quantities": [] if volts is None else [
                  {"name": "PVIO_TA1", "kind": "voltage", "value": volts, "unit": "V",
                   "min": None, "max": None}]}
    return {"time": time, "ok": True, "problems": [], "motherboards": [board],
            "modules": [module]}


class HealthPlotTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.log = os.path.join(self.dir.name, "status.jsonl")

    def tearDown(self):
        self.dir.cleanup()

    def test_one_panel_per_voltage_and_temperature_with_limits(self):
        samples = [sample(100.0, 35), sample(101.5, 36, 1.8), sample(103.0, 34, 1.79)]
        series = status_series(samples)
        self.assertEqual(set(series), {("motherboard 0", "FPGA temperature", "°C"),
                                       ("FA1 on motherboard 0", "PVIO_TA1", "V")})
        times, values, low, high = series[("motherboard 0", "FPGA temperature", "°C")]
        self.assertEqual((times, values, low, high), ([0.0, 1.5, 3.0], [35, 36, 34], None, 85))
        figure = render_status(samples)
        panels = [a for a in figure.axes if a.get_visible()]
        self.assertEqual(len(panels), 2)  # currents are not plotted
        temperature = next(a for a in panels if "FPGA temperature" in a.get_title())
        data, limit = temperature.lines
        self.assertEqual(list(data.get_ydata()), [35, 36, 34])
        self.assertEqual(list(limit.get_ydata()), [85, 85])

    def test_command_writes_a_png_and_refuses_a_bad_log(self):
        with open(self.log, "w") as f:
            for s in (sample(1.0, 35, 1.8), sample(2.0, 36, 1.8)):
                f.write(json.dumps(s) + "\n")
        out = os.path.join(self.dir.name, "health.png")
        status, output = run([sys.executable, "-m", "vextrel.plot", "--status", self.log,
                              "-o", out], with_package=True)
        self.assertEqual(status, 0, output)
        self.assertIn("2 samples, 2 quantities", output)
        self.assertEqual(png_size(out), (1200, 260))
        with open(self.log, "a") as f:
            f.write("{not json\n")
        status, output = run([sys.executable, "-m", "vextrel.plot", "--status", self.log,
                              "-o", out], with_package=True)
        self.assertEqual(status, 1, output)
        self.assertIn("status.jsonl:3: not a status sample", output)
        status, output = run([sys.executable, "-m", "vextrel.plot", "-o", out],
                             with_package=True)
        self.assertEqual(status, 2, output)


class ReadmeHealthTest(unittest.TestCase):
    def test_readme_commands_run(self):
        readme = (REPO / "README.md").read_text()
        block = re.search(r"## Check a system's health\n.*?```sh\n(.*?)```", readme, re.S).group(1)
        with tempfile.TemporaryDirectory() as work:
            # The example's port may be taken on a shared machine: a copy on a free one.
            config = os.path.join(work, "system.cfg")
            text = (EXAMPLE / "system.cfg").read_text()
            port = free_port()
            with open(config, "w") as f:
                f.write(text.replace("port = 53533;", f"port = {port};"))
            for name in ("design.rbf", "fw"):
                source = EXAMPLE / name
                (shutil.copytree if source.is_dir() else shutil.copy)(source,
                                                                     os.path.join(work, name))
            script = block.replace("examples/up/slt4r3_intel/system.cfg", config)
            script = script.replace("build/", BUILD + "/").replace("$PWD/" + BUILD, BUILD)
            script = script.replace("PYTHONPATH=python python3",
                                    f"PYTHONPATH={REPO / 'python'} {sys.executable}")
            # Its own session, so the emulator it starts goes with it whatever fails.
            shell = subprocess.Popen(["bash", "-e", "-c", script], cwd=work, text=True,
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                     start_new_session=True)
            try:
                output, _ = shell.communicate(timeout=60)
            finally:
                try:
                    os.killpg(shell.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
                shell.wait()
            done = subprocess.CompletedProcess(shell.args, shell.returncode, output)
            self.assertEqual(done.returncode, 0, done.stdout)
            self.assertIn("status: ok", done.stdout)
            self.assertIn('"motherboards": [{"index": 0, "type": "SLT4-R3"', done.stdout)
            with open(os.path.join(work, "status.jsonl")) as f:
                self.assertGreaterEqual(len(f.readlines()), 3)
            self.assertEqual(png_size(os.path.join(work, "health.png"))[0], 1200)


if __name__ == "__main__":
    unittest.main()
