"""PMBus readings of the converter outputs of an FPGA module: READ_VOUT, READ_IOUT and
STATUS_WORD of each rail, by the names its family gives them (vextrel/fm_status.h,
vextrel/fm_rails.h, vextrel/pmbus.h)."""

import ctypes
from dataclasses import dataclass

from . import _lib
from .errors import check

STATUS_SIZE, EXPANDERS, RAILS = 688, 5, 16
POWER_GOOD_N = 0x0800  # PMBUS_STATUS_WORD_POWER_GOOD_N

# Site names (both namings) and their connector codes.
SITES = {"TA1": 0, "TC1": 4, "TA3": 8, "TC3": 12, "FA1": 0, "FB1": 4, "FA2": 8, "FB2": 12}


class _RailStatus(ctypes.Structure):
    _fields_ = [("address", ctypes.c_uint8), ("page", ctypes.c_int8),
                ("status_word", ctypes.c_uint16), ("vout", ctypes.c_uint16),
                ("iout", ctypes.c_int16)]


class _FmStatus(ctypes.Structure):
    _fields_ = [("family", ctypes.c_uint32), ("expander_count", ctypes.c_uint32),
                ("expander_address", ctypes.c_uint8 * EXPANDERS),
                ("temperature_shutdown", ctypes.c_uint8), ("reserved0", ctypes.c_uint8 * 2),
                ("expander_pins", ctypes.c_uint16 * EXPANDERS), ("reserved1", ctypes.c_uint16),
                ("rail_count", ctypes.c_uint32), ("rails", _RailStatus * RAILS),
                ("reserved", ctypes.c_uint8 * (STATUS_SIZE - 32 - RAILS * 8))]


assert ctypes.sizeof(_FmStatus) == STATUS_SIZE


@dataclass(frozen=True)
class Rail:
    """One converter output: `name` as the family names it (else "0xAA" or "0xAA/P" by
    device address and page), volts, amperes, the raw STATUS_WORD and whether it is good."""

    name: str
    address: int
    page: int
    volts: float
    amperes: float
    status_word: int

    @property
    def good(self):
        return not self.status_word & POWER_GOOD_N


def _connector(site):
    code = SITES.get(str(site).upper())
    if code is None:
        raise ValueError(f"unknown site {site!r}; one of {', '.join(SITES)}")
    return code


def _name(family, index, address, page):
    fn = _lib.declare("vextrel_fm_rail_name", ctypes.c_char_p, ctypes.c_uint32, ctypes.c_uint32)
    name = fn(family, index)
    if name:
        return name.decode()
    return f"0x{address:02x}" if page < 0 else f"0x{address:02x}/{page}"


def read(handle, site, motherboard=1):
    """The rails of the module in `site` of `motherboard` (1-based), by name in the family's
    order. VextrelError for a site without a supported module or a failing transfer."""
    status = _FmStatus()
    fn = _lib.declare("vextrel_get_fm_status", ctypes.c_int32, _lib.HandlePtr, ctypes.c_int32,
                      ctypes.c_int32, ctypes.POINTER(_FmStatus))
    check("vextrel_get_fm_status",
          fn(handle, motherboard - 1, _connector(site), ctypes.byref(status)))
    volts = _lib.declare("pmbus_linear16_to_value", ctypes.c_double, ctypes.c_uint16)
    amperes = _lib.declare("pmbus_linear11_to_value", ctypes.c_double, ctypes.c_uint16)
    rails = {}
    for i in range(min(status.rail_count, RAILS)):
        r = status.rails[i]
        name = _name(status.family, i, r.address, r.page)
        rails[name] = Rail(name, r.address, r.page, volts(r.vout), amperes(r.iout & 0xFFFF),
                           r.status_word)
    return rails
