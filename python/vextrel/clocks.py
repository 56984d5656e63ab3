"""Measured frequencies of the motherboard clocks (vextrel/clock.h)."""

import ctypes
from dataclasses import dataclass

from . import _lib
from .errors import check

CLOCKS_PER_MOTHERBOARD = 8


@dataclass(frozen=True)
class ClockReading:
    """Clock `clock` (0..7) of motherboard `motherboard` (1-based), in Hz."""

    motherboard: int
    clock: int
    hz: int


def measure(handle, motherboard, clock):
    """Frequency in Hz of one clock (vextrel_acm_measure_clock); motherboard 1-based."""
    fn = _lib.declare("vextrel_acm_measure_clock", ctypes.c_int32, _lib.HandlePtr,
                      ctypes.c_int32, ctypes.c_int32, ctypes.POINTER(ctypes.c_uint32))
    hz = ctypes.c_uint32()
    check("vextrel_acm_measure_clock", fn(handle, motherboard - 1, clock, ctypes.byref(hz)))
    return hz.value


def measure_all(handle, motherboards):
    """Every clock of every motherboard, in order; the first failure raises VextrelError."""
    return [ClockReading(mb, clock, measure(handle, mb, clock))
            for mb in range(1, motherboards + 1) for clock in range(CLOCKS_PER_MOTHERBOARD)]
