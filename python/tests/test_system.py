"""The binding against an emulated system: the module table, register access in every width and
errors that carry the status name."""

import os
import socket
import tempfile
import unittest

import vextrel
from vextrel import Emulator, System, VextrelError, status_name

# The built-in system plus, behind router 02, one register interface of each width.
DESCRIPTION = """
system = { motherboards = 1; };
modules = (
  { address = "02";    type = "router"; ports = 4; },
  { address = "02-00"; type = "regif"; width = 8;  count = 16; },
  { address = "02-01"; type = "regif"; width = 16; count = 16; },
  { address = "02-02"; type = "regif"; width = 32; count = 16; },
  { address = "02-03"; type = "regif"; width = 64; count = 16; }
);
"""
WIDTHS = {8: "02-00", 16: "02-01", 32: "02-02", 64: "02-03"}


class SystemTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        description = os.path.join(cls.dir.name, "widths.cfg")
        with open(description, "w") as f:
            f.write(DESCRIPTION)
        cls.emu = Emulator(description=description, seconds=120).start()
        cls.system = System(cls.emu.config)

    @classmethod
    def tearDownClass(cls):
        cls.system.close()
        cls.emu.stop()
        cls.dir.cleanup()

    def test_module_table_lists_what_the_emulator_serves(self):
        table = {m.address: m for m in self.system.modules()}
        self.assertEqual(table["<root>"].type_name, "router")
        self.assertEqual((table["01-00"].type, table["01-00"].id), (1, 0x101))
        self.assertEqual(table["0f"].type_name, "lock")
        for width, address in WIDTHS.items():
            # Identify information of a register interface: count in bits 0-15, width above.
            self.assertEqual(table[address].info[0] & 0xFFFFFFFF, 16 | (width << 16), address)
        self.assertEqual(self.system.motherboard_count(), 1)

    def test_reads_and_writes_in_every_width(self):
        for width, address in WIDTHS.items():
            with self.subTest(width=width):
                regs = self.system.regif(address)
                top = (1 << width) - 1
                values = [top, 1, 0x5A & top, 0]
                regs.write_run(2, values, width=width)
                self.assertEqual(regs.read_run(2, 4, width=width), values)
                regs.write(7, -1, width=width, ack=False)  # two's complement, unacknowledged
                self.assertEqual(regs.read(7, width=width), top)
                # The registers beyond the count read as 0 and ignore writes.
                regs.write(16, 1, width=width)
                self.assertEqual(regs.read(16, width=width), 0)
                with self.assertRaises(ValueError):
                    regs.write(0, top + 1, width=width)

    def test_user_design_registers(self):
        regs = self.system.regif()  # 01-00
        self.assertEqual(regs.read(6), 0x18000)  # +1.5 in 16 fractional bits
        regs.write(0x14, 0xBEEF, width=32)
        self.assertEqual(regs.read(0x14), 0xBEEF)

    def test_library_errors_raise_with_the_status_name(self):
        regs = self.system.regif()
        with self.assertRaises(VextrelError) as caught:
            regs.read(0, width=12)
        self.assertEqual(caught.exception.name, "E_QUELT_WRONG_PARAMETER")
        self.assertEqual(caught.exception.call, "quelt_regif_read")
        self.assertIn("E_QUELT_WRONG_PARAMETER", str(caught.exception))
        with self.assertRaises(VextrelError) as caught:
            regs.read_run(0, 0)
        self.assertEqual(caught.exception.name, "E_QUELT_WRONG_PARAMETER")
        self.assertEqual(status_name(32768 + 30), "E_VEXTREL_PERMISSION_DENIED")

    def test_bad_arguments_are_refused_before_the_library(self):
        with self.assertRaises(LookupError):
            self.system.regif("03-00")
        with self.assertRaises(ValueError):
            self.system.regif("not-an-address")
        with self.assertRaises(ValueError):
            self.system.regif().read_run(0, 0x10000)


class OpenCloseTest(unittest.TestCase):
    @unittest.skipUnless("VEXTREL_VERSION" in os.environ, "CTest names the project version")
    def test_package_version_is_the_libraries(self):
        self.assertEqual(vextrel.__version__, os.environ["VEXTREL_VERSION"])

    def test_open_failure_names_the_status(self):
        # A bound socket that does not listen: the connect is refused while it is held.
        with socket.socket() as taken, tempfile.TemporaryDirectory() as d:
            taken.bind(("127.0.0.1", 0))
            config = os.path.join(d, "closed.cfg")
            with open(config, "w") as f:
                f.write('backend = "tcp";\nbackends = { tcp = { ipaddr = "127.0.0.1"; '
                        f'port = {taken.getsockname()[1]}; }}; }};\n')
            with self.assertRaises(VextrelError) as caught:
                System(config)
        error = caught.exception
        self.assertEqual(error.call, "vextrel_open")
        self.assertTrue(error.name.startswith("E_"), error.name)
        self.assertEqual(error.name, status_name(error.status))
        self.assertNotEqual(error.status, 0)

    def test_closed_system_refuses_use_and_closes_once(self):
        with Emulator(seconds=60) as emu:
            system = System(emu.config)
            regs = system.regif()
            system.close()
            system.close()
            with self.assertRaises(ValueError):
                regs.read(6)
            with self.assertRaises(ValueError):
                system.modules()


if __name__ == "__main__":
    unittest.main()
