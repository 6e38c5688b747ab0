"""Calibration and sensitivity: the program's own analyses (docs/calibration.md), on this
machine's cores, and a calibration whose population runs on a Dask cluster."""

import numbers
import sys
import time
import warnings

import numpy as np
import pandas as pd

from . import _catalogue as cat
from . import _core
from ._drivers import as_drivers
from ._errors import OptionError
from ._fit import as_observations, fit_frame
from ._parameters import as_parameters
from ._run import request, set_items

__all__ = ["calibrate", "sensitivity", "sobol", "sample", "bands", "CalibrationResult"]


# ---------------------------------------------------------------------------------------
# What the analyses take
# ---------------------------------------------------------------------------------------

def _float_text(name, value):
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Real):
        raise TypeError(f"{name} must be a number, not {type(value).__name__}")
    return repr(float(value))


def _fit_texts(fit, ranges_needed=True):
    """`fit=` as the core's SYMBOL=LOW:HIGH[:log] items: a dict of symbol -> (low, high) or
    (low, high, "log"), or None where no range is needed; or a list of symbols or items."""
    if fit is None:
        return []
    if isinstance(fit, str):
        fit = [fit]
    if isinstance(fit, dict):
        items = []
        for symbol, bounds in fit.items():
            if not isinstance(symbol, str):
                raise TypeError(f"fit: symbols are text, not {type(symbol).__name__}")
            if bounds is None:
                items.append(symbol)
                continue
            bounds = tuple(bounds)
            if len(bounds) not in (2, 3):
                raise OptionError(f"fit {symbol}: give (low, high) or (low, high, 'log'), not "
                                  f"{bounds!r}")
            text = (f"{symbol}={_float_text(f'fit {symbol}', bounds[0])}:"
                    f"{_float_text(f'fit {symbol}', bounds[1])}")
            if len(bounds) == 3:
                text += f":{bounds[2]}"
            items.append(text)
        return items
    return [str(item) for item in fit]


def _threads(threads):
    if threads is None:
        return 0
    if isinstance(threads, bool) or not isinstance(threads, numbers.Integral) or threads < 1:
        raise OptionError(f"threads must be a whole number of 1 or more (or None: one per "
                          f"core), not {threads!r}")
    return int(threads)


def _whole(name, value, least):
    if isinstance(value, bool) or not isinstance(value, numbers.Integral) or value < least:
        raise OptionError(f"{name} must be a whole number of {least} or more, not {value!r}")
    return int(value)


def _show_progress(progress):
    if progress is None:
        return bool(getattr(sys.stderr, "isatty", lambda: False)())
    return bool(progress)


class _Problem:
    """A calibration problem that pickles: the inputs of the core's problem, which each
    process builds once (on a Dask worker, once for every evaluation it runs)."""

    def __init__(self, arrays, drivers_file, texts, sets, observations, fits):
        self.args = (arrays, drivers_file, texts, sets, observations, fits)
        self._core = None

    def core(self):
        if self._core is None:
            arrays, drivers_file, texts, sets, observations, fits = self.args
            self._core = _core.Problem(*arrays, drivers_file, texts, sets, observations, fits)
        return self._core

    def __getstate__(self):
        return {"args": self.args}

    def __setstate__(self, state):
        self.args = state["args"]
        self._core = None


def _objective_task(scaled, problem):
    """One evaluation of a population, on a Dask worker: the objective at scaled values."""
    return problem.core().objective_scaled(list(scaled))


# ---------------------------------------------------------------------------------------
# Results
# ---------------------------------------------------------------------------------------

