"""The capture run of the register tool (queltbasic_test CAPTURE), returning the samples, and
the dump.txt format it writes."""

from .system import System

# Capture sources: the word and the multiplexer value written to register 12.
SOURCES = {"PA": 3, "PB": 4, "TDIFF": 2, "TEST": 8, "TS_PA": 11, "TS_PB": 12, "TS_DIFF": 13,
           "ST_DIFF": 14}

REG_MUX, REG_LENGTH, REG_CONTROL, REG_FILL, REG_WINDOW = 12, 13, 17, 19, 0x8000
WINDOW_REGS, BLOCKS, FULL, POLL_LIMIT = 128, 256, 0x8000, 0x50000


def capture(target, source="PA", long=True, progress=None):
    """Arms the user design's sample buffer, waits for it to fill and reads it out, as the
    tool does: returns the 32,767 samples the tool writes to dump.txt (the very first word read
    is not one; TDIFF keeps the low 32 bits of each). `target` is a System (the user design at
    01-00 is used) or a Regif. `progress(done, total)` is called after each block read.
    A buffer that never fills is no error: after the tool's poll limit the read-out runs."""
    if source not in SOURCES:
        raise ValueError(f"unknown capture source {source!r}; one of {', '.join(SOURCES)}")
    regs = target.regif() if isinstance(target, System) else target
    regs.write(REG_MUX, SOURCES[source], width=32)
    regs.write(REG_LENGTH, 7 if long else 0, width=32)
    regs.write(REG_CONTROL, 0, width=32)  # reset the buffer
    regs.write(REG_CONTROL, 1, width=32)  # arm it
    regs.read(REG_FILL)
    for _ in range(POLL_LIMIT):
        if regs.read(REG_FILL) >= FULL:
            break
    mask = 0xFFFFFFFF if source == "TDIFF" else (1 << 64) - 1
    samples = []
    for block in range(BLOCKS):
        samples.extend(v & mask for v in regs.read_run(REG_WINDOW, WINDOW_REGS))
        if progress:
            progress(block + 1, BLOCKS)
    return samples[1:]


def write_dump(samples, path="dump.txt"):
    """Writes samples in the tool's dump.txt format: 16 lower-case hex digits a line."""
    with open(path, "w") as f:
        f.writelines(f"{s:016x}\n" for s in samples)


def read_dump(path="dump.txt"):
    """The samples of a dump.txt file; ValueError names the first line that is not one."""
    samples = []
    with open(path) as f:
        for number, line in enumerate(f, 1):
            text = line.strip()
            if not text:
                continue
            try:
                samples.append(int(text, 16))
            except ValueError:
                raise ValueError(f"{path}:{number}: not a sample: {text!r}") from None
    return samples
