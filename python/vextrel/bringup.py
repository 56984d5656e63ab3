"""Bringing a system up, down and checking it (vextrel/up.h, vextrel/up_progress.h), with the
steps of the bring-up reported to a callback the caller can hand to any progress bar."""

import ctypes

from . import _lib
from .errors import check


class UpOptions(ctypes.Structure):
    """struct vextrel_up_options."""

    _fields_ = [(name, ctypes.c_int32) for name in (
        "dry_run", "progress", "override_flag", "override_temperature", "set_provides_pvio",
        "allow_empty_sites", "step")]


StepCallback = ctypes.CFUNCTYPE(None, ctypes.c_char_p, ctypes.c_int32, ctypes.c_int32,
                                ctypes.c_void_p)

STEPS = {0: "whole", 1: "until configured", 2: "after configuration"}


def up(handle, progress=None, step=0, dry_run=False, bars=False, override_temperature=None,
       set_provides_pvio=False, allow_empty_sites=False):
    """The bring-up (vextrel_up_observed). `progress(done, total, step_name)` is called as each
    step begins (done = the step's number) and with done == total and step_name None once the
    bring-up succeeded; a partial run (dry run, `step` 1 or 2) skips numbers. `bars` draws the
    library's console bar while bitstreams load. A failing bring-up has powered the system down
    again and raises VextrelError; an exception of `progress` is raised once the bring-up
    returned."""
    if step not in STEPS:
        raise ValueError(f"step {step!r} is not one of 0, 1, 2")
    options = UpOptions(dry_run=bool(dry_run), progress=bool(bars),
                        override_flag=override_temperature is not None,
                        override_temperature=override_temperature or 0,
                        set_provides_pvio=bool(set_provides_pvio),
                        allow_empty_sites=bool(allow_empty_sites), step=step)
    raised = []

    def report(name, index, count, _user):
        if progress is None or raised:
            return
        try:
            progress(index, count, name.decode() if name is not None else None)
        except BaseException as e:  # ctypes would print it and go on
            raised.append(e)

    callback = StepCallback(report)
    fn = _lib.declare("vextrel_up_observed", ctypes.c_int32, _lib.HandlePtr,
                      ctypes.POINTER(UpOptions), StepCallback, ctypes.c_void_p)
    status = fn(handle, ctypes.byref(options), callback, None)
    if raised:
        raise raised[0]
    check("vextrel_up", status)


def step_count():
    """Number of steps a whole bring-up runs (the `total` of the progress calls)."""
    return _lib.declare("vextrel_up_step_count", ctypes.c_int32)()


def down(handle):
    """Powers the whole system down (vextrel_down)."""
    check("vextrel_down", _lib.declare("vextrel_down", ctypes.c_int32, _lib.HandlePtr)(handle))


def check_config(handle):
    """Checks the configuration file against the hardware, switching nothing on
    (vextrel_check_config)."""
    fn = _lib.declare("vextrel_check_config", ctypes.c_int32, _lib.HandlePtr)
    check("vextrel_check_config", fn(handle))