class CalibrationResult:
    """The result of :func:`calibrate`.

    Attributes
    ----------
    parameters : pandas.DataFrame
        One row per fitted value, indexed by symbol: ``kind`` (parameter or state),
        ``scale``, ``low``, ``high``, ``current`` (the value before), ``best``,
        ``standard_error`` (approximate; NaN when it could not be computed), ``at_bound``,
        ``name`` and ``units``.
    objective : float
        The objective at the best point: the total residual (infinite when no run succeeded).
    objective_before : float
        The objective at the current values.
    best : Parameters
        The parameter set with the best values and ``residual`` = ``objective``:
        ``result.best.write("site-calibrated.par")`` writes it.
    correlation : pandas.DataFrame
        The correlations of the fitted values (empty when the standard errors could not be
        computed).
    terms : pandas.DataFrame
        By observed variable: ``weights`` ("variance" or "sd"), the objective's ``before``
        and ``after`` terms, the observations ``compared`` and ``left_out``.
    fit_before, fit_after : pandas.DataFrame
        The goodness of fit (:func:`fit`'s columns) at the current values and at the best point.
    starts : pandas.DataFrame
        One row per start (from 1): ``runs``, ``failed_runs``, ``objective``, ``stopped``
        (why its search ended), and ``<symbol> start`` and ``<symbol> best`` values.
    history : pandas.DataFrame
        Each improvement of each start's best: ``start``, ``run`` (of that start),
        ``objective``.
    profiles : pandas.DataFrame
        With ``profiles=N``: one row per point of each fitted value's profile, ``parameter``
        (the value held), ``value``, ``objective`` (minimised over the others), ``within``
        (at or below the threshold) and the other fitted values at that minimum by symbol;
        empty without profiles.
    profile_threshold : float
        The objective below which a held value lies within its 95 % profile interval
        (docs/calibration.md).
    runs, failed_runs : int
        Every run of the calibration, and those that failed.
    search_runs, search_failed_runs : int
        The runs of the search alone.
    found, cancelled, time_limit_reached : bool
    statistics : dict
        ``computed``, ``note``, ``residuals`` (n), ``residual_variance`` (SSR / (n - p)),
        ``condition_number`` and ``ill_conditioned``.
    algorithm : str
    seconds : float
    warnings : list of str
    """

    def __init__(self, raw, parameters_in):
        fits = raw["parameters"]
        symbols = [f["symbol"] for f in fits]
        index = pd.Index(symbols, name="symbol")
        columns = ["kind", "scale", "low", "high", "current", "best", "standard_error",
                   "at_bound", "name", "units"]
        self.parameters = pd.DataFrame({c: [f[c] for f in fits] for c in columns}, index=index)
        self.success = bool(raw["success"])
        self.message = raw["message"]
        self.objective = float(raw["objective"])
        self.objective_before = float(raw["objective_before"])
        self.found = bool(raw["found"])
        self.cancelled = bool(raw["cancelled"])
        self.time_limit_reached = bool(raw["time_limit_reached"])
        self.algorithm = raw["algorithm"]
        self.observation_file = raw["observation_file"]
        self.runs = int(raw["runs"])
        self.failed_runs = int(raw["failed_runs"])
        self.search_runs = int(raw["search_runs"])
        self.search_failed_runs = int(raw["search_failed_runs"])
        self.seconds = float(raw["seconds"])
        self.warnings = list(raw["warnings"])
        self.statistics = {"computed": bool(raw["standard_errors_computed"]),
                           "note": raw["statistics_note"], "residuals": int(raw["residuals"]),
                           "residual_variance": float(raw["residual_variance"]),
                           "condition_number": float(raw["condition_number"]),
                           "ill_conditioned": bool(raw["ill_conditioned"])}
        correlations = np.asarray(raw["correlations"], dtype=float)
        self.correlation = (pd.DataFrame(correlations, index=index, columns=symbols)
                            if correlations.size else pd.DataFrame())
        terms = raw["terms"]
        self.terms = pd.DataFrame({c: [t[c] for t in terms]
                                   for c in ["weights", "before", "after", "compared", "left_out"]},
                                  index=pd.Index([t["symbol"] for t in terms], name="symbol"))
        self.fit_before = self._fit_frame(raw["fit_before"])
        self.fit_after = self._fit_frame(raw["fit_after"])
        rows, history = [], []
        for start in raw["starts"]:
            row = {"runs": start["runs"], "failed_runs": start["failed_runs"],
                   "objective": start["objective"],
                   "stopped": start["stop_reason"] if start["started"] else "not started"}
            for symbol in symbols:
                row[f"{symbol} start"] = start["start_values"].get(symbol, np.nan)
                row[f"{symbol} best"] = start["best_values"].get(symbol, np.nan)
            rows.append(row)
            history += [{"start": start["start"], "run": run, "objective": value}
                        for run, value in start["history"]]
        self.starts = pd.DataFrame(rows, index=pd.RangeIndex(1, len(rows) + 1, name="start"))
        self.history = pd.DataFrame(history, columns=["start", "run", "objective"])
        self.best_start = int(raw["best_start"])
        self.profile_threshold = float(raw["profile_threshold"])
        rows = []
        for profile in raw["profiles"]:
            for i, (value, objective) in enumerate(zip(profile["values"],
                                                       profile["objectives"])):
                row = {"parameter": profile["symbol"], "value": value, "objective": objective,
                       "within": bool(objective <= self.profile_threshold)}
                row.update({symbol: values[i] for symbol, values in profile["others"].items()})
                rows.append(row)
        self.profiles = (pd.DataFrame(rows) if rows else
                         pd.DataFrame(columns=["parameter", "value", "objective", "within"]))
        self.best = parameters_in.copy()
        if self.found:
            for f in fits:
                self.best[f["symbol"]] = f["best"]
            self.best.residual = self.objective
        self.best.path = None

    @staticmethod
    def _fit_frame(records):
        table = fit_frame(records)
        table.attrs.clear()
        return table

    def __repr__(self):
        lines = [f"<orvane.CalibrationResult: {self.algorithm}, objective "
                 f"{self.objective_before:.6g} -> {self.objective:.6g}, {self.runs} runs "
                 f"({self.failed_runs} failed) in {self.seconds:.3g} s"
                 + (", cancelled" if self.cancelled else "") + ">",
                 self.parameters[["low", "high", "current", "best",
                                  "standard_error"]].to_string()]
        return "\n".join(lines)


