"""Loading one FPGA with a bitstream file (vextrel/load.h): through the SelectMAP interface of a
site, or an Intel configuration interface named by its module address."""

import ctypes
import os

from . import _lib
from .errors import check

# quelt_progress_callback: the fraction of the file sent, and whether it was the last part.
ProgressCallback = ctypes.CFUNCTYPE(None, ctypes.c_double, ctypes.c_bool)

INTEL_INTERFACES = {"avst": 1, "fpp": 2}  # QUELT_CONF_IF_INTEL_AVST, _FPP


def load(handle, where, bitstream, progress=None, interface="avst"):
    """Loads `bitstream` into the FPGA behind `where` ("TA1", "2:TA1" or a module address such
    as "01-03") and releases its configuration reset. `progress(fraction, done)` is called as
    parts of the file go out; `interface` (avst or fpp) is the Intel interface's. VextrelError
    E_VEXTREL_UNKNOWN_FPGA_SITE for a site or address with no configuration interface,
    E_VEXTREL_FILE_MISSING for a file that cannot be opened (nothing is sent then)."""
    if interface not in INTEL_INTERFACES:
        raise ValueError(f"interface {interface!r} is not one of {', '.join(INTEL_INTERFACES)}")
    raised = []

    def report(fraction, done):
        if progress is None or raised:
            return
        try:
            progress(fraction, done)
        except BaseException as e:  # ctypes would print it and go on
            raised.append(e)

    callback = ProgressCallback(report) if progress else ProgressCallback()
    fn = _lib.declare("vextrel_load_fpga", ctypes.c_int32, _lib.HandlePtr, ctypes.c_char_p,
                      ctypes.c_char_p, ctypes.c_uint32, ProgressCallback)
    status = fn(handle, str(where).encode(), os.fsencode(bitstream),
                INTEL_INTERFACES[interface], callback)
    if raised:
        raise raised[0]
    check("vextrel_load_fpga", status)
