"""What the tests share: paths of the built programs, running them."""

import os
import pathlib
import subprocess

REPO = pathlib.Path(__file__).resolve().parents[2]


def program(variable, default):
    """A built program named by an environment variable (CTest sets them), else the source
    tree's build/."""
    return os.environ.get(variable) or str(REPO / "build" / default)


TOOL = program("VEXTREL_TOOL", "tool/queltbasic_test")
CLI = program("VEXTREL_CLI", "tool/vextrel")


def run(cmd, cwd=None, timeout=120, with_package=False):
    """Runs a program; returns (exit status, stdout and stderr together). `with_package` puts
    this source tree's package on the program's PYTHONPATH."""
    env = dict(os.environ, PYTHONPATH=str(REPO / "python")) if with_package else None
    done = subprocess.run(cmd, cwd=cwd, env=env, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True, timeout=timeout)
    return done.returncode, done.stdout