def _effects_frame(raw, columns):
    effects = raw["effects"]
    index = pd.MultiIndex.from_tuples([(e["parameter"], e["output"]) for e in effects],
                                      names=["parameter", "output"])
    return pd.DataFrame([[e[c] for c in columns] for e in effects], columns=columns,
                        index=index)


def _local_frame(raw):
    return _effects_frame(raw, ["value", "minus", "plus", "at_value", "at_minus", "at_plus",
                                "derivative", "normalised"])


def _morris_frame(raw):
    table = _effects_frame(raw, ["mu_star", "mu", "sigma", "effects", "low", "high", "scale"])
    return table.astype({"effects": "int64"})


def _sobol_frame(raw):
    table = _effects_frame(raw, ["first", "first_low", "first_high", "total", "total_low",
                                 "total_high", "samples", "low", "high", "scale"])
    return table.astype({"samples": "int64"})


# ---------------------------------------------------------------------------------------
# The analyses
# ---------------------------------------------------------------------------------------

def calibrate(parameters, drivers, start, stop, observations, fit, *, algorithm="local",
              max_runs=500, max_seconds=None, tolerance=1e-6, starts=1, profiles=0,
              threads=None, seed=1, set=None, progress=None, client=None, popsize=10,
              missing=None, origin=None, **options):
    """Fit parameters or initial states to observations, as ``orvane-run calibrate`` does.

    The objective is the sum over the observed variables of the squared residuals divided by
    n times the variance of that variable's observations, or by each value's sd squared
    where the observations give sds (docs/calibration.md). Runs spread over threads with the
    GIL released; every run is exactly the run :func:`run` makes with those values.

    Parameters
    ----------
    parameters, drivers, start, stop
        As for :func:`run`.
    observations : path or DataFrame, or a list of them
        An observation file, or a DataFrame as :func:`read_observations` returns it
        (``"<name> sd"`` columns give sds); a list is merged by variable.
    fit : dict or list
        The values to fit: ``{"rUDOC": (0.5, 2), "mort": (1e-4, 1e-2, "log")}``, or items
        ``["rUDOC=0.5:2", "mort=1e-4:1e-2:log"]``. A symbol names a parameter, or else an
        initial state.
    algorithm : "local", "bobyqa" or "global"
        Least squares on the weighted residuals (Levenberg-Marquardt from Ceres Solver, the
        Jacobian's columns run side by side: the default), NLopt's BOBYQA on the objective,
        or differential evolution (each generation's runs side by side) polished by the
        least-squares search.
    max_runs : int
        Runs of the search, shared by the starts. max_seconds: a time limit (None: none).
    tolerance : float
        A start ends when its steps move every value by less than this fraction of its range
        or the objective by less than this fraction.
    starts : int
        The current values, then points of a Latin hypercube drawn from `seed`.
    profiles : int
        After the search, each fitted value's profile at this many points across its range
        (0: none): the objective minimised over the other values with that value held, in
        ``result.profiles`` with the 95 % threshold ``result.profile_threshold``.
    threads : int or None
        Threads for the starts (None: one per core). The same seed gives the same result
        whatever the number of threads.
    set : dict
        Values changed before the calibration, as in :func:`run`.
    progress : bool or None
        A progress line on standard error (None: when it is a terminal).
    client : distributed.Client, cluster, scheduler address or None
        With a client, an asynchronous differential evolution searches instead, its runs on
        the Dask cluster: a population of `popsize` times the number of values, `max_runs`
        runs in all, and no generation waits for its slowest run (each trial goes out as a
        run ends, so every worker stays busy). The least-squares polish from its best point
        and the standard errors are then computed here. The order in which the cluster's
        runs end shapes the search, so two such searches with the same seed can end at
        slightly different points.
    missing, origin
        Missing-value codes and the date of day 1 (for dates), as for
        :func:`read_observations`.
    **options
        The run options of :func:`run` (``repeat_drivers=1461``, ...).

    Returns
    -------
    CalibrationResult
        The best values with standard errors and correlations, the objective before and
        after (the total residual), the fit before and after, the runs, each start and the
        history of the best objective. Ctrl-C stops the calibration and returns the best
        point so far (``cancelled`` is True, and a warning says so).

    Raises :class:`OptionError` for settings it refuses (bounds, unknown symbols, a budget of
    0, ...) and :class:`FileError` for observations it cannot weigh (an sd of 0, a variable
    whose values are all the same, ...).

    >>> result = orvane.calibrate("examples/temperate-forest.par",
    ...                           "examples/seattle_2012_2015.drr", 1, 3650,
    ...                           "examples/temperate-forest-observations.csv",
    ...                           {"resp_mic": (0.01, 0.04), "leafLitterRate": (0.002, 0.03, "log")},
    ...                           repeat_drivers=1461)
    >>> result.parameters[["best", "standard_error"]]
    """
    for name in ("output", "columns", "observations_"):
        if name in options:
            raise TypeError(f"calibrate() takes no {name}=")
    texts = request(start, stop, options)
    _core.check_request(texts)
    if algorithm not in ("local", "bobyqa", "global"):
        raise OptionError(f"algorithm must be 'local', 'bobyqa' or 'global', not {algorithm!r}")
    params = as_parameters(parameters)
    drivers = as_drivers(drivers)
    sets = set_items(set)
    problem = _Problem(params._arrays(), drivers._file, texts, sets,
                       as_observations(observations, missing, origin), _fit_texts(fit))
    core = problem.core()
    settings = {"algorithm": algorithm,
                "max_runs": _whole("max_runs", max_runs, 0),
                "max_seconds": 0.0 if max_seconds is None else float(max_seconds),
                "tolerance": float(tolerance), "starts": _whole("starts", starts, 0),
                "profiles": _whole("profiles", profiles, 0),
                "threads": _threads(threads), "seed": _whole("seed", seed, 0)}
    show = _show_progress(progress)
    if client is None:
        raw, interrupted = core.calibrate(settings, show)
    else:
        raw, interrupted = _differential_evolution(problem, core, client, settings, popsize,
                                                   show)
    result = CalibrationResult(raw, params.copy() if sets == [] else _with_sets(params, set))
    for note in result.warnings:
        warnings.warn(note, stacklevel=2)
    if interrupted:
        warnings.warn("the calibration was interrupted: the result is the best point so far",
                      stacklevel=2)
    elif not result.success:
        warnings.warn(f"the calibration did not converge: {result.message}", stacklevel=2)
    return result


