"""Observations and the goodness of fit of a run to them."""

import datetime
import numbers
import os
import warnings

import numpy as np
import pandas as pd

from . import _catalogue as cat
from . import _core
from ._errors import OptionError

__all__ = ["read_observations", "fit", "FIT_COLUMNS", "as_observations"]

# The columns of a fit table, after the variable's symbol (its index): the program's own list.
FIT_COLUMNS = ["n", "left_out", *_core.FIT_STATISTICS]


def _origin_text(origin):
    """The origin (the date of day 1) as the program reads it: "2012-01-01"."""
    if origin is None:
        return None
    if isinstance(origin, (datetime.date, np.datetime64, pd.Timestamp)):
        return pd.Timestamp(origin).strftime("%Y-%m-%d")
    if not isinstance(origin, str):
        raise TypeError(f"origin must be a date or a text such as '2012-01-01', not "
                        f"{type(origin).__name__}")
    return origin


def _missing_codes(missing):
    """missing= as a list of numbers: a number, or several."""
    if missing is None:
        return []
    if isinstance(missing, numbers.Real) and not isinstance(missing, bool):
        missing = [missing]
    codes = []
    for code in missing:
        if isinstance(code, bool) or not isinstance(code, numbers.Real) or not np.isfinite(code):
            raise OptionError(f"missing: {code!r} is not a number")
        codes.append(float(code))
    return codes


def _warn(messages, stacklevel):
    for message in messages:
        warnings.warn(message, stacklevel=stacklevel + 1)


def read_observations(path, *, missing=None, origin=None):
    """Read an observation file, as ``orvane-run fit --observations`` reads it.

    An observation file is comma-, tab- or semicolon-separated text (semicolons with decimal
    commas, as spreadsheets in many locales write them) whose first line names the
    columns: the time (in days, on the output's time scale; or ``date`` with dates such as
    2012-01-15, or ``year`` and ``doy``), then drivers, states or processes by symbol
    (``MC``) or output file name (``microbeC``) in any letter case, with their units in
    brackets if wished (``MC [gC m-2]``), each optionally followed by ``<name> sd`` with
    standard deviations. Empty fields and ``NA`` are missing values; lines starting with
    ``#`` are comments, and ``# missing: -9999`` and ``# origin: 2012-01-01`` before the
    names line declare missing-value codes and the date of day 1. docs/file-formats.md
    describes the format.

    `missing` gives missing-value codes besides the file's own (a number or several);
    `origin` the date of day 1 (``"2012-01-01"`` or a date) for files with dates or years.
    What the reader noticed (a value equal to a usual missing-value code that nobody
    declared, units other than the model's) is issued as warnings.

    Returns a DataFrame indexed by ``time`` (increasing, whatever the file's order) with one
    float64 column per observed variable, named by symbol as :func:`run` names its columns,
    and ``"<symbol> sd"`` after it when the file gives standard deviations; missing values
    are NaN. ``attrs`` holds ``units``, ``names`` and ``headings`` (the columns as the file
    names them) by symbol, and the ``file``.

    Raises :class:`FileError` with the program's message, naming the file, the line and
    the reason (an unknown column with the nearest names, a time that is not a number,
    duplicate times, ...).

    >>> obs = orvane.read_observations("site-a.csv")
    >>> obs["MC"].dropna()
    """
    path = os.fspath(path)
    observations = _core.Observations.read(path, _missing_codes(missing), _origin_text(origin))
    _warn(observations.warnings, 2)
    times = pd.Index(observations.times, name="time")
    columns, headings = {}, {}
    for v in observations.variables():
        columns[v["symbol"]] = pd.Series(v["values"], index=v["times"]).reindex(times).to_numpy()
        if v["sd"] is not None:
            columns[v["symbol"] + " sd"] = (pd.Series(v["sd"], index=v["times"])
                                            .reindex(times).to_numpy())
        headings[v["symbol"]] = v["heading"]
    table = pd.DataFrame(columns, index=times)
    table.attrs["units"] = {s: cat.UNITS[s] for s in headings}
    table.attrs["names"] = {s: cat.NAMES[s] for s in headings}
    table.attrs["headings"] = headings
    table.attrs["time_unit"] = cat.TIME_UNIT
    table.attrs["file"] = path
    return table


