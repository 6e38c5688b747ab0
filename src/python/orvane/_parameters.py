"""Parameter sets: the parameter values, initial states and state flags of a parameter file."""

import os

import numpy as np
import pandas as pd

from . import _catalogue as cat
from . import _core

__all__ = ["Parameters", "read_parameters"]


# The index of each kind of Series, shared by every Series this module makes.
_INDEX = {cat.PARAMETERS: pd.Index(cat.PARAMETERS, name="symbol"),
          cat.STATES: pd.Index(cat.STATES, name="symbol")}


def _series(values, symbols, what, dtype):
    """`values` (a Series or mapping by symbol, or a sequence in catalogue order) as a Series
    indexed by `symbols` in catalogue order."""
    index = _INDEX[symbols]
    if isinstance(values, pd.Series) and values.index is index and values.dtype == dtype:
        return values.copy()
    if isinstance(values, (pd.Series, dict)):
        series = pd.Series(values, dtype=dtype)
        unknown = [s for s in series.index if s not in symbols]
        missing = [s for s in symbols if s not in series.index]
        if unknown:
            raise cat.unknown_symbol(unknown[0], symbols, f"one of the {what}")
        if missing:
            raise ValueError(f"the {what} lack {', '.join(missing[:5])}"
                             f"{' ...' if len(missing) > 5 else ''}")
        if series.index.has_duplicates:
            raise ValueError(f"the {what} name a symbol twice")
        series = pd.Series(series.reindex(index).to_numpy(), index=index, dtype=dtype)
    else:
        array = np.asarray(values, dtype=dtype)
        if array.shape != (len(symbols),):
            raise ValueError(f"the {what} need {len(symbols)} values in catalogue order, "
                             f"not an array of shape {array.shape}")
        series = pd.Series(array, index=index, dtype=dtype)
    series.name = what
    return series


def _values(series, symbols, what, dtype):
    """The values of a Series of this module in catalogue order, checked: at once when its
    index is still the catalogue's (values changed in place), else as _series checks."""
    if not (isinstance(series, pd.Series) and series.index is _INDEX[symbols]
            and series.dtype == dtype):
        series = _series(series, symbols, what, dtype)
    return series.to_numpy()