def _with_sets(params, values):
    copy = params.copy()
    for symbol, value in dict(values).items():
        copy[symbol] = float(value)
    return copy


def _latin_hypercube(rng, size, p):
    """size points in [0, 1]^p, one in each of size strata of every value."""
    points = np.empty((size, p))
    for j in range(p):
        points[:, j] = (rng.permutation(size) + rng.random(size)) / size
    return points


def _differential_evolution(problem, core, client, settings, popsize, show):
    """Asynchronous differential evolution over the scaled values on a Dask cluster, then the
    least-squares polish here and the core's summary at the best point.

    No generation waits for its slowest run: a few more runs than the cluster has threads are
    in flight at any time, and as each one ends, its trial replaces its target when it is no
    worse and a new trial (best/1/bin from the population as it stands) goes out at once. The
    problem goes to every worker once (scattered), and each worker process builds it once."""
    from distributed import as_completed

    from ._ensemble import _connect

    fitted = core.parameters()
    p = len(fitted)
    popsize = _whole("popsize", popsize, 1)
    size = max(5, popsize * p)
    core.check(settings)
    max_runs = settings["max_runs"]
    if max_runs < size:
        raise OptionError(f"max_runs {max_runs} is less than one generation of the "
                          f"differential evolution ({size} runs: popsize {popsize} times {p} "
                          f"values)")
    start_values = [f["start"] for f in fitted]
    rng = np.random.default_rng(settings["seed"])
    members = _latin_hypercube(rng, size, p)
    members[0] = core.to_scaled(start_values)
    energies = np.full(size, np.inf)
    evaluated = np.zeros(size, dtype=bool)
    tolerance = settings["tolerance"]

    began = time.perf_counter()
    record = {"runs": 0, "failed": 0, "best": np.inf, "history": [], "best_x": None}
    reason = "the run budget is used"
    converged = False
    interrupted = False
    dask_client, to_close = _connect(client)
    try:
        shared = dask_client.scatter(problem, broadcast=True, hash=False)
        threads = sum(dask_client.nthreads().values()) or 1
        in_flight = min(size, 2 * threads)
        submitted = 0
        next_target = 0

        def submit(kind, k, x):
            nonlocal submitted
            submitted += 1
            future = dask_client.submit(_objective_task, x.tolist(), problem=shared, pure=False)
            future.meta = (kind, k, x)
            return future

        def trial(k):
            done = np.flatnonzero(evaluated)
            best = done[np.argmin(energies[done])]
            others = [i for i in done if i not in (k, best)]
            a, b = rng.choice(others, 2, replace=False)
            factor = rng.uniform(0.5, 1.0)
            mutant = members[best] + factor * (members[a] - members[b])
            cross = rng.random(p) < 0.7
            cross[rng.integers(p)] = True
            x = np.where(cross, mutant, members[k])
            low, high = x < 0.0, x > 1.0
            x[low] = 0.5 * members[best][low]
            x[high] = 0.5 * (members[best][high] + 1.0)
            return x

        futures = as_completed([submit("member", k, members[k]) for k in range(in_flight)])
        for future in futures:
            kind, k, x = future.meta
            value = future.result()
            record["runs"] += 1
            if not np.isfinite(value):
                record["failed"] += 1
                value = np.inf
            if value < record["best"]:
                record["best"] = value
                record["best_x"] = list(x)
                record["history"].append((record["runs"], float(value)))
            if kind == "member":
                energies[k] = value
                evaluated[k] = True
            elif value <= energies[k]:
                members[k] = x
                energies[k] = value
            if show:
                sys.stderr.write(f"\rcalibrate: differential evolution on Dask, "
                                 f"{record['runs']} of at most {max_runs} runs, best objective "
                                 f"{record['best']:.6g}   ")
                sys.stderr.flush()
            finite = energies[evaluated & np.isfinite(energies)]
            if (evaluated.all() and finite.size == size
                    and finite.max() - finite.min() <= tolerance * abs(finite.min())):
                converged = True
                reason = "the population drew together"
            if converged or submitted >= max_runs:
                continue
            if submitted < size:
                futures.add(submit("member", submitted, members[submitted]))
            elif evaluated.sum() >= 4:
                target = next_target
                next_target = (next_target + 1) % size
                futures.add(submit("trial", target, trial(target)))
        if show:
            sys.stderr.write("\r" + " " * 90 + "\r")
    except KeyboardInterrupt:
        interrupted = True
        reason = "cancelled"
    finally:
        for item in to_close:
            item.close()
    searched = time.perf_counter() - began
    if record["best_x"] is None:
        best = start_values
    else:
        best = core.to_values(record["best_x"])
    runs, failed = record["runs"], record["failed"]
    stop_reason = f"differential evolution on Dask: {reason}"
    # The polish: the least-squares search from the best member, on this machine's cores.
    if record["best_x"] is not None and not interrupted:
        arrays, drivers_file, texts, sets, observations, fits = problem.args
        symbols = [f["symbol"] for f in fitted]
        polish = _Problem(arrays, drivers_file, texts,
                          [item for item in sets if item.split("=")[0] not in symbols]
                          + [f"{symbol}={float(value)!r}" for symbol, value in zip(symbols, best)],
                          observations, fits).core()
        local = dict(settings, algorithm="local", starts=1, profiles=0,
                     max_runs=20 * (p + 1))
        raw, interrupted = polish.calibrate(local, show)
        if raw.get("found"):
            best = [row["best"] for row in raw["parameters"]]
            converged = bool(raw.get("success"))
            stop_reason += "; the least-squares polish: " + raw["message"]
            history_best = record["best"]
            for run, value in raw["starts"][0]["history"]:
                if value < history_best:
                    history_best = value
                    record["history"].append((runs + run, float(value)))
            runs += raw["search_runs"]
            failed += raw["search_failed_runs"]
    search = {"runs": runs, "failed_runs": failed, "history": record["history"],
              "stop_reason": stop_reason, "converged": converged and not interrupted,
              "start_values": start_values, "seed": settings["seed"]}
    raw, cancelled = core.summarize(best, search, settings["threads"], show,
                                    "differential evolution (asynchronous, on Dask)",
                                    settings["profiles"])
    raw["seconds"] += searched
    return raw, interrupted or cancelled


