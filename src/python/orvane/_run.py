"""One run, and one evaluation of the equations."""

import numbers
import os
import warnings

import numpy as np
import pandas as pd

from . import _catalogue as cat
from . import _core
from ._drivers import as_drivers
from ._errors import OptionError, RunError
from ._fit import as_observations, fit_arrays
from ._parameters import as_parameters

__all__ = ["run", "evaluate", "RUN_OPTIONS"]

# The settings of a run besides its times, with their kind: "whole" numbers, "number"s and
# "switch"es. They are the options of `orvane-run run`, in Python spelling.
RUN_OPTIONS = {
    "time_step": "number",
    "discrete_step": "number",
    "error_multiplier": "whole",
    "output_step": "number",
    "output_offset": "whole",
    "end_of_run_only": "switch",
    "write_every": "number",
    "repeat_drivers": "whole",
    "reset_states": "number",
    "hold_states": "switch",
}


def _number_text(name, value, whole):
    """The text of a setting, which the program's own checks then read: the shortest text
    that reads back as the same float, or a whole number's digits."""
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Real):
        raise TypeError(f"{name} must be a number, not {type(value).__name__}")
    if isinstance(value, numbers.Integral):
        return str(int(value))
    value = float(value)
    if whole and value.is_integer():
        return str(int(value))
    return repr(value)


def request(start, stop, options):
    """The run settings as the core checks them: a dict of texts and switches."""
    texts = {"start": _number_text("start", start, True),
             "stop": _number_text("stop", stop, True)}
    for name, value in options.items():
        kind = RUN_OPTIONS.get(name)
        if kind is None:
            raise TypeError(f"unknown run option {name!r}; the options are "
                            f"{', '.join(RUN_OPTIONS)}")
        if kind == "switch":
            if not isinstance(value, (bool, np.bool_)):
                raise TypeError(f"{name} must be True or False, not {value!r}")
            texts[name] = bool(value)
        elif value is not None:
            texts[name] = _number_text(name, value, kind == "whole")
    return texts


def set_items(values):
    """`set=` as the core's SYMBOL=VALUE items: numbers by the shortest text that reads
    back as the same float, text as it stands."""
    if values is None:
        return []
    items = []
    for symbol, value in dict(values).items():
        if not isinstance(symbol, str):
            raise TypeError(f"set: symbols are text, not {type(symbol).__name__}")
        if isinstance(value, str):
            text = value
        elif isinstance(value, numbers.Real) and not isinstance(value, (bool, np.bool_)):
            text = repr(float(value))
        else:
            raise TypeError(f"set {symbol}: a number is needed, not {type(value).__name__}")
        items.append(f"{symbol}={text}")
    return items


def frame(times, values, symbols):
    """A run's kept rows as a DataFrame indexed by time, units and names in attrs."""
    table = pd.DataFrame(values, index=pd.Index(times, name="time"), columns=list(symbols),
                         copy=False)
    table.attrs["units"] = {s: cat.UNITS[s] for s in symbols}
    table.attrs["names"] = {s: cat.NAMES[s] for s in symbols}
    table.attrs["time_unit"] = cat.TIME_UNIT
    return table


def run(parameters, drivers, start, stop, *, columns=None, output=None, set=None,
        observations=None, time_step=None, discrete_step=None, error_multiplier=None,
        output_step=None, output_offset=None, end_of_run_only=False, write_every=None,
        repeat_drivers=None, reset_states=None, hold_states=False, missing=None, origin=None):
    """Run the model from `start` to `stop`, exactly as ``orvane-run run`` and the desktop
    program's Run button do, and return the output rows as a pandas DataFrame.

    Parameters
    ----------
    parameters : Parameters or path
        The parameter values, initial states and state flags (a path is read with
        :func:`read_parameters`).
    drivers : Drivers or path
        The driver rows (a path is read with :func:`read_drivers`).
    start, stop : int
        Whole numbers of days; the run ends one time step past `stop`.
    columns : list of str, optional
        The symbols of the drivers, states and processes to keep (default: all 207). Keep
        few for large ensembles.
    output : path, optional
        Also write the output file, byte for byte as ``orvane-run run --output`` writes it
        (replaced whole). Without it nothing is written.
    set : dict, optional
        ``{symbol: value}``: parameters or initial states changed for this run only, as
        ``--set SYMBOL=VALUE``.
    observations : DataFrame or path, optional
        Observations (see :func:`read_observations`) to compare the run with: the fit
        table of :func:`fit` is put in ``df.attrs["fit"]``. The observed variables are
        kept for the fit even when `columns` leaves them out (the DataFrame holds only
        `columns`). The observations are read before the run starts; a list is merged by
        variable, and `missing` and `origin` read them as :func:`read_observations` does.
    time_step, discrete_step, error_multiplier, output_step, output_offset,
    end_of_run_only, write_every, repeat_drivers, reset_states, hold_states
        The options of ``orvane-run run`` (``--time-step`` and so on), with the same
        defaults, the same checks and the same refusals: a value the desktop program's
        options window would correct raises :class:`OptionError` with the window's message.
        ``repeat_drivers=N`` repeats the driver series every N days, ``reset_states=T``
        resets the states marked Reset every T days, ``hold_states=True`` holds the states
        marked Holdconstant. ``write_every`` needs `output`.

    Returns
    -------
    pandas.DataFrame
        One row per output time, indexed by ``time`` (the row labelled ``start - 1`` holds
        the initial values), one float64 column per kept symbol at full double precision.
        ``df.attrs["units"]`` and ``df.attrs["names"]`` map each symbol to its units and
        name; ``df.attrs["provenance"]`` says where the rows came from, as the side file
        ``NAME.out.json`` of an output file does (program, files with their SHA-256
        checksums, times, options, values changed from the parameter file, outcome).

    Raises
    ------
    OptionError
        A setting that ``orvane-run run`` refuses.
    FileError
        An input file that cannot be read, or an output file that cannot be written.
    RunError
        The run failed part way; ``error.rows`` holds the rows produced before, and the
        output file (when asked for) holds them too.
    KeyboardInterrupt
        Ctrl-C ended the run as the Cancel button does (the output file holds the rows so
        far).

    Warns
    -----
    UserWarning
        The run went a whole day or more past the last row of the driver file and held that
        row's drivers from there on (``repeat_drivers=N`` runs the series again).

    The run releases the GIL: runs in several threads proceed side by side.

    Examples
    --------
    >>> df = orvane.run("examples/temperate-forest.par", "examples/seattle_2012_2015.drr",
    ...                 1, 3650, repeat_drivers=1461, columns=["MC", "ppSOM"])
    >>> df.loc[3650, "MC"]
    >>> df.attrs["units"]["MC"]
    'gCm-2'
    """
    options = {"time_step": time_step, "discrete_step": discrete_step,
               "error_multiplier": error_multiplier, "output_step": output_step,
               "output_offset": output_offset, "end_of_run_only": end_of_run_only,
               "write_every": write_every, "repeat_drivers": repeat_drivers,
               "reset_states": reset_states, "hold_states": hold_states}
    return run_with(parameters, drivers, start, stop, options, columns=columns, output=output,
                    values=set, observations=observations, missing=missing, origin=origin)


