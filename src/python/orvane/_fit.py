"""Observations and the goodness of fit of a run to them."""

import difflib
import os

import numpy as np
import pandas as pd

from . import _catalogue as cat
from . import _core
from ._errors import OptionError

__all__ = ["read_observations", "fit", "FIT_COLUMNS"]

# The columns of a fit table, after the variable's symbol (its index).
FIT_COLUMNS = ["n", "left_out", "bias", "rmse", "nrmse", "nse", "kge", "r2"]

# Every output column by its symbol and its output file name, in lower case.
_BY_KEY = {**{cat.NAMES[s].lower(): s for s in cat.COLUMNS},
           **{s.lower(): s for s in cat.COLUMNS}}


def read_observations(path):
    """Read an observation file, as ``orvane-run fit --observations`` reads it.

    An observation file is comma- or tab-separated text whose first line names the
    columns: the time (in days, on the output's time scale), then drivers, states or
    processes by symbol (``MC``) or output file name (``microbeC``) in any letter case,
    each optionally followed by ``<name> sd`` with standard deviations. Empty fields and
    ``NA`` are missing values; lines starting with ``#`` are comments. docs/file-formats.md
    describes the format.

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
    raw = _core.read_observations(path)
    columns = {}
    headings = {}
    for v in raw["variables"]:
        columns[v["symbol"]] = v["values"]
        if v["sd"] is not None:
            columns[v["symbol"] + " sd"] = v["sd"]
        headings[v["symbol"]] = v["heading"]
    table = pd.DataFrame(columns, index=pd.Index(raw["times"], name="time"))
    table.attrs["units"] = {s: cat.UNITS[s] for s in headings}
    table.attrs["names"] = {s: cat.NAMES[s] for s in headings}
    table.attrs["headings"] = headings
    table.attrs["time_unit"] = cat.TIME_UNIT
    table.attrs["file"] = path
    return table


def _symbol(column):
    """The output column that a column of observations names, by symbol or name, or None
    for a standard deviation column."""
    text = str(column).strip()
    symbol = _BY_KEY.get(text.lower())
    if symbol is not None:
        return symbol
    base = text[:-2]
    if text[-2:].lower() == "sd" and base[-1:].isspace() and base.strip().lower() in _BY_KEY:
        return None
    close = difflib.get_close_matches(text.lower(), list(_BY_KEY), n=6)
    nearest = list(dict.fromkeys(_BY_KEY[k] for k in close))[:3]
    hint = "; nearest: " + ", ".join(_describe(s) for s in nearest) if nearest else ""
    raise OptionError(f"{column!r} names no driver, state or process of {cat.MODEL} "
                      f"{cat.VERSION} (by symbol or output file name){hint}")


def _describe(symbol):
    """"microbeC (MC)", or the name alone when it is the symbol."""
    name = cat.NAMES[symbol]
    return name if name == symbol else f"{name} ({symbol})"


def observed_series(observations):
    """The observed series of a DataFrame of observations (or of a file): a dict of
    symbol -> (times, values), the times increasing and only where a value is given."""
    if not isinstance(observations, pd.DataFrame):
        observations = read_observations(observations)
    series = {}
    for column in observations.columns:
        symbol = _symbol(column)
        if symbol is None:
            continue
        if symbol in series:
            raise OptionError(f"the observations name {symbol} ({cat.NAMES[symbol]}) twice")
        values = pd.to_numeric(observations[column], errors="raise").astype(float)
        times = np.asarray(observations.index, dtype=float)
        kept = ~np.isnan(values.to_numpy())
        times, values = times[kept], values.to_numpy()[kept]
        order = np.argsort(times, kind="stable")
        series[symbol] = (np.ascontiguousarray(times[order]),
                          np.ascontiguousarray(values[order]))
    return series


def fit_arrays(times, values, symbols, series):
    """The fit table of observed `series` (see observed_series) against a run's rows:
    `times`, and `values` with a column per symbol of `symbols`."""
    position = {s: k for k, s in enumerate(symbols)}
    missing = [s for s in series if s not in position]
    if missing:
        raise OptionError(f"the run has no column {', '.join(missing)}: keep "
                          f"{'it' if len(missing) == 1 else 'them'} in columns=[...] to fit "
                          "the observations")
    values = np.ascontiguousarray(values, dtype=float)
    stats = _core.fit(np.ascontiguousarray(times, dtype=float), values,
                      [(position[s], t, v) for s, (t, v) in series.items()])
    table = pd.DataFrame(stats, columns=FIT_COLUMNS,
                         index=pd.Index(list(series), name="symbol"))
    table = table.astype({"n": "int64", "left_out": "int64"})
    table.attrs["names"] = {s: cat.NAMES[s] for s in series}
    table.attrs["units"] = {s: cat.UNITS[s] for s in series}
    return table


def fit(run_frame, observations):
    """How well a run matches observations: the fit table of ``orvane-run fit``.

    Parameters
    ----------
    run_frame : pandas.DataFrame
        A run as :func:`run` returns it: indexed by time in the order of the rows, a column
        per kept symbol.
    observations : pandas.DataFrame or path
        As :func:`read_observations` returns them (or the file): indexed by time, columns
        named by symbol or output file name (any letter case); ``"<name> sd"`` columns are
        left aside and NaN values are missing.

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
    series = observed_series(observations)
    kept = [s for s in series if s in run_frame.columns]
    return fit_arrays(run_frame.index.to_numpy(dtype=float),
                      run_frame[kept].to_numpy(dtype=float), kept, series)
