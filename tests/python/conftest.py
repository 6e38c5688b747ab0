"""Fixtures of the orvane module's tests: the example files, the orvane-run program built
beside the module, and a Dask cluster of two worker processes."""

import os
import pathlib
import re
import subprocess

import numpy as np
import pytest

import orvane

ROOT = pathlib.Path(__file__).resolve().parents[2]
EXAMPLES = ROOT / "examples"
PARAMS = EXAMPLES / "temperate-forest.par"
SEATTLE = EXAMPLES / "seattle_2012_2015.drr"
ORVANE_RUN = os.environ.get("ORVANE_RUN", str(ROOT / "build" / "src" / "cli" / "orvane-run"))


class Cli:
    """orvane-run started as a program."""

    def __call__(self, *args):
        return subprocess.run([ORVANE_RUN, *map(str, args)], capture_output=True, text=True)

    def error(self, *args):
        """The one-line message of a command that fails, without the program's prefix."""
        done = self(*args)
        assert done.returncode in (1, 2), done
        return re.sub(r"^orvane-run: (error: )?", "", done.stderr.strip())

    @staticmethod
    def options(start, stop, **options):
        """run's keyword arguments as the command line's options."""
        args = ["--start", start, "--stop", stop]
        for name, value in options.items():
            flag = "--" + name.replace("_", "-")
            if name == "set":
                for symbol, v in value.items():
                    args += ["--set", f"{symbol}={v if isinstance(v, str) else repr(float(v))}"]
            elif value is True:
                args.append(flag)
            else:
                args += [flag, value]
        return args


@pytest.fixture(scope="session")
def cli():
    return Cli()


@pytest.fixture(scope="session")
def params():
    """The example parameters. Shared: copy before changing."""
    return orvane.read_parameters(PARAMS)


@pytest.fixture(scope="session")
def seattle():
    return orvane.read_drivers(SEATTLE)


@pytest.fixture(scope="session")
def client():
    from distributed import Client, LocalCluster

    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                      dashboard_address=":0") as cluster, Client(cluster) as c:
        yield c


def file_rows(path, last=None):
    """The data rows of an output file (the `last` ones only, if given) as floats, the text
    read correctly rounded."""
    lines = pathlib.Path(path).read_bytes().decode().split("\r\n")
    assert lines[-1] == ""
    rows = lines[2:-1][-last:] if last else lines[2:-1]
    return np.array([[float(cell) for cell in line.split(", ")] for line in rows])


def as_written(frame):
    """A run's DataFrame with every value as the output file writes it: the time to 15
    significant digits, the values to 8, read back."""
    times = [float(f"{t:.15g}") for t in frame.index]
    values = np.vectorize(lambda v: float(f"{v:.8g}"))(frame.to_numpy())
    return np.column_stack([times, values]) if len(frame) else np.empty((0, frame.shape[1] + 1))
