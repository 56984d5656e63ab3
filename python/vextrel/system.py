"""An open system and the register interfaces in it.

One thread at a time per System (the libraries serialise nothing for a handle); the System owns
the handle and closes it on close() or at the end of a `with` block."""

import ctypes
from dataclasses import dataclass

from . import _lib, address, bringup, clocks, load, rails
from .errors import check

# Module types of identify answers (quelt/identify.h).
MODULE_TYPES = {
    0: "router",
    1: "regif",
    3: "selectmapif",
    4: "mbox",
    5: "devzero",
    6: "axi_master",
    7: "upstreamif",
    9: "ahb_master",
    10: "jtag",
    11: "lock",
    12: "fpga_conf_if",
    16: "encryption",
}

ANSWER_TIMEOUT_MS = 10000  # QUELT_MODULE_ANSWER_TIMEOUT_MS


@dataclass(frozen=True)
class ModuleInfo:
    """One row of the module table."""

    address: str
    type: int
    type_name: str
    id: int
    info: tuple


class System:
    """A system opened from a configuration file (vextrel_open)."""

    def __init__(self, config_file):
        self._handle = _lib.HandlePtr()
        check("vextrel_open", _lib.lib.vextrel_open(ctypes.byref(self._handle),
                                                    str(config_file).encode()))

    def close(self):
        """Closes the system (vextrel_close); a second close does nothing."""
        if self._handle:
            check("vextrel_close", _lib.lib.vextrel_close(ctypes.byref(self._handle)))
            self._handle = _lib.HandlePtr()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    @property
    def domain(self):
        if not self._handle:
            raise ValueError("the system is closed")
        return self._handle.contents.domain

    def motherboard_count(self):
        count = ctypes.c_int32()
        check("vextrel_get_motherboard_count",
              _lib.lib.vextrel_get_motherboard_count(self._handle, ctypes.byref(count)))
        return count.value

    def status(self):
        """The health of the system now: the decoded status reports of every motherboard and
        FPGA module as plain data (see vextrel.status)."""
        from .status import read_status
        return read_status(self._handle)

    def rescan(self):
        """Identifies the module tree again (quelt_identify_scan)."""
        check("quelt_identify_scan", _lib.lib.quelt_identify_scan(self.domain))

    def modules(self):
        """The module table: every module the latest scan found, in scan order."""
        domain = self.domain
        rows = []
        for i in range(_lib.lib.quelt_identify_count(domain)):
            m = _lib.lib.quelt_identify_get(domain, i).contents
            if not m.valid:
                continue
            rows.append(ModuleInfo(address.to_text(m.address), m.type,
                                   MODULE_TYPES.get(m.type, f"type {m.type}"), m.id,
                                   tuple(m.info[k] for k in range(m.info_len))))
        return rows

    def module(self, where):
        """The module handle at an address ("01-00"); LookupError when none is there."""
        found = _lib.ModulePtr()
        check("quelt_identify_by_address",
              _lib.lib.quelt_identify_by_address(self.domain, address.to_record(where),
                                                 ctypes.byref(found)))
        if not found:
            raise LookupError(f"no module at {where}")
        return found

    def up(self, progress=None, step=0, dry_run=False, **options):
        """Brings the system up: bringup.up (progress callback, step, dry run, options)."""
        bringup.up(self._live_handle(), progress, step, dry_run, **options)

    def down(self):
        """Powers the system down (vextrel_down)."""
        bringup.down(self._live_handle())

    def check(self):
        """Checks the configuration file against the hardware; powers nothing."""
        bringup.check_config(self._live_handle())

    def clocks(self):
        """The measured frequency of every clock of every motherboard (clocks.ClockReading)."""
        return clocks.measure_all(self._live_handle(), self.motherboard_count())

    def rails(self, site="TA1", motherboard=1):
        """PMBus readings of the rails of the module in `site`, by name (rails.Rail)."""
        return rails.read(self._live_handle(), site, motherboard)

    def load(self, where, bitstream, progress=None, interface="avst"):
        """Loads one FPGA: load.load (site or module address, file, progress callback)."""
        load.load(self._live_handle(), where, bitstream, progress, interface)

    def _live_handle(self):
        if not self._handle:
            raise ValueError("the system is closed")
        return self._handle

    def regif(self, where="01-00", map=None):
        """The register interface at an address (default: the user design at 01-00). With
        `map` (an address-map file or a regmap.RegisterMap) its registers and fields are also
        reached by name: a regmap.NamedRegif."""
        if map is None:
            return Regif(self, self.module(where))
        from .regmap import NamedRegif  # the map module builds on Regif below
        return NamedRegif(self, self.module(where), map)


class Regif:
    """A register interface: runs of 8, 16, 32 or 64-bit registers (quelt_regif_read/write)."""

    def __init__(self, system, module):
        self._system = system
        self._module = module

    def _live(self):
        self._system.domain  # raises once the system is closed
        return self._module

    def read_run(self, reg, count, width=64, timeout_ms=ANSWER_TIMEOUT_MS):
        """`count` registers from `reg` on, as a list of unsigned ints."""
        _check_u16(reg=reg, count=count)
        buffer = ctypes.create_string_buffer(max(count, 1) * 8)
        check("quelt_regif_read",
              _lib.lib.quelt_regif_read(self._live(), reg, count, buffer, width, timeout_ms))
        size = width // 8
        raw = buffer.raw
        return [int.from_bytes(raw[i * size:(i + 1) * size], "little") for i in range(count)]

    def read(self, reg, width=64, timeout_ms=ANSWER_TIMEOUT_MS):
        """One register as an unsigned int."""
        return self.read_run(reg, 1, width, timeout_ms)[0]

    def write_run(self, reg, values, width=64, ack=True, timeout_ms=ANSWER_TIMEOUT_MS):
        """Writes registers from `reg` on; with `ack` waits for the module's acknowledgement.
        Negative values are taken as two's complement; values that do not fit the width are a
        ValueError."""
        values = list(values)
        _check_u16(reg=reg, count=len(values))
        buffer = ctypes.create_string_buffer(max(len(values), 1) * 8)
        if width in (8, 16, 32, 64):  # other widths: the library refuses them
            size = width // 8
            for i, v in enumerate(values):
                if not -(1 << (width - 1)) <= v < (1 << width):
                    raise ValueError(f"{v} does not fit {width} bits")
                buffer[i * size:(i + 1) * size] = (v & ((1 << width) - 1)).to_bytes(size, "little")
        check("quelt_regif_write",
              _lib.lib.quelt_regif_write(self._live(), reg, len(values), buffer, width, ack,
                                         timeout_ms))

    def write(self, reg, value, width=64, ack=True, timeout_ms=ANSWER_TIMEOUT_MS):
        """One register."""
        self.write_run(reg, [value], width, ack, timeout_ms)


def _check_u16(**numbers):
    # The C interface takes 16-bit register numbers and counts; ctypes would cut larger ones.
    for name, n in numbers.items():
        if not 0 <= n <= 0xFFFF:
            raise ValueError(f"{name} {n} is outside 0..0xFFFF")
