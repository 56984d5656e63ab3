"""Module addresses: the text form ("01-00", "<root>") and the C record."""

from . import _lib

MAX_LEVELS = 127


def to_record(text):
    """The QUELT_ADDR_SIZE record for an address text; ValueError when it is not one."""
    if isinstance(text, (list, tuple)):
        ports = list(text)
    elif text in ("", "<root>"):
        ports = []
    else:
        try:
            ports = [int(piece, 16) for piece in text.split("-")]
        except ValueError:
            raise ValueError(f"not a module address: {text!r}") from None
    if len(ports) > MAX_LEVELS or any(not 0 <= p <= 0xFF for p in ports):
        raise ValueError(f"not a module address: {text!r}")
    record = _lib.Address()
    record[0] = len(ports)
    for i, port in enumerate(ports):
        record[i + 1] = port
    return record


def to_text(pointer):
    """The text form of the address record at `pointer`."""
    levels = pointer[0]
    if levels == 0:
        return "<root>"
    return "-".join(f"{pointer[i + 1]:02x}" for i in range(levels))
