"""Loading libvextrel (which brings libquelt along) and the C prototypes the package calls."""

import ctypes
import os
import pathlib

from ._version import VERSION

_here = pathlib.Path(__file__).resolve().parent


def _candidates():
    """Where the library may be, most specific first."""
    explicit = os.environ.get("VEXTREL_LIBRARY")
    if explicit:
        yield explicit
        return
    # Installed beside the package: <prefix>/<libdir>/python3/dist-packages/vextrel.
    yield from sorted(_here.parents[2].glob("libvextrel.so*"))
    # Run from a source tree built into build/.
    yield from sorted((_here.parents[1] / "build" / "libvextrel").glob("libvextrel.so*"))
    yield "libvextrel.so." + VERSION.split(".")[0]  # the dynamic loader's own search, by soname
    yield "libvextrel.so"


def _load():
    errors = []
    for path in _candidates():
        try:
            return ctypes.CDLL(str(path))
        except OSError as e:
            errors.append(str(e))
    raise OSError("libvextrel not found (set VEXTREL_LIBRARY to its path): " + "; ".join(errors))


class Module(ctypes.Structure):
    """struct quelt_module, the fields the package reads."""

    _fields_ = [
        ("valid", ctypes.c_uint8),
        ("domain", ctypes.c_void_p),
        ("address", ctypes.POINTER(ctypes.c_uint8)),
        ("id", ctypes.c_uint32),
        ("type", ctypes.c_uint32),
        ("info", ctypes.POINTER(ctypes.c_uint64)),
        ("info_len", ctypes.c_uint32),
        ("observer", ctypes.c_void_p),
    ]


class Handle(ctypes.Structure):
    """struct vextrel_handle: only its first field, the transport domain, is read here."""

    _fields_ = [("domain", ctypes.c_void_p)]


class RegmapEntry(ctypes.Structure):
    """struct vextrel_regmap_entry (vextrel/regmap.h)."""

    _fields_ = [
        ("name", ctypes.c_char_p),
        ("reg_name", ctypes.c_char_p),
        ("description", ctypes.c_char_p),
        ("address", ctypes.c_uint16),
        ("width", ctypes.c_uint8),
        ("access", ctypes.c_uint8),
        ("msb", ctypes.c_uint8),
        ("lsb", ctypes.c_uint8),
        ("is_field", ctypes.c_uint8),
    ]


ADDR_SIZE = 128  # QUELT_ADDR_SIZE
Address = ctypes.c_uint8 * ADDR_SIZE
ModulePtr = ctypes.POINTER(Module)
HandlePtr = ctypes.POINTER(Handle)


def _declare(cdll, name, restype, *argtypes):
    fn = getattr(cdll, name)
    fn.restype = restype
    fn.argtypes = list(argtypes)


def _default_home():
    """VEXTREL, which the system open requires, when the caller has not set it: the installation
    beside this package, or the plugin directory of a source tree's build."""
    if "VEXTREL" in os.environ:
        return
    for home in (_here.parents[2] / "vextrel", _here.parents[1] / "build" / "plugins"):
        if (home / "plugin" / "linux").is_dir():
            os.environ["VEXTREL"] = str(home)
            return


def _setup():
    _default_home()
    cdll = _load()
    i32, u16, u32, ptr = ctypes.c_int32, ctypes.c_uint16, ctypes.c_uint32, ctypes.c_void_p
    _declare(cdll, "vextrel_open", i32, ctypes.POINTER(HandlePtr), ctypes.c_char_p)
    _declare(cdll, "vextrel_close", i32, ctypes.POINTER(HandlePtr))
    _declare(cdll, "vextrel_error_name", ctypes.c_char_p, i32)
    _declare(cdll, "vextrel_get_motherboard_count", i32, HandlePtr, ctypes.POINTER(i32))
    _declare(cdll, "quelt_identify_scan", i32, ptr)
    _declare(cdll, "quelt_identify_count", u32, ptr)
    _declare(cdll, "quelt_identify_get", ModulePtr, ptr, u32)
    _declare(cdll, "quelt_identify_by_address", i32, ptr, ctypes.POINTER(ctypes.c_uint8),
             ctypes.POINTER(ModulePtr))
    _declare(cdll, "quelt_regif_read", i32, ModulePtr, u16, u16, ptr, u32, u32)
    _declare(cdll, "quelt_regif_write", i32, ModulePtr, u16, u16, ptr, u32, ctypes.c_bool, u32)
    entry, u64 = ctypes.POINTER(RegmapEntry), ctypes.c_uint64
    _declare(cdll, "vextrel_regmap_open", i32, ctypes.c_char_p, ctypes.POINTER(ptr))
    _declare(cdll, "vextrel_regmap_close", i32, ctypes.POINTER(ptr))
    _declare(cdll, "vextrel_regmap_lookup", i32, ptr, ctypes.c_char_p, entry)
    _declare(cdll, "vextrel_regmap_entry_count", u32, ptr)
    _declare(cdll, "vextrel_regmap_entry_at", i32, ptr, u32, entry)
    _declare(cdll, "vextrel_regmap_read", i32, ptr, ModulePtr, ctypes.c_char_p,
             ctypes.POINTER(u64))
    _declare(cdll, "vextrel_regmap_write", i32, ptr, ModulePtr, ctypes.c_char_p, u64)
    _declare(cdll, "vextrel_health_read", i32, HandlePtr, ctypes.POINTER(ptr))
    _declare(cdll, "vextrel_health_free", None, ptr)
    _declare(cdll, "vextrel_health_json", i32, ptr, ctypes.c_char_p, ctypes.c_size_t,
             ctypes.POINTER(ctypes.c_size_t))
    return cdll


def declare(name, restype, *argtypes):
    """Declares a prototype the first time a module of the package needs it; returns the
    function."""
    fn = getattr(lib, name)
    if getattr(fn, "_vextrel_declared", False):
        return fn
    fn.restype = restype
    fn.argtypes = list(argtypes)
    fn._vextrel_declared = True
    return fn


class _Library:
    """The library, loaded at its first use, so the parts of the package that need no library
    (the dump format, the plot) work without one."""

    _cdll = None

    def __getattr__(self, name):
        if _Library._cdll is None:
            _Library._cdll = _setup()
        return getattr(_Library._cdll, name)


lib = _Library()
