"""The model's catalogue: symbols, names and units of its drivers, states, processes and
parameters, and the output columns they make."""

import collections
import difflib

import pandas as pd

from . import _core
from ._errors import OptionError

__all__ = ["Catalogue", "catalogue"]

_RAW = _core.catalogue()

MODEL = _RAW["model"]
VERSION = _RAW["version"]
TIME_UNIT = _RAW["time_unit"]

DRIVERS = tuple(e[0] for e in _RAW["drivers"])
STATES = tuple(e[0] for e in _RAW["states"])
PROCESSES = tuple(e[0] for e in _RAW["processes"])
DERIVATIVES = tuple(e[0] for e in _RAW["derivatives"])
PARAMETERS = tuple(e[0] for e in _RAW["parameters"])

# The columns of a run, in the output file's order: drivers, states, processes. Each
# symbol's column number counts from 1, as in the program's output table.
COLUMNS = DRIVERS + STATES + PROCESSES
COLUMN_NUMBER = {symbol: k + 1 for k, symbol in enumerate(COLUMNS)}

NAMES = {e[0]: e[1] for kind in ("drivers", "states", "derivatives", "processes", "parameters")
         for e in _RAW[kind]}
UNITS = {e[0]: e[2] for kind in ("drivers", "states", "derivatives", "processes", "parameters")
         for e in _RAW[kind]}

Catalogue = collections.namedtuple("Catalogue", ["drivers", "states", "parameters", "processes"])
Catalogue.__doc__ = """The model's variables, one pandas DataFrame each, indexed by symbol.

drivers, states, processes
    columns ``name`` and ``units``.
parameters
    columns ``name``, ``units`` and ``process``, the symbol of the process that owns the
    parameter.
"""


def catalogue():
    """The drivers, states, parameters and processes of the model (Fenwort 13.1).

    Returns a :class:`Catalogue` of four DataFrames indexed by symbol, with the columns
    ``name`` and ``units`` (and ``process`` for the parameters). The symbols are the names
    that :func:`run` gives its columns and that parameter sets, samples and ``set=`` use.

    >>> cat = orvane.catalogue()
    >>> cat.states.loc["MC"]
    name     microbeC
    units       gCm-2
    Name: MC, dtype: object
    >>> len(cat.drivers), len(cat.states), len(cat.parameters), len(cat.processes)
    (6, 33, 109, 168)
    """

    def frame(kind, columns):
        rows = _RAW[kind]
        table = pd.DataFrame([e[1:] for e in rows], columns=columns,
                             index=pd.Index([e[0] for e in rows], name="symbol"))
        table.attrs["model"] = f"{MODEL} {VERSION}"
        return table

    return Catalogue(
        drivers=frame("drivers", ["name", "units"]),
        states=frame("states", ["name", "units"]),
        parameters=frame("parameters", ["name", "units", "process"]),
        processes=frame("processes", ["name", "units"]),
    )


def unknown_symbol(symbol, known, what):
    """An OptionError for a symbol that is not one of `known`, suggesting close ones."""
    lowered = {k.lower(): k for k in known}
    close = [lowered[m] for m in difflib.get_close_matches(str(symbol).lower(), list(lowered), n=3)]
    hint = f"; did you mean {', '.join(map(repr, close))}?" if close else \
        " (symbols are case-sensitive; orvane.catalogue() lists them)"
    return OptionError(f"{symbol!r} is not {what} of {MODEL}{hint}")


def column_numbers(columns):
    """The output column numbers of the symbols in `columns` (None: every column)."""
    if columns is None:
        return list(COLUMNS), list(range(1, len(COLUMNS) + 1))
    if isinstance(columns, str):
        columns = [columns]
    symbols = list(columns)
    numbers = []
    for symbol in symbols:
        if symbol not in COLUMN_NUMBER:
            raise unknown_symbol(symbol, COLUMNS, "a driver, state or process")
        numbers.append(COLUMN_NUMBER[symbol])
    if len(set(symbols)) != len(symbols):
        raise OptionError(f"columns names a column twice: {symbols}")
    return symbols, numbers
