"""Failures of the libraries as exceptions."""

from . import _lib


def status_name(status):
    """The name of a status of either library (E_VEXTREL_*, E_QUELT_*, ...)."""
    return _lib.lib.vextrel_error_name(status).decode()


class VextrelError(Exception):
    """A call into the libraries failed. `status` is the code, `name` its name, `call` the
    operation that returned it."""

    def __init__(self, call, status):
        self.call = call
        self.status = status
        self.name = status_name(status)
        super().__init__(f"{call}: {self.name} ({status})")


def check(call, status):
    """Raises VextrelError unless `status` is success."""
    if status != 0:
        raise VextrelError(call, status)