def as_observations(observations, missing=None, origin=None, stacklevel=2):
    """The program's observations of a path or a DataFrame (as :func:`read_observations`
    returns it: indexed by time, or by dates with an `origin`; a column per variable by symbol
    or output file name, and ``"<name> sd"`` columns), or of a list of them merged by
    variable, read by the rules and with the messages of the file reader. Their warnings are
    issued."""
    if isinstance(observations, _core.Observations):
        return observations
    if isinstance(observations, (list, tuple)):
        if not observations:
            raise OptionError("observations: the list names no observations")
        parts = [as_observations(o, missing, origin, stacklevel + 1) for o in observations]
        return parts[0] if len(parts) == 1 else _core.Observations.merge(parts)
    codes = _missing_codes(missing)
    if not isinstance(observations, pd.DataFrame):
        read = _core.Observations.read(os.fspath(observations), codes, _origin_text(origin))
        _warn(read.warnings, stacklevel + 1)
        return read
    name = str(observations.attrs.get("file", "observations DataFrame"))
    values = np.empty(observations.shape, dtype=float)
    for k, column in enumerate(observations.columns):
        numbers = pd.to_numeric(observations.iloc[:, k], errors="coerce")
        bad = numbers.isna() & observations.iloc[:, k].notna()
        if bad.any():
            raise OptionError(f'observations "{name}": column "{column}" holds '
                              f"{observations.iloc[:, k][bad].iloc[0]!r}, which is not a number")
        values[:, k] = numbers.to_numpy(dtype=float)
    index = observations.index
    if isinstance(index, pd.DatetimeIndex) or pd.api.types.is_datetime64_any_dtype(index):
        # Dates count from the origin, the date of day 1: 2012-01-15 is day 15 of 2012-01-01.
        if origin is None:
            raise OptionError(f'observations "{name}": the index holds dates; give origin=, '
                              f"the date of day 1 (origin=\"2012-01-01\")")
        start = _core_origin(origin)
        stamps = pd.DatetimeIndex(index)
        if stamps.tz is not None:
            stamps = stamps.tz_convert(None)
        times = ((stamps - start) / pd.Timedelta(days=1)).to_numpy(dtype=float) + 1.0
    else:
        try:
            times = np.asarray(index, dtype=float)
        except (TypeError, ValueError):
            raise OptionError(f'observations "{name}": the index holds the times, and '
                              f"{index[0]!r} is not a number") from None
    table = _core.Observations.from_table(name, [str(c) for c in observations.columns],
                                          np.ascontiguousarray(times), values, codes)
    _warn(table.warnings, stacklevel + 1)
    return table


def _core_origin(origin):
    """The origin read by the program's own rule: the Timestamp of day 1."""
    days = _core.read_origin(_origin_text(origin))
    return pd.Timestamp("1970-01-01") + pd.Timedelta(days=days)


def fit_arrays(times, values, symbols, observations):
    """The fit table of `observations` (the program's) against a run's rows: `times`, and
    `values` with a column per symbol of `symbols`."""
    position = {s: k for k, s in enumerate(symbols)}
    observed = observations.symbols
    missing = [s for s in observed if s not in position]
    if missing:
        raise OptionError(f"the run has no column {', '.join(missing)}: keep "
                          f"{'it' if len(missing) == 1 else 'them'} in columns=[...] to fit "
                          "the observations")
    values = np.ascontiguousarray(values, dtype=float)
    records, notes = _core.fit(np.ascontiguousarray(times, dtype=float), values, observations,
                               {s: position[s] for s in observed})
    _warn(notes, 3)
    return fit_frame(records)


def fit_frame(records):
    """A fit table of the program's fit records: indexed by symbol, the FIT_COLUMNS."""
    symbols = [r["symbol"] for r in records]
    table = pd.DataFrame([[r[c] for c in FIT_COLUMNS] for r in records], columns=FIT_COLUMNS,
                         index=pd.Index(symbols, name="symbol"))
    table = table.astype({"n": "int64", "left_out": "int64"})
    table.attrs["names"] = {r["symbol"]: r["name"] for r in records}
    table.attrs["units"] = {r["symbol"]: r["units"] for r in records}
    return table


def fit(run_frame, observations, *, missing=None, origin=None):
    """How well a run matches observations: the fit table of ``orvane-run fit``.

    Parameters
    ----------
    run_frame : pandas.DataFrame
        A run as :func:`run` returns it: indexed by time in the order of the rows, a column
        per kept symbol.
    observations : pandas.DataFrame or path, or a list of them
        As :func:`read_observations` returns them (or the file): indexed by time (or by
        dates, with `origin`), columns named by symbol or output file name (any letter
        case); ``"<name> sd"`` columns are left aside and NaN values are missing. A list is
        merged by variable.
    missing, origin
        Missing-value codes and the date of day 1, as for :func:`read_observations`.

    Returns
    -------
    pandas.DataFrame
        Indexed by ``symbol``, one row per observed variable, with the columns ``n`` (pairs
        compared), ``left_out`` (observations outside the run's times), ``bias``, ``rmse``,
        ``nrmse``, ``nse``, ``kge`` and ``r2``, computed by the program's own code: the
        model's value at each observation time interpolated between the rows around it.
        A statistic that is not defined for the values (no pair, one pair, no variance, a
        zero mean) is NaN. docs/fit.md gives the formulas.

    >>> df = orvane.run(p, d, 1, 3650, repeat_drivers=1461)
    >>> orvane.fit(df, "site-a.csv")
    """
    if not isinstance(run_frame, pd.DataFrame):
        raise TypeError(f"run_frame must be a DataFrame, not {type(run_frame).__name__}")
    observations = as_observations(observations, missing, origin)
    kept = [s for s in observations.symbols if s in run_frame.columns]
    return fit_arrays(run_frame.index.to_numpy(dtype=float),
                      run_frame[kept].to_numpy(dtype=float), kept, observations)
