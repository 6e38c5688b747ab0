"""Driver files: the time series that drive a run."""

import os
import warnings

import pandas as pd

from . import _catalogue as cat
from . import _core

__all__ = ["Drivers", "read_drivers"]


class Drivers:
    """The rows of a driver file (.drr), read and checked once, ready for any number of
    runs. Runs read the rows exactly as the program reads the file.

    Attributes
    ----------
    path : str
        The file the rows were read from.
    rows : int
        The number of data rows.
    first_time, last_time : float
        The times of the first and the last row.
    interpolated : int
        The number of rows whose negative time marks linear interpolation towards them.
    increasing : bool
        False when a row's time lies before the row above it (the lookup only moves
        forward, so such a row is never used).

    :meth:`to_frame` gives the rows as a DataFrame. A Drivers object pickles with its rows,
    so :func:`ensemble` sends it to each Dask worker once.
    """

    def __init__(self, file):
        self._file = file

    @property
    def path(self):
        return self._file.path

    @property
    def rows(self):
        return self._file.row_count

    @property
    def first_time(self):
        return self._file.first_time

    @property
    def last_time(self):
        return self._file.last_time

    @property
    def interpolated(self):
        return self._file.interpolated

    @property
    def increasing(self):
        return self._file.increasing

    def __len__(self):
        return self._file.row_count

    @property
    def lines(self):
        """The file's lines as the program keeps them (blank lines left out)."""
        return self._file.lines

    def to_frame(self):
        """The data rows as a DataFrame indexed by time, with a column per driver symbol
        (units in ``df.attrs["units"]``) and the boolean column ``interpolate``, true for
        the rows that the values before them run towards in a straight line."""
        times, values = self._file.table()
        frame = pd.DataFrame(values, columns=list(cat.DRIVERS),
                             index=pd.Index(abs(times), name="time"))
        frame["interpolate"] = times < 0
        frame.attrs["units"] = {s: cat.UNITS[s] for s in cat.DRIVERS}
        frame.attrs["path"] = self.path
        return frame

    def __repr__(self):
        return (f"<orvane.Drivers from {self.path!r}: {self.rows} rows, times "
                f"{self.first_time:g} to {self.last_time:g}>")


def read_drivers(path):
    """Read a driver file (.drr) and check every row as a run would read it.

    Returns a :class:`Drivers` for :func:`run`, :func:`ensemble` and :func:`evaluate`. A
    file that cannot be read, or a row that a run could not read, raises
    :class:`FileError` with the program's message naming the file and the line::

        driver file "site.drr", line 7: the row has 4 fields; a time and 6 driver values
        are needed

    Rows with more or fewer fields than the names line (a decimal comma, for example:
    ``1, 8,9, 1, 0,0,0,0``) are read, with a warning naming their lines and the counts.
    """
    file = _core.DriverFile(os.fspath(path))
    if file.field_warning:
        warnings.warn(file.field_warning, stacklevel=2)
    return Drivers(file)


def as_drivers(drivers):
    """A Drivers for a Drivers or the path of a driver file."""
    if isinstance(drivers, Drivers):
        return drivers
    if isinstance(drivers, (str, os.PathLike)):
        return read_drivers(drivers)
    raise TypeError("drivers must be an orvane.Drivers or the path of a driver file, not "
                    f"{type(drivers).__name__}")
