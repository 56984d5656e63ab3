"""The emulator helper of the package, and the emulator program's options as its --help and its
README tell them."""

import os
import re
import socket
import sys
import tempfile
import unittest

from vextrel import Emulator, find_emulator

from .support import REPO, run


class EmulatorHelperTest(unittest.TestCase):
    def test_starts_listening_and_stops(self):
        emu = Emulator(seconds=60).start()
        config = emu.config
        try:
            with open(config) as f:
                self.assertIn(f"port = {emu.port};", f.read())
            with socket.create_connection(("127.0.0.1", emu.port), timeout=5):
                pass
            process = emu.process
        finally:
            self.assertEqual(emu.stop(), 0)  # SIGTERM ends it cleanly
        self.assertIsNotNone(process.poll())
        self.assertFalse(os.path.exists(config))
        self.assertIsNone(emu.stop())  # stopping twice is harmless

    def test_emulator_left_running_ends_with_the_script(self):
        script = "from vextrel import Emulator\nprint(Emulator().start().process.pid)\n"
        status, output = run([sys.executable, "-c", script], with_package=True)
        self.assertEqual(status, 0, output)
        pid = int(output.split()[-1])
        try:
            with open(f"/proc/{pid}/stat") as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
        except FileNotFoundError:
            state = "gone"
        self.assertIn(state, ("gone", "Z"))  # ended (a zombie until its new parent reaps it)

    def test_start_failure_carries_the_emulators_complaint(self):
        with tempfile.TemporaryDirectory() as d:
            description = os.path.join(d, "bad.cfg")
            with open(description, "w") as f:
                f.write("system = { motherbords = 2; };\n")
            for emu, complaint in ((Emulator("--no-such-knob"), "unknown option"),
                                   (Emulator(description=description), "unknown key 'motherbords'")):
                with self.subTest(complaint=complaint):
                    with self.assertRaisesRegex(RuntimeError, complaint):
                        emu.start()
                    self.assertIsNone(emu.process)
        missing = Emulator(executable="/nonexistent/vextrel_emu")
        with self.assertRaises(FileNotFoundError):
            missing.start()
        self.assertIsNone(missing.config)


def help_options():
    status, text = run([find_emulator(), "--help"])
    assert status == 0, text
    return text, sorted(set(re.findall(r"(--[a-z-]+)", text)) - {"--help"})


class EmulatorProgramTest(unittest.TestCase):
    def test_every_option_of_the_help_is_accepted(self):
        text, options = help_options()
        with tempfile.TemporaryDirectory() as d:
            description = os.path.join(d, "system.cfg")
            with open(description, "w") as f:
                f.write("system = { motherboards = 2; };\n")
            with_module = os.path.join(d, "module.cfg")
            with open(with_module, "w") as f:
                f.write('system = { fpga_modules = ( { motherboard = 1; site = "ta1"; '
                        'product = "FM-A1"; } ); };\n')
            configuration = os.path.join(d, "host.cfg")
            with open(configuration, "w") as f:
                f.write('system_configuration = { motherboard_1 = { type = "SLT4-R1"; }; };\n')
            values = {"--system": configuration,
                      "--link": "tcp", "--bind": "127.0.0.1", "--host": "127.0.0.1",
                      "--port": "0", "--variant": "slt1", "--description": description,
                      "--record": os.path.join(d, "record.jsonl"),
                      "--socket": os.path.join(d, "pcie"), "--infofile": os.path.join(d, "info"),
                      "--error-after": "1:01-00:text", "--motherboards": "2", "--seconds": "0",
                      "--power-fail": "1:ta1:0x43:1"}
            needs = {"--power-fail": ["--description", with_module]}  # a module to fail
            flags = {"--misaligned", "--user-design-never-fills", "--status-motion"}
            for option in options:
                with self.subTest(option=option):
                    args = [option] if option in flags else [option, values.get(option, "1")]
                    args += needs.get(option, [])
                    status, output = run([find_emulator(), *args, "--seconds", "0"])
                    self.assertEqual(status, 0, output)
                    self.assertIn("PORT ", output)

    def test_readme_documents_the_options_of_the_help(self):
        _, options = help_options()
        readme = (REPO / "emu" / "README.md").read_text()
        documented = sorted(set(re.findall(r"`(--[a-z-]+)", readme)))
        self.assertEqual(documented, options)


if __name__ == "__main__":
    unittest.main()
