"""Plots a capture: python3 -m vextrel.plot dump.txt -o capture.png [--tdiff]
or a health log:  python3 -m vextrel.plot --status status.jsonl -o health.png

The samples over their position in the capture (one sample per sampling clock), and for a TDIFF
capture, whose samples are time differences (signed 32-bit), a histogram of the differences
beside it. A health log (`vextrel status --log`) gives one panel per voltage and temperature over
time, its limits marked. Needs matplotlib (Debian: python3-matplotlib); the rest of the package
does not."""

import argparse
import sys

from .capture import read_dump
from .status import read_log

PLOTTED_KINDS = ("voltage", "temperature")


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


def _boards(sample):
    """(label, board) of every motherboard and module of a status sample."""
    for board in sample.get("motherboards", []):
        yield f"motherboard {board['index']}", board
    for board in sample.get("modules", []):
        yield f"{board['site']} on motherboard {board['motherboard']}", board


def status_series(samples):
    """{(board label, quantity name, unit): (times, values, min, max)} of the voltages and
    temperatures of the samples; times in seconds from the first sample."""
    series = {}
    start = samples[0]["time"] if samples else 0
    for sample in samples:
        for label, board in _boards(sample):
            for q in board.get("quantities", []):
                if q["kind"] not in PLOTTED_KINDS or q["value"] is None:
                    continue
                key = (label, q["name"], q["unit"])
                times, values, low, high = series.get(key, ([], [], None, None))
                times.append(sample["time"] - start)
                values.append(q["value"])
                series[key] = (times, values, q["min"] if q["min"] is not None else low,
                               q["max"] if q["max"] is not None else high)
    return series


def render_status(samples, title=None):
    """A matplotlib Figure: one panel per voltage and temperature of the samples over time, its
    limits as dashed lines."""
    from matplotlib.figure import Figure

    series = status_series(samples)
    columns = 2 if len(series) > 1 else 1
    rows = max(1, (len(series) + columns - 1) // columns)
    figure = Figure(figsize=(6 * columns, 2.6 * rows), layout="constrained")
    axes = figure.subplots(rows, columns, squeeze=False).flatten()
    for panel, ((label, name, unit), (times, values, low, high)) in zip(axes, series.items()):
        panel.plot(times, values, marker=".", linewidth=0.8)
        for limit in (low, high):
            if limit is not None:
                panel.axhline(limit, color="red", linestyle="--", linewidth=0.8)
        panel.set_title(f"{label}: {name}", fontsize=9)
        panel.set_xlabel("seconds")
        panel.set_ylabel(unit)
        panel.grid(True, alpha=0.3)
    for panel in axes[len(series):]:
        panel.set_visible(False)
    if title:
        figure.suptitle(title)
    return figure


def _plot_status(parser, args):
    try:
        samples = read_log(args.status)
    except (OSError, ValueError) as e:
        parser.exit(1, f"{parser.prog}: {e}\n")
    if not status_series(samples):
        parser.exit(1, f"{parser.prog}: {args.status} holds no voltages or temperatures\n")
    _need_matplotlib(parser)
    render_status(samples, args.title or args.status).savefig(args.output, dpi=100)
    print(f"{args.output}: {len(samples)} samples, {len(status_series(samples))} quantities")
    return 0


def _need_matplotlib(parser):
    try:
        import matplotlib  # noqa: F401
    except ImportError:
        parser.exit(1, f"{parser.prog}: needs matplotlib (Debian: apt-get install "
                    "python3-matplotlib)\n")


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python3 -m vextrel.plot",
                                     description="Plots a capture written by queltbasic_test "
                                     "CAPTURE (or vextrel.write_dump).")
    parser.add_argument("dump", nargs="?", help="the dump file (dump.txt)")
    parser.add_argument("--status", metavar="FILE.jsonl",
                        help="plot a health log of `vextrel status --log` instead of a capture")
    parser.add_argument("-o", "--output", default="capture.png",
                        help="image to write; the format follows the suffix (default: %(default)s)")
    parser.add_argument("--tdiff", action="store_true",
                        help="a TDIFF capture: samples are signed differences; adds a histogram")
    parser.add_argument("--title", help="title above the plot (default: the dump's name)")
    args = parser.parse_args(argv)
    if (args.dump is None) == (args.status is None):
        parser.error("give either a dump file or --status FILE.jsonl")
    if args.status:
        return _plot_status(parser, args)
    try:
        samples = read_dump(args.dump)
    except (OSError, ValueError) as e:
        parser.exit(1, f"{parser.prog}: {e}\n")
    if not samples:
        parser.exit(1, f"{parser.prog}: {args.dump} holds no samples\n")
    _need_matplotlib(parser)
    render(samples, args.tdiff, args.title or args.dump).savefig(args.output, dpi=100)
    print(f"{args.output}: {len(samples)} samples")
    return 0


if __name__ == "__main__":
    sys.exit(main())
