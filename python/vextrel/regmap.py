"""Named registers: an address map (vextrel/regmap.h) and a register interface used through it.

The map file is read by the C library, so Python and C agree on every name, range and refusal
(docs/regmap.md describes the file). A map never changes once open; a NamedRegif is used by one
thread at a time, like the Regif it extends."""

import ctypes
import weakref
from dataclasses import dataclass

from . import _lib
from .errors import check
from .system import Regif

ACCESS = {0: "rw", 1: "ro", 2: "wo"}


@dataclass(frozen=True)
class Entry:
    """A register or a field of a map; `msb`/`lsb` span the whole register for a register."""

    name: str
    register: str
    description: str
    address: int
    width: int
    access: str
    msb: int
    lsb: int
    is_field: bool


def _entry(e):
    return Entry(e.name.decode(), e.reg_name.decode(), e.description.decode(), e.address,
                 e.width, ACCESS[e.access], e.msb, e.lsb, bool(e.is_field))


def _close(handle):
    if handle:
        _lib.lib.vextrel_regmap_close(ctypes.byref(handle))


class RegisterMap:
    """An address-map file (vextrel_regmap_open); closed by close(), at the end of a `with`
    block, or once nothing refers to it."""

    def __init__(self, path):
        self._handle = ctypes.c_void_p()
        check("vextrel_regmap_open",
              _lib.lib.vextrel_regmap_open(str(path).encode(), ctypes.byref(self._handle)))
        self._finalizer = weakref.finalize(self, _close, self._handle)

    def close(self):
        self._finalizer()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    @property
    def handle(self):
        if not self._handle:
            raise ValueError("the register map is closed")
        return self._handle

    def lookup(self, name):
        """The register or field `name`; VextrelError E_VEXTREL_WRONG_PARAMETER when unknown."""
        e = _lib.RegmapEntry()
        check("vextrel_regmap_lookup",
              _lib.lib.vextrel_regmap_lookup(self.handle, name.encode(), ctypes.byref(e)))
        return _entry(e)

    def entries(self):
        """Every register in address order, each followed by its fields from the top bit down."""
        e = _lib.RegmapEntry()
        out = []
        for i in range(_lib.lib.vextrel_regmap_entry_count(self.handle)):
            check("vextrel_regmap_entry_at",
                  _lib.lib.vextrel_regmap_entry_at(self.handle, i, ctypes.byref(e)))
            out.append(_entry(e))
        return out


class NamedRegif(Regif):
    """A register interface with a map: registers and fields by name (`regs["ctrl.enable"] = 1`,
    `regs.read("status")`), numbers as with Regif. The map's refusals (unknown name, value wider
    than its field, read-only, write-only) raise VextrelError before anything is sent."""

    def __init__(self, system, module, regmap):
        super().__init__(system, module)
        self.map = regmap if isinstance(regmap, RegisterMap) else RegisterMap(regmap)

    def read(self, reg, *args, **kwargs):
        if not isinstance(reg, str):
            return super().read(reg, *args, **kwargs)
        value = ctypes.c_uint64()
        check("vextrel_regmap_read",
              _lib.lib.vextrel_regmap_read(self.map.handle, self._live(), reg.encode(),
                                           ctypes.byref(value)))
        return value.value

    def write(self, reg, value, *args, **kwargs):
        if not isinstance(reg, str):
            return super().write(reg, value, *args, **kwargs)
        if not 0 <= value < (1 << 64):  # ctypes would wrap it into range
            raise ValueError(f"{value} is not an unsigned 64-bit value")
        check("vextrel_regmap_write",
              _lib.lib.vextrel_regmap_write(self.map.handle, self._live(), reg.encode(), value))
        return None

    __getitem__ = read
    __setitem__ = write
