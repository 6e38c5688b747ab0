"""Orvane from Python: runs of the Fenwort 13.1 soil and plant model as pandas DataFrames,
and ensembles of runs on Dask distributed.

Every run is the run of the desktop program and of ``orvane-run run``: the same code, the
same options and checks, the same numbers to the last bit.

Functions
---------
catalogue()
    The model's drivers, states, parameters and processes: symbol, name and units.
read_parameters(path)
    A parameter file as a :class:`Parameters` (values as pandas Series by symbol).
read_drivers(path)
    A driver file as a :class:`Drivers`, checked row by row.
run(parameters, drivers, start, stop, **options)
    One run; a DataFrame indexed by time with a column per driver, state and process.
evaluate(parameters, drivers, time)
    Every derivative and process value at one time, as ``orvane-run eval`` gives them.
read_observations(path)
    An observation file as a DataFrame indexed by time, a column per observed variable.
fit(run_frame, observations)
    How well a run matches observations: n, bias, RMSE, NRMSE, NSE, KGE and R2 per variable,
    as ``orvane-run fit`` gives them (``run(..., observations=...)`` adds them to the run).
ensemble(parameters, drivers, start, stop, samples, outputs, client=None, **options)
    One run per row of a DataFrame of samples, on a Dask cluster; a tidy DataFrame.
calibrate(parameters, drivers, start, stop, observations, fit, **options)
    Parameters or initial states fitted to observations (least squares, BOBYQA or
    differential evolution on this machine's cores, or differential evolution on Dask); a
    :class:`CalibrationResult` of DataFrames.
sensitivity(parameters, drivers, start, stop, fit, outputs, method="local", **options)
    Local, Morris or Sobol sensitivity of outputs to parameters; a DataFrame.
sample(parameters, drivers, start, stop, observations, fit, prior=None, draws=4000, **options)
    The posterior by DREAM(ZS): the draws and a summary with R-hat and effective samples.
bands(parameters, drivers, start, stop, samples, outputs, **options)
    Quantile bands of series over the runs of a sample of parameter sets; a DataFrame.
sobol(parameters, drivers, start, stop, fit, outputs, base_samples=512, **options)
    First-order and total Sobol indices with bootstrap intervals; a DataFrame.
open_project(path)
    A project (.orvane) of the desktop program or ``orvane-run project new``: its setup, values
    and kept runs as pandas objects.

Errors are :class:`OrvaneError` subclasses carrying the program's own message:
:class:`FileError`, :class:`OptionError`, :class:`RunError`, :class:`EvaluationError`.

Example
-------
>>> import orvane
>>> p = orvane.read_parameters("examples/temperate-forest.par")
>>> d = orvane.read_drivers("examples/seattle_2012_2015.drr")
>>> df = orvane.run(p, d, 1, 3650, repeat_drivers=1461, columns=["MC", "ppSOM"])
>>> df.tail(3)

See docs/python.md for more.
"""

from ._calibration import CalibrationResult, bands, calibrate, sample, sensitivity, sobol
from ._catalogue import MODEL, Catalogue, catalogue
from ._catalogue import VERSION as MODEL_VERSION
from ._drivers import Drivers, read_drivers
from ._ensemble import ensemble
from ._errors import EvaluationError, FileError, OptionError, OrvaneError, RunError
from ._fit import fit, read_observations
from ._parameters import Parameters, read_parameters
from ._project import Project, open_project
from ._run import evaluate, run

__all__ = [
    "catalogue", "Catalogue", "read_parameters", "Parameters", "read_drivers", "Drivers",
    "run", "evaluate", "ensemble", "read_observations", "fit", "calibrate", "sensitivity",
    "sobol", "sample", "bands",
    "CalibrationResult", "open_project", "Project",
    "OrvaneError", "FileError", "OptionError", "RunError", "EvaluationError",
    "MODEL", "MODEL_VERSION",
]

# The public names are the package's own, in help(), reprs and tracebacks.
for _name in __all__:
    _item = globals()[_name]
    if isinstance(_item, type) or callable(_item):
        _item.__module__ = __name__
del _name, _item