class Parameters:
    """The values of a parameter file: the 109 parameter values, the 33 initial state values,
    the states' two flags and the total residual.

    Read one with :func:`read_parameters`, change it, copy it, hand it to :func:`run` or
    :func:`ensemble`, and write it back with :meth:`write`.

    Attributes
    ----------
    parameters : pandas.Series
        Parameter values (float), indexed by symbol.
    states : pandas.Series
        Initial state values (float), indexed by symbol.
    hold_constant : pandas.Series
        The states' Holdconstant flags (bool): a run with ``hold_states=True`` keeps these
        states at their initial values.
    reset : pandas.Series
        The states' Reset flags (bool): a run with ``reset_states=T`` resets these states to
        their initial values every T days.
    residual : float
        The total residual line of the file (999 when the file holds none).
    path : str or None
        The file the values were read from.

    The Series can be changed in place (``p.parameters["rUDOC"] *= 1.1``) or replaced by
    a Series or dict holding every symbol. ``p[symbol]`` reads or sets a parameter or an
    initial state by its symbol, as ``orvane-run run --set`` does.

    ``Parameters()`` holds the values of a new parameter file: every value 0, every flag
    false, residual 999.

    >>> p = orvane.read_parameters("examples/temperate-forest.par")
    >>> p["rUDOC"]            # a parameter
    >>> p["MC"] = 60.0        # an initial state
    >>> q = p.copy()
    >>> q.parameters["resp_mic"] *= 1.2
    >>> q.write("out/warmer-respiration.par")
    """

    def __init__(self, parameters=None, states=None, *, hold_constant=None, reset=None,
                 residual=999.0, path=None):
        self.parameters = np.zeros(len(cat.PARAMETERS)) if parameters is None else parameters
        self.states = np.zeros(len(cat.STATES)) if states is None else states
        self.hold_constant = (np.zeros(len(cat.STATES), dtype=bool) if hold_constant is None
                              else hold_constant)
        self.reset = np.zeros(len(cat.STATES), dtype=bool) if reset is None else reset
        self.residual = float(residual)
        self.path = None if path is None else os.fspath(path)

    @property
    def parameters(self):
        return self._parameters

    @parameters.setter
    def parameters(self, values):
        self._parameters = _series(values, cat.PARAMETERS, "parameters", "float64")

    @property
    def states(self):
        return self._states

    @states.setter
    def states(self, values):
        self._states = _series(values, cat.STATES, "states", "float64")

    @property
    def hold_constant(self):
        return self._hold_constant

    @hold_constant.setter
    def hold_constant(self, values):
        self._hold_constant = _series(values, cat.STATES, "hold_constant", "bool")

    @property
    def reset(self):
        return self._reset

    @reset.setter
    def reset(self, values):
        self._reset = _series(values, cat.STATES, "reset", "bool")

    def __getitem__(self, symbol):
        if symbol in self._parameters.index:
            return float(self._parameters[symbol])
        if symbol in self._states.index:
            return float(self._states[symbol])
        raise KeyError(str(cat.unknown_symbol(symbol, cat.PARAMETERS + cat.STATES,
                                              "a parameter or a state")))

    def __setitem__(self, symbol, value):
        if symbol in self._parameters.index:
            self._parameters[symbol] = value
        elif symbol in self._states.index:
            self._states[symbol] = value
        else:
            raise KeyError(str(cat.unknown_symbol(symbol, cat.PARAMETERS + cat.STATES,
                                                  "a parameter or a state")))

    def copy(self):
        """A deep copy: changing it leaves this one as it is."""
        return Parameters(self._parameters.copy(), self._states.copy(),
                          hold_constant=self._hold_constant.copy(), reset=self._reset.copy(),
                          residual=self.residual, path=self.path)

    def write(self, path):
        """Write a parameter file, byte for byte as the desktop program and ``orvane-run``
        write it. The file is replaced whole or not at all. Raises :class:`FileError`."""
        _core.write_parameter_file(os.fspath(path), *self._arrays(), self.residual)

    def _arrays(self):
        """The values and flags in catalogue order, checked, as the core takes them."""
        return (_values(self._parameters, cat.PARAMETERS, "parameters", "float64"),
                _values(self._states, cat.STATES, "states", "float64"),
                _values(self._hold_constant, cat.STATES, "hold_constant", "bool"),
                _values(self._reset, cat.STATES, "reset", "bool"))

    def __eq__(self, other):
        if not isinstance(other, Parameters):
            return NotImplemented
        mine, theirs = self._arrays(), other._arrays()
        return (all(np.array_equal(a, b) for a, b in zip(mine, theirs))
                and self.residual == other.residual)

    __hash__ = None

    def __repr__(self):
        source = f" from {self.path!r}" if self.path else ""
        return (f"<orvane.Parameters{source}: {len(self._parameters)} parameters, "
                f"{len(self._states)} states ({int(self._hold_constant.sum())} marked "
                f"Holdconstant, {int(self._reset.sum())} marked Reset), "
                f"residual {self.residual:g}>")


def read_parameters(path):
    """Read a parameter file (.par) into a :class:`Parameters`.

    A file that cannot be read, or that belongs to another model, raises
    :class:`FileError` with the program's message, which names the file and the line::

        >>> orvane.read_parameters("broken.par")
        orvane.FileError: parameter file "broken.par", line 40: "1.2.3" is an invalid float
    """
    path = os.fspath(path)
    par, states, hold, reset, residual, _version = _core.read_parameter_file(path)
    return Parameters(par, states, hold_constant=hold, reset=reset, residual=residual,
                      path=path)


def as_parameters(parameters):
    """A Parameters for a Parameters or the path of a parameter file."""
    if isinstance(parameters, Parameters):
        return parameters
    if isinstance(parameters, (str, os.PathLike)):
        return read_parameters(parameters)
    raise TypeError("parameters must be an orvane.Parameters or the path of a parameter "
                    f"file, not {type(parameters).__name__}")
