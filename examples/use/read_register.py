# Starts an emulator, opens its system and uses the user design's registers at 01-00.
from vextrel import Emulator, System, capture

with Emulator() as emu, System(emu.config) as system:
    print([(m.address, m.type_name) for m in system.modules()][:3])
    regs = system.regif("01-00")
    regs.write(0x14, 0xBEEF, width=32)
    print(hex(regs.read(0x14)), hex(regs.read(6)), len(capture(system, "TDIFF")))
