"""Plots a capture: python3 -m vextrel.plot dump.txt -o capture.png [--tdiff]

The samples over their position in the capture (one sample per sampling clock), and for a TDIFF
capture, whose samples are time differences (signed 32-bit), a histogram of the differences
beside it. Needs matplotlib (Debian: python3-matplotlib); the rest of the package does not."""

import argparse
import sys

from .capture import read_dump


def signed32(value):
    value &= 0xFFFFFFFF
    return value - (1 << 32) if value & 0x80000000 else value


def render(samples, tdiff=False, title=None):
    """A matplotlib Figure of the samples (no window, no pyplot state)."""
    from matplotlib.figure import Figure

    values = [signed32(s) for s in samples] if tdiff else list(samples)
    figure = Figure(figsize=(12 if tdiff else 9, 4.5), layout="constrained")
    axes = figure.subplots(1, 2 if tdiff else 1, squeeze=False)[0]
    over_time = axes[0]
    over_time.plot(range(len(values)), values, linewidth=0.6)
    over_time.set_xlabel("sample")
    over_time.set_ylabel("time difference" if tdiff else "value")
    over_time.set_title("samples over time")
    over_time.grid(True, alpha=0.3)
    if tdiff:
        histogram = axes[1]
        histogram.hist(values, bins=min(100, max(len(set(values)), 1)))
        histogram.set_xlabel("time difference")
        histogram.set_ylabel("samples")
        histogram.set_title("histogram of the differences")
    if title:
        figure.suptitle(title)
    return figure


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python3 -m vextrel.plot",
                                     description="Plots a capture written by queltbasic_test "
                                     "CAPTURE (or vextrel.write_dump).")
    parser.add_argument("dump", help="the dump file (dump.txt)")
    parser.add_argument("-o", "--output", default="capture.png",
                        help="image to write; the format follows the suffix (default: %(default)s)")
    parser.add_argument("--tdiff", action="store_true",
                        help="a TDIFF capture: samples are signed differences; adds a histogram")
    parser.add_argument("--title", help="title above the plot (default: the dump's name)")
    args = parser.parse_args(argv)
    try:
        samples = read_dump(args.dump)
    except (OSError, ValueError) as e:
        parser.exit(1, f"{parser.prog}: {e}\n")
    if not samples:
        parser.exit(1, f"{parser.prog}: {args.dump} holds no samples\n")
    try:
        import matplotlib  # noqa: F401
    except ImportError:
        parser.exit(1, f"{parser.prog}: needs matplotlib (Debian: apt-get install "
                    "python3-matplotlib)\n")
    render(samples, args.tdiff, args.title or args.dump).savefig(args.output, dpi=100)
    print(f"{args.output}: {len(samples)} samples")
    return 0


if __name__ == "__main__":
    sys.exit(main())