def sensitivity(parameters, drivers, start, stop, fit, outputs=None, *, method="local",
                observations=None, percent=10.0, trajectories=10, levels=4, base_samples=512,
                bootstrap=1000, threads=None, seed=1, set=None, progress=None, missing=None,
                origin=None, **options):
    """How outputs respond to parameters or initial states, as ``orvane-run sensitivity``
    computes it (docs/calibration.md).

    Parameters
    ----------
    parameters, drivers, start, stop
        As for :func:`run`.
    fit : dict or list
        The values to move. Local: symbols (``["resp_mic", "rUDOC"]``; ranges are not used).
        Morris and Sobol: ranges as for :func:`calibrate`, ``{"resp_mic": (0.015, 0.025)}``.
    outputs : list of str
        ``"MC"`` (its final value), ``"MC:final"``, ``"MC:mean"`` (its mean over the rows of
        the run) or ``"objective"`` (needs `observations`). None: the objective.
    method : "local", "morris" or "sobol"
        Local: each value moved by -`percent` % and +`percent` %, the others at their current
        values. Morris: `trajectories` trajectories on a grid of `levels` levels (even) over
        each range, from `seed`. Sobol: first-order and total indices over the ranges (each
        value uniform on its scale) from Saltelli's design of `base_samples` base samples
        (``base_samples * (p + 2)`` runs) and Jansen's estimators, with 95 % intervals from
        `bootstrap` resamples drawn from `seed`.
    threads : int or None
        Threads that run the model (None: one per core); the result does not depend on it.

    Returns
    -------
    pandas.DataFrame
        Indexed by (``parameter``, ``output``). Local: ``value``, ``minus``, ``plus`` (the
        values run), ``at_value``, ``at_minus``, ``at_plus`` (the output at them),
        ``derivative`` (output units per unit of the value) and ``normalised`` (percent of
        the output per percent of the value). Morris: ``mu_star``, ``mu``, ``sigma`` (per
        whole range of the value) and ``effects`` (those counted), with ``low``, ``high`` and
        ``scale``. Sobol: ``first``, ``first_low``, ``first_high``, ``total``, ``total_low``,
        ``total_high`` and ``samples`` (those kept), with ``low``, ``high`` and ``scale``;
        ``attrs["variances"]`` holds each output's variance. ``attrs`` holds ``runs``, ``failed_runs``, ``seconds``, ``cancelled``,
        ``warnings`` and, for Morris, ``delta``.

    >>> orvane.sensitivity(p, d, 1, 3650, ["resp_mic", "rUDOC"], ["MC", "DOC:mean"],
    ...                    repeat_drivers=1461)
    """
    texts = request(start, stop, options)
    _core.check_request(texts)
    if method not in ("local", "morris", "sobol"):
        raise OptionError(f"method must be 'local', 'morris' or 'sobol', not {method!r}")
    params = as_parameters(parameters)
    drivers = as_drivers(drivers)
    observed = None if observations is None else as_observations(observations, missing, origin)
    if outputs is None:
        outputs = ["objective"] if observations is not None else []
    elif isinstance(outputs, str):
        outputs = [outputs]
    settings = {"method": method, "percent": float(percent),
                "trajectories": _whole("trajectories", trajectories, 0),
                "levels": _whole("levels", levels, 0), "threads": _threads(threads),
                "base_samples": _whole("base_samples", base_samples, 0),
                "bootstrap": _whole("bootstrap", bootstrap, 0),
                "seed": _whole("seed", seed, 0)}
    raw, interrupted = _core.sensitivity(*params._arrays(), drivers._file, texts, set_items(set),
                                         observed, _fit_texts(fit, method != "local"),
                                         [str(o) for o in outputs], settings,
                                         _show_progress(progress))
    # The outputs keep the names they were asked for.
    asked = dict(zip(raw["outputs"], [str(o) for o in outputs]))
    for effect in raw["effects"]:
        effect["output"] = asked.get(effect["output"], effect["output"])
    table = {"local": _local_frame, "morris": _morris_frame, "sobol": _sobol_frame}[method](raw)
    table.attrs.update({"method": method, "runs": raw["runs"], "failed_runs": raw["failed_runs"],
                        "seconds": raw["seconds"], "cancelled": raw["cancelled"],
                        "warnings": list(raw["warnings"]), "success": raw["success"],
                        "message": raw["message"]})
    if method == "morris":
        table.attrs["delta"] = raw["delta"]
    if method == "sobol":
        table.attrs["variances"] = dict(zip(outputs, raw["output_variances"]))
    for note in raw["warnings"]:
        warnings.warn(note, stacklevel=2)
    if interrupted:
        warnings.warn("the sensitivity analysis was interrupted: the result uses the runs done",
                      stacklevel=2)
    return table


