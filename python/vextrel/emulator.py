"""Starting and stopping vextrel_emu for scripts and tests."""

import os
import pathlib
import selectors
import shutil
import subprocess
import tempfile
import time
import weakref

from . import configfile

_here = pathlib.Path(__file__).resolve().parent


def find_emulator():
    """The vextrel_emu program: $VEXTREL_EMU, the one installed beside this package, the one of
    a source tree built into build/, or the first on PATH."""
    explicit = os.environ.get("VEXTREL_EMU")
    if explicit:
        return explicit
    for candidate in (_here.parents[3] / "bin" / "vextrel_emu",
                      _here.parents[1] / "build" / "emu" / "vextrel_emu"):
        if candidate.is_file():
            return str(candidate)
    found = shutil.which("vextrel_emu")
    if not found:
        raise FileNotFoundError("vextrel_emu not found (set VEXTREL_EMU to its path)")
    return found


class Emulator:
    """vextrel_emu listening on a free port of 127.0.0.1, with a configuration file for it.

    `options` are further command-line options (a fault knob, `--variant`, ...), `description`
    a system description file, `system` a configuration file of the host whose system the
    emulator serves (as `vextrel_emu --system`; `config` is then a copy of that file reaching the
    emulator, its relative paths still taken from the working directory), `seconds` a limit after which the emulator ends by itself (a
    guard for scripts that die before they stop it). start() returns once the emulator listens;
    `port` and `config` (the path of a configuration file for System) are set then. stop(), or
    the end of a `with` block, ends it and removes the configuration file."""

    def __init__(self, *options, executable=None, description=None, system=None, seconds=3600,
                 start_timeout=10.0):
        self.options = list(options)
        self.system = system
        self.executable = executable
        self.description = description
        self.seconds = seconds
        self.start_timeout = start_timeout
        self.process = None
        self.port = None
        self.config = None
        self._dir = None

    def command(self):
        cmd = [self.executable or find_emulator(), "--port", "0"]
        if self.description:
            cmd += ["--description", str(self.description)]
        if self.system:
            cmd += ["--system", str(self.system)]
        if self.seconds is not None:
            cmd += ["--seconds", str(self.seconds)]
        return cmd + [str(o) for o in self.options]

    def start(self):
        if self.process:
            raise RuntimeError("the emulator is running already")
        self._dir = tempfile.TemporaryDirectory(prefix="vextrel_emu_")
        errors_path = pathlib.Path(self._dir.name) / "stderr.txt"
        try:
            with open(errors_path, "w") as errors:
                self.process = subprocess.Popen(self.command(), stdout=subprocess.PIPE,
                                                stderr=errors, text=True)
            # An emulator the script forgets to stop still ends with the interpreter.
            self._finalizer = weakref.finalize(self, _terminate, self.process)
            self.port = self._read_port(errors_path)
        except BaseException:
            self.stop()
            raise
        self.config = str(pathlib.Path(self._dir.name) / "emulator.cfg")
        text = pathlib.Path(self.system).read_text() if self.system else ""
        with open(self.config, "w") as f:
            f.write(configfile.reaching(text, self.port))
        return self

    def _read_port(self, errors_path):
        # The emulator prints "PORT <n>" once it listens; no such line in time, or its end of
        # output, is a failure.
        deadline = time.monotonic() + self.start_timeout
        with selectors.DefaultSelector() as sel:
            sel.register(self.process.stdout, selectors.EVENT_READ)
            while (left := deadline - time.monotonic()) > 0:
                if not sel.select(left):
                    continue
                line = self.process.stdout.readline()
                if line.startswith("PORT "):
                    return int(line.split()[1])
                if not line:
                    break
        try:
            self.process.wait(timeout=1)  # so its error text is complete
        except subprocess.TimeoutExpired:
            pass
        raise RuntimeError("vextrel_emu did not start: " +
                           (errors_path.read_text().strip() or "no PORT line in time"))

    def stop(self):
        """Ends the emulator (SIGTERM, SIGKILL after 5 s) and returns its exit status."""
        status = None
        if self.process:
            self._finalizer.detach()
            status = _terminate(self.process)
            self.process = None
        if self._dir:
            self._dir.cleanup()
            self._dir = None
        self.config = None
        return status

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()


def _terminate(process):
    """SIGTERM, SIGKILL after 5 s; returns the exit status."""
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
    process.stdout.close()
    return process.returncode
