"""Ensembles: many runs of one model setting with sampled parameters, on Dask distributed."""

import os
import uuid
import warnings

import numpy as np
import pandas as pd

from . import _catalogue as cat
from . import _core
from ._drivers import as_drivers
from ._errors import OptionError, OrvaneError
from ._parameters import as_parameters
from ._run import request, run_with

__all__ = ["ensemble"]

DAYS_PER_YEAR = 365


def _reduce(rows, reduce, start):
    """What an ensemble keeps of one run's rows: a DataFrame of plain columns."""
    if reduce is None:
        return rows.reset_index()
    if reduce == "final":
        return rows.iloc[-1:].reset_index()
    if reduce == "yearly":
        kept = rows[rows.index >= start]
        year = pd.Index(((kept.index - start) // DAYS_PER_YEAR + 1).astype("int64"),
                        name="year")
        return kept.groupby(year).mean().reset_index()
    value = reduce(rows)
    if isinstance(value, pd.DataFrame):
        named = any(name is not None for name in value.index.names)
        return value.reset_index() if named else value.reset_index(drop=True)
    if isinstance(value, pd.Series):
        return value.to_frame().T.reset_index(drop=True)
    if isinstance(value, dict):
        return pd.DataFrame([value])
    return pd.DataFrame({"value": [value]})


def _run_samples(batch, parameters, drivers, start, stop, options, outputs, reduce):
    """Runs of an ensemble, on a worker: for each sample (kept rows, None), or (None, the
    message of the run or of the reduction that failed)."""
    outcomes = []
    for values in batch:
        try:
            rows = run_with(parameters, drivers, start, stop, options, columns=outputs,
                            values=values)
            outcomes.append((_reduce(rows, reduce, start), None))
        except OrvaneError as error:
            outcomes.append((None, str(error)))
        except Exception as error:  # a reduction that fails fails its run, not the others
            outcomes.append((None, f"{type(error).__name__}: {error}"))
    return outcomes


def _local_cluster(workers=None):
    """A LocalCluster of single-threaded worker processes, one per core, set up for runs."""
    import dask
    from distributed import LocalCluster

    # The workers' statistical profiler wakes many times a second; the runs do better
    # without it. And the workers manage memory as this process does: Dask's setting that
    # hands freed memory back to the system at once would make every run fault in the pages
    # of its output table again.
    environ = {name: value for name, value in
               dask.config.get("distributed.nanny.pre-spawn-environ").items()
               if name != "MALLOC_TRIM_THRESHOLD_"}
    with dask.config.set({"distributed.worker.profile.enabled": False,
                          "distributed.nanny.pre-spawn-environ": environ}):
        return LocalCluster(n_workers=workers or os.cpu_count() or 1, threads_per_worker=1,
                            processes=True, dashboard_address=":0")


def _connect(client):
    """The client to run on, and what to close afterwards."""
    from distributed import Client

    if client is None:
        cluster = _local_cluster()
        client = Client(cluster)
        return client, [client, cluster]
    if isinstance(client, Client):
        return client, []
    if isinstance(client, str) or hasattr(client, "scheduler_address"):
        client = Client(client)  # a scheduler address, or a cluster object
        return client, [client]
    raise TypeError("client must be a distributed.Client, a cluster, a scheduler address or "
                    f"None, not {type(client).__name__}")


def _show_progress(futures):
    from distributed import progress
    from distributed.utils import is_kernel

    if is_kernel():
        from IPython.display import display

        display(progress(futures, notebook=True))
    else:
        progress(futures, notebook=False)


def _outcomes(client, futures, batches):
    """(kept rows, error message) of every run, in order; the runs of a task that failed or
    was lost get the task's exception."""
    from distributed import wait

    wait(futures)
    finished = [f for f in futures if f.status == "finished"]
    results = dict(zip((f.key for f in finished), client.gather(finished)))
    outcomes = []
    for future, batch in zip(futures, batches):
        if future.key in results:
            outcomes.extend(results[future.key])
            continue
        if future.status == "error":
            error = future.exception()
            message = f"{type(error).__name__}: {error}"
        else:
            message = f"the task was {future.status}"
        outcomes.extend([(None, message)] * len(batch))
    return outcomes


def ensemble(parameters, drivers, start, stop, samples, outputs, client=None, *, reduce=None,
             progress=True, batch_size=1, **options):
    """Run the model once per row of `samples` on a Dask cluster, and return one tidy
    DataFrame of what each run keeps.

    Every run is exactly the run :func:`run` gives (and ``orvane-run run``): the same
    settings, with the sample's values set as ``set=`` sets them.

    Parameters
    ----------
    parameters : Parameters or path
        The values every run starts from.
    drivers : Drivers or path
        The driver rows; they are sent to each worker once.
    start, stop : int
        The run's times, as for :func:`run`.
    samples : pandas.DataFrame
        One row per run, one column per parameter or initial-state symbol to change. The
        row labels name the runs.
    outputs : list of str
        The symbols of the drivers, states and processes to keep.
    client : distributed.Client, cluster, scheduler address or None
        Where to run. None starts a ``LocalCluster`` with one single-threaded worker
        process per core of this machine (set up for these runs, see docs/python.md), and
        closes it afterwards. A client, a cluster
        object (such as a ``dask_jobqueue.SLURMCluster``) or an address such as
        ``"tcp://scheduler:8786"`` runs there and leaves it running.
    reduce : None, "final", "yearly" or callable
        What to keep of each run's rows: every row (None), the final row, the means over
        each year of 365 days from `start` (the initial row left out), or ``f(df)`` of the
        run's DataFrame returning a DataFrame, a Series, a dict or a number.
    progress : bool
        Show Dask's progress bar (in a terminal or a notebook).
    batch_size : int
        Runs per Dask task. 1 suits runs of a tenth of a second and more; for many short
        runs a few tens per task save Dask's cost per task.
    **options
        The run options of :func:`run` (``repeat_drivers=1461``, ``time_step=0.5``, ...),
        checked once before any run starts.

    Returns
    -------
    pandas.DataFrame
        One row per run and kept output row (per year with ``"yearly"``): ``run`` (the
        sample's row label), the sample's values (a sampled state that is also kept is
        named ``<symbol>_initial``), ``time`` or ``year``, the kept columns, and
        ``error``: None, or the message of a run that failed (or of the reduction that
        failed on it). A failed run keeps one row with its message and no values; no run is
        ever left out. ``df.attrs["units"]`` holds the units.

    Ctrl-C cancels the runs still waiting and raises KeyboardInterrupt.

    Examples
    --------
    >>> samples = pd.DataFrame({"rUDOC": rng.uniform(0.8, 1.2, 200) * p["rUDOC"]})
    >>> result = orvane.ensemble(p, d, 1, 3650, samples, ["MC", "ppSOM"],
    ...                          reduce="final", repeat_drivers=1461)
    >>> result.groupby(pd.cut(result.rUDOC, 5)).MC.median()
    """
    for name, instead in (("output", "ensemble runs write no files"),
                          ("columns", "name the columns to keep in outputs"),
                          ("set", "put the values in samples")):
        if name in options:
            raise TypeError(f"ensemble() takes no {name}=: {instead}")
    texts = request(start, stop, options)
    _core.check_request(texts)
    if not (reduce is None or callable(reduce) or reduce in ("final", "yearly")):
        raise ValueError(f"reduce must be None, 'final', 'yearly' or a callable, not {reduce!r}")
    outputs, _ = cat.column_numbers(outputs)
    if not isinstance(samples, pd.DataFrame):
        samples = pd.DataFrame(samples)
    settable = cat.PARAMETERS + cat.STATES
    for column in samples.columns:
        if column not in settable:
            raise cat.unknown_symbol(column, settable, "a parameter or a state")
    if samples.columns.has_duplicates:
        raise OptionError("samples name a column twice")
    if isinstance(batch_size, bool) or not isinstance(batch_size, int) or batch_size < 1:
        raise ValueError(f"batch_size must be a whole number of 1 or more, not {batch_size!r}")
    parameters = as_parameters(parameters)
    drivers = as_drivers(drivers)
    records = samples.to_dict("records")
    batches = [records[k:k + batch_size] for k in range(0, len(records), batch_size)]

    outcomes = []
    if records:
        client, to_close = _connect(client)
        try:
            shared_parameters, shared_drivers = client.scatter([parameters, drivers],
                                                               broadcast=True, hash=False)
            futures = client.map(_run_samples, batches, parameters=shared_parameters,
                                 drivers=shared_drivers, start=start, stop=stop,
                                 options=options, outputs=outputs, reduce=reduce,
                                 key=[f"orvane-run-{uuid.uuid4().hex}" for _ in batches])
            try:
                if progress:
                    _show_progress(futures)
                outcomes = _outcomes(client, futures, batches)
            except KeyboardInterrupt:
                client.cancel(futures)
                raise
        finally:
            for item in to_close:
                item.close()
    return _tidy(samples, outputs, outcomes)


def _tidy(samples, outputs, outcomes):
    """One frame: run label, sample values, then each run's kept rows and its error."""
    kept, errors = [], []
    for rows, error in outcomes:
        if rows is None or len(rows) == 0:
            rows = pd.DataFrame(index=[0])
        kept.append(rows)
        errors.append(error)
    lengths = [len(rows) for rows in kept]
    renamed = {c: f"{c}_initial" for c in samples.columns if c in outputs}
    front = samples.rename(columns=renamed)
    front = front.iloc[np.repeat(np.arange(len(front)), lengths)]
    front.index = front.index.rename("run")
    front = front.reset_index()
    if kept:
        body = pd.concat(kept, ignore_index=True)
    else:
        body = pd.DataFrame(columns=["time", *outputs])
    result = pd.concat([front, body], axis=1)
    result["error"] = pd.Series(np.repeat(np.array(errors, dtype=object), lengths),
                                dtype=object)
    result.attrs["units"] = {s: cat.UNITS[s] for s in outputs}
    failed = sum(error is not None for error in errors)
    if failed:
        warnings.warn(f"{failed} of {len(errors)} runs failed; their messages are in the "
                      "'error' column", stacklevel=3)
    return result
