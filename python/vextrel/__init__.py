"""Python binding of the vextrel host software over the libraries' C interface (ctypes, standard
library only).

    from vextrel import Emulator, System, capture
    with Emulator() as emu, System(emu.config) as system:
        print(system.modules())
        samples = capture(system, "TDIFF")

Set VEXTREL_LIBRARY to the path of libvextrel.so and VEXTREL_EMU to vextrel_emu when they are
not found by themselves (installed beside this package, a source tree's build/, the loader's
search path and PATH)."""

from ._version import VERSION as __version__
from .capture import SOURCES, capture, read_dump, write_dump
from .emulator import Emulator, find_emulator
from .errors import VextrelError, status_name
from .clocks import ClockReading
from .rails import Rail
from .system import ModuleInfo, Regif, System

__all__ = ["SOURCES", "ClockReading", "Emulator", "ModuleInfo", "Rail", "Regif", "System",
           "VextrelError", "capture",
           "find_emulator", "read_dump", "status_name", "write_dump"]
