# Starts an emulator and uses the user design's registers at 01-00 by the names of design.regs.
import pathlib

from vextrel import Emulator, System, VextrelError

MAP = pathlib.Path(__file__).resolve().parent / "design.regs"

with Emulator() as emu, System(emu.config) as system:
    regs = system.regif("01-00", map=MAP)
    regs["ctrl.mode"] = 5
    regs["ctrl.enable"] = 1
    print(hex(regs.read("ctrl")), regs["ctrl.mode"])
    try:
        regs["ctrl.mode"] = 16  # 4 bits: refused before anything is sent
    except VextrelError as e:
        print(e.name)
    for entry in regs.map.entries():
        if not entry.is_field and entry.access != "wo":
            print(f"{entry.name:20} {entry.address:#06x} {regs[entry.name]:#x}")