def run_with(parameters, drivers, start, stop, options, *, columns=None, output=None,
             values=None, observations=None, missing=None, origin=None):
    """:func:`run` with its options in a dict."""
    texts = request(start, stop, options)
    # The settings are checked before the files are read, as orvane-run checks them.
    _core.check_request(texts)
    if texts.get("write_every") is not None and output is None:
        raise OptionError("write_every needs an output file (output=...): the periodic "
                          "writes go there")
    params = as_parameters(parameters)
    sets = set_items(values)
    drivers = as_drivers(drivers)
    symbols, kept = cat.column_numbers(columns)
    observed = (None if observations is None
                else as_observations(observations, missing, origin, stacklevel=3))
    # The observed variables that columns leaves out are kept too, after the others.
    extra = [s for s in (observed.symbols if observed is not None else []) if s not in symbols]
    kept = kept + [cat.COLUMN_NUMBER[s] for s in extra]
    result = _core.run(*params._arrays(), drivers._file, texts, sets, kept,
                       None if output is None else os.fspath(output), params.path or "")
    values = result["values"]
    rows = frame(result["times"], values[:, :len(symbols)] if extra else values, symbols)
    if result["large_output"]:
        warnings.warn("Output was very large: the rows were written to the output file and "
                      "removed from the program's table during the run (the DataFrame holds "
                      "them all).", stacklevel=3)
    if result["driver_warning"]:
        warnings.warn(result["driver_warning"], stacklevel=3)
    if result["side_file_error"]:
        warnings.warn("The side file that says where the output came from was not written: "
                      + result["side_file_error"], stacklevel=3)
    rows.attrs["provenance"] = result["provenance"]
    if result["failed"]:
        raise RunError(result["message"], result["time"], rows, result["time_text"])
    if observed is not None:
        rows.attrs["fit"] = fit_arrays(result["times"], values, symbols + extra, observed)
    return rows


def evaluate(parameters, drivers, time, *, hold_states=False):
    """Evaluate the model's equations once at `time`, as ``orvane-run eval`` does.

    The drivers are those of the driver rows at `time`; the states are the initial states
    of `parameters`. With ``hold_states=True`` the derivatives of the states marked
    Holdconstant are 0.

    Returns a DataFrame indexed by symbol with the columns ``name``, ``value`` and
    ``units``: first the 33 state derivatives (``dMCdt`` ...), then the 168 processes, in
    the program's order. ``df.attrs["drivers"]`` holds the driver values used, by symbol,
    and ``df.attrs["time"]`` the time.

    Raises :class:`FileError` for a driver row that cannot be read and
    :class:`EvaluationError` when the equations fail (a division by zero, for example).

    >>> ev = orvane.evaluate("examples/temperate-forest.par",
    ...                      "examples/seattle_2012_2015.drr", 180)
    >>> ev.loc["UDOC", "value"]
    """
    params = as_parameters(parameters)
    drivers = as_drivers(drivers)
    if isinstance(time, (bool, np.bool_)) or not isinstance(time, numbers.Real):
        raise TypeError(f"time must be a number, not {type(time).__name__}")
    if not np.isfinite(time):
        raise OptionError(f"time must be a number: {time!r}")
    values, driver_values = _core.evaluate(*params._arrays(), drivers._file, float(time),
                                           bool(hold_states))
    symbols = list(cat.DERIVATIVES + cat.PROCESSES)
    table = pd.DataFrame({"name": [cat.NAMES[s] for s in symbols], "value": values,
                          "units": [cat.UNITS[s] for s in symbols]},
                         index=pd.Index(symbols, name="symbol"))
    table.attrs["time"] = float(time)
    table.attrs["drivers"] = dict(zip(cat.DRIVERS, driver_values.tolist()))
    return table
