"""The health of a system as plain data: the status reports of every motherboard and FPGA module,
decoded once by the library (vextrel/health.h), in the same fields as `vextrel status --json`:

    {"time": 1765700000.5, "ok": True, "problems": [],
     "motherboards": [{"index": 0, "type": "SLT4-R3", "powered": True, "firmware": {...},
                       "quantities": [...], "flags": [...]}],
     "modules": [{"site": "FA1", "motherboard": 0, "connector": 0, "family": "zeta",
                  "powered": True, "over_temperature_shutdown": 85,
                  "quantities": [...], "flags": [...]}]}

A quantity is {"name", "kind" ("voltage", "current", "temperature", "fan"), "value", "unit",
"min", "max"} (a limit that does not apply is None); a flag is {"name", "set", "fault"} (fault:
the flag set means trouble). docs/health.md names them all."""

import ctypes
import json

from . import _lib
from .errors import check


def read_status(handle):
    """One reading of the open system `handle` (vextrel_health_read); VextrelError when a report
    cannot be read."""
    reading = ctypes.c_void_p()
    check("vextrel_health_read", _lib.lib.vextrel_health_read(handle, ctypes.byref(reading)))
    try:
        needed = ctypes.c_size_t()
        _lib.lib.vextrel_health_json(reading, None, 0, ctypes.byref(needed))
        text = ctypes.create_string_buffer(needed.value)
        check("vextrel_health_json",
              _lib.lib.vextrel_health_json(reading, text, needed.value, None))
    finally:
        _lib.lib.vextrel_health_free(reading)
    return json.loads(text.value.decode())


def read_log(path):
    """The samples of a `vextrel status --log` file, oldest first; ValueError naming the line
    that is no sample."""
    samples = []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            if not line.strip():
                continue
            try:
                sample = json.loads(line)
            except json.JSONDecodeError as e:
                raise ValueError(f"{path}:{number}: not a status sample: {e}") from None
            if not isinstance(sample, dict) or "time" not in sample:
                raise ValueError(f"{path}:{number}: not a status sample")
            samples.append(sample)
    return samples