def sobol(parameters, drivers, start, stop, fit, outputs=None, *, base_samples=512, **options):
    """First-order and total Sobol indices of outputs over the fitted values' ranges:
    :func:`sensitivity` with ``method="sobol"`` (its other arguments as there).

    >>> orvane.sobol(p, d, 1, 730, {"resp_mic": (0.0095, 0.038), "rUDOC": (0.55, 2.2)},
    ...              ["MC:mean"], base_samples=256, repeat_drivers=1461)
    """
    return sensitivity(parameters, drivers, start, stop, fit, outputs, method="sobol",
                       base_samples=base_samples, **options)


def sample(parameters, drivers, start, stop, observations, fit, *, prior=None, chains=0,
           draws=4000, burn_in=None, thin=1, threads=None, seed=1, start_at=None, set=None,
           progress=None, missing=None, origin=None, **options):
    """The posterior distribution of fitted values given observations, as ``orvane-run
    sample`` computes it: DREAM(ZS) chains whose proposals run side by side on every core
    (docs/uncertainty.md).

    Parameters
    ----------
    parameters, drivers, start, stop, observations, fit, set, missing, origin, **options
        As for :func:`calibrate`; each value of `fit` has a uniform prior on its scale within
        its bounds unless `prior` says otherwise.
    prior : dict
        ``{"resp_mic": "normal:0.02:0.005", "mort": "lognormal:-6:0.5"}``, truncated to the
        bounds.
    chains : int
        0: at least 3, a multiple of the cores.
    draws, burn_in, thin
        The draws kept after the burn-in (iterations of each chain; None: as many as it keeps)
        and thinning, all chains together.
    start_at : dict or CalibrationResult or None
        Where the chains start (spread a little around it): values by symbol, or a
        calibration's best point; None: points of the archive drawn over the bounds.

    Returns
    -------
    (pandas.DataFrame, pandas.DataFrame)
        The draws (``chain``, ``draw``, a column per value, ``log_likelihood``,
        ``log_prior``) and the summary by symbol (``prior``, ``mean``, ``sd``, ``q2_5``,
        ``median``, ``q97_5``, ``map``, ``r_hat``, ``effective_samples``), whose ``attrs``
        hold ``converged``, ``success``, ``message``, ``acceptance_rate``, ``chains``,
        ``iterations``, ``burn_in``, ``runs``, ``failed_runs``, ``seconds``, ``correlation``
        (a DataFrame) and ``warnings``. "not converged" is warned about where an R-hat is
        above 1.1 or an effective sample size below 100.
    """
    for name in ("output", "columns", "observations_"):
        if name in options:
            raise TypeError(f"sample() takes no {name}=")
    texts = request(start, stop, options)
    _core.check_request(texts)
    params = as_parameters(parameters)
    drivers = as_drivers(drivers)
    problem = _Problem(params._arrays(), drivers._file, texts, set_items(set),
                       as_observations(observations, missing, origin), _fit_texts(fit))
    core = problem.core()
    symbols = [f["symbol"] for f in core.parameters()]
    priors = dict(prior or {})
    unknown = [s for s in priors if s not in symbols]
    if unknown:
        raise OptionError(f"prior {unknown[0]}: not a value of fit ({', '.join(symbols)})")
    start_values = []
    if isinstance(start_at, CalibrationResult):
        start_values = start_at.parameters.loc[symbols, "best"].tolist()
    elif start_at is not None:
        start_values = [float(dict(start_at)[s]) for s in symbols]
    settings = {"priors": [(s, str(priors.get(s, "uniform"))) for s in symbols],
                "chains": _whole("chains", chains, 0), "draws": _whole("draws", draws, 0),
                "burn_in": -1 if burn_in is None else _whole("burn_in", burn_in, 0),
                "thin": _whole("thin", thin, 0), "threads": _threads(threads),
                "seed": _whole("seed", seed, 0), "start": start_values}
    raw, interrupted = core.sample(settings, _show_progress(progress))
    rows = raw.pop("draw_rows")
    table = pd.DataFrame(rows, columns=["chain", "draw", *symbols, "log_likelihood",
                                        "log_prior"])
    table = table.astype({"chain": "int64", "draw": "int64"})
    summary = pd.DataFrame(raw["parameters"]).set_index("symbol")
    summary.attrs.update({key: raw[key] for key in (
        "converged", "success", "message", "acceptance_rate", "chains", "iterations", "burn_in",
        "thin", "runs", "failed_runs", "seconds", "cancelled", "seed")})
    summary.attrs["warnings"] = list(raw["warnings"])
    summary.attrs["correlation"] = pd.DataFrame(raw["correlations"], index=symbols,
                                                columns=symbols)
    for note in raw["warnings"]:
        warnings.warn(note, stacklevel=2)
    if interrupted:
        warnings.warn("the sampling was interrupted: the draws so far", stacklevel=2)
    return table, summary


