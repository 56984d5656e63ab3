# Serves the system of general_selectmap/system.cfg and runs a working day on it from Python.
import os
import pathlib

from vextrel import Emulator, System

os.chdir(pathlib.Path(__file__).resolve().parent / "general_selectmap")  # its design.bit


def bar(done, total, step):  # any progress bar takes (done, total)
    print(f"[{done:2}/{total}] {step or 'up'}")


with Emulator(system="system.cfg") as emu, System(emu.config) as system:
    system.check()
    system.up(progress=bar)
    for clock in system.clocks()[:2]:
        print(f"motherboard {clock.motherboard} clk_{clock.clock}: {clock.hz / 1e6:.2f} MHz")
    for rail in system.rails("TA1").values():
        print(f"{rail.name:12} {rail.volts:6.3f} V {rail.amperes:6.2f} A good={rail.good}")
    system.load("TA1", "design.bit", progress=lambda fraction, done: done and print("loaded"))
    system.down()