def bands(parameters, drivers, start, stop, samples, outputs, *, threads=None, set=None,
          progress=None, **options):
    """Prediction bands: the runs of a sample of parameter sets reduced to the 2.5, 25, 50, 75
    and 97.5 % quantiles of chosen series at every row time (docs/uncertainty.md).

    Parameters
    ----------
    parameters, drivers, start, stop, set, **options
        As for :func:`run`.
    samples : pandas.DataFrame
        A column per parameter or state symbol and a parameter set per row, such as the draws
        of :func:`sample` (its ``chain``, ``draw``, ``log_likelihood`` and ``log_prior``
        columns are left out).
    outputs : list of str
        The series: drivers, states or processes by symbol or output file name.

    Returns
    -------
    pandas.DataFrame
        Indexed by time, the columns ``(series, quantile)`` with quantiles 0.025, 0.25, 0.5,
        0.75 and 0.975; ``attrs`` holds ``runs``, ``failed_runs`` and ``warnings``.
    """
    texts = request(start, stop, options)
    _core.check_request(texts)
    params = as_parameters(parameters)
    drivers = as_drivers(drivers)
    if isinstance(outputs, str):
        outputs = [outputs]
    outputs = [str(o) for o in outputs]
    frame = pd.DataFrame(samples)
    symbols = [c for c in frame.columns
               if c not in ("chain", "draw", "log_likelihood", "log_prior")]
    values = frame[symbols].to_numpy(dtype=float)
    times, quantiles, runs, failed, notes, interrupted = _core.bands(
        *params._arrays(), drivers._file, texts, set_items(set), [str(s) for s in symbols],
        values.ravel().tolist(), outputs, _threads(threads), _show_progress(progress))
    levels = [0.025, 0.25, 0.5, 0.75, 0.975]
    table = pd.DataFrame(np.asarray(quantiles, dtype=float).reshape(len(times), -1),
                         index=pd.Index(times, name="time"),
                         columns=pd.MultiIndex.from_product([outputs, levels],
                                                            names=["series", "quantile"]))
    table.attrs.update({"runs": runs, "failed_runs": failed, "warnings": list(notes)})
    for note in notes:
        warnings.warn(note, stacklevel=2)
    if interrupted:
        warnings.warn("interrupted: the bands of the runs done", stacklevel=2)
    return table
