"""orvane.ensemble on Dask distributed: run for run the values of orvane.run and of
orvane-run, every run accounted for."""

import pickle
import time

import numpy as np
import pandas as pd
import pytest

import orvane
from conftest import SEATTLE, as_written, file_rows

OPTIONS = dict(repeat_drivers=365, time_step=0.5)
KEPT = ["T", "MC", "ppSOM", "DOC", "UDOC", "TotalN"]


def samples_around(params, count, seed=7):
    """Values within +-20 % of three microbial parameters and one initial state."""
    rng = np.random.default_rng(seed)
    symbols = ["rUDOC", "resp_mic", "mort", "MC"]
    factors = rng.uniform(0.8, 1.2, size=(count, len(symbols)))
    return pd.DataFrame(factors * [params[s] for s in symbols], columns=symbols,
                        index=pd.RangeIndex(100, 100 + count))


def sequential_runs(params, samples, stop, columns=None):
    """The runs of the samples one after the other, each from its own changed copy."""
    runs = []
    for _, row in samples.iterrows():
        p = params.copy()
        for symbol, value in row.items():
            p[symbol] = value
        runs.append(orvane.run(p, SEATTLE, 1, stop, columns=columns, **OPTIONS))
    return runs


def test_a_hundred_runs_on_two_workers_are_the_sequential_runs_and_orvane_runs(
        client, params, seattle, cli, tmp_path):
    assert len(client.scheduler_info()["workers"]) == 2
    samples = samples_around(params, 100)
    stop = 400
    alone = sequential_runs(params, samples, stop)
    columns = alone[0].columns.tolist()
    every_row = orvane.ensemble(params, seattle, 1, stop, samples, KEPT, client, progress=False,
                                **OPTIONS)
    final = orvane.ensemble(params, seattle, 1, stop, samples, columns, client,
                            reduce="final", progress=False, batch_size=7, **OPTIONS)

    assert every_row["run"].unique().tolist() == samples.index.tolist()
    assert every_row["error"].isna().all() and final["error"].isna().all()
    for label, run in zip(samples.index, alone):
        mine = every_row[every_row["run"] == label]
        assert np.array_equal(mine["time"], run.index)
        assert np.array_equal(mine[KEPT].to_numpy(), run[KEPT].to_numpy())
        assert (mine[["rUDOC", "resp_mic", "mort", "MC_initial"]].iloc[0].tolist()
                == samples.loc[label].tolist())
    last_rows = final[columns].set_axis(final["time"])
    assert np.array_equal(last_rows.to_numpy(), [run.iloc[-1].to_numpy() for run in alone])

    # The final row of each run is, to the last digit written, orvane-run's for the values.
    for k, label in enumerate(samples.index):
        out = tmp_path / f"{label}.out"
        done = cli("run", "-q", "-p", params.path, "-d", SEATTLE, "-o", out,
                   *cli.options(1, stop, set=samples.loc[label].to_dict(), **OPTIONS))
        assert done.returncode == 0, done.stderr
        assert np.array_equal(as_written(last_rows.iloc[[k]])[0], file_rows(out, last=1)[0]), label


def _mean_c(rows):
    return {"mean_MC": rows["MC"].mean(), "max_DOC": rows["DOC"].max()}


@pytest.mark.parametrize("reduce", [None, "final", "yearly", _mean_c,
                                    lambda rows: rows.iloc[::100]])
def test_reductions_keep_what_they_say_of_each_run(client, params, reduce):
    samples = samples_around(params, 3)
    result = orvane.ensemble(params, SEATTLE, 1, 800, samples, ["MC", "DOC"], client,
                             reduce=reduce, progress=False, **OPTIONS)
    alone = sequential_runs(params, samples, 800, columns=["MC", "DOC"])
    if reduce is None:
        expected = [run.reset_index() for run in alone]
    elif reduce == "final":
        expected = [run.iloc[-1:].reset_index() for run in alone]
    elif reduce == "yearly":
        years = [(1, 366), (366, 731), (731, 1096)]  # days [from, to) from the start, day 1
        expected = [pd.DataFrame({"year": [1, 2, 3], "MC": [
            run["MC"][(run.index >= a) & (run.index < b)].mean() for a, b in years]})
            for run in alone]
    else:
        expected = [pd.DataFrame([reduce(run)]) if reduce is _mean_c else reduce(run)
                    .reset_index() for run in alone]
    for label, want in zip(samples.index, expected):
        got = result[result["run"] == label]
        for column in want.columns:
            mine, theirs = got[column].to_numpy(), want[column].to_numpy()
            if reduce == "yearly":  # means may add up in another order
                assert np.allclose(mine, theirs, rtol=1e-13, atol=0), column
            else:
                assert np.array_equal(mine, theirs), column


def test_failed_runs_are_listed_with_their_messages(client, params, cli, tmp_path):
    samples = samples_around(params, 4)
    samples.loc[101, "MC"] = 0.0  # no microbes: the first evaluation divides by zero
    with pytest.warns(UserWarning, match="1 of 4 runs failed"):
        result = orvane.ensemble(params, SEATTLE, 1, 30, samples, ["MC"], client,
                                 progress=False, **OPTIONS)
    assert result["run"].unique().tolist() == samples.index.tolist()
    failed = result[result["error"].notna()]
    assert failed["run"].tolist() == [101] and failed["MC"].isna().all()
    assert failed["error"].iloc[0] == cli.error(
        "run", "-q", "-p", params.path, "-d", SEATTLE, "-o", tmp_path / "x.out",
        *cli.options(1, 30, set={"MC": 0.0}, **OPTIONS))

    with pytest.warns(UserWarning, match="4 of 4 runs failed"):
        result = orvane.ensemble(params, SEATTLE, 1, 30, samples, ["MC"], client,
                                 reduce=lambda rows: 1 / 0, progress=False, **OPTIONS)
    assert result["error"].str.startswith("ZeroDivisionError").sum() == 3


@pytest.mark.parametrize("arguments,error", [
    (dict(outputs=["mc"]), "did you mean 'MC'"),
    (dict(samples=pd.DataFrame({"rudoc": [1.0]})), "did you mean 'rUDOC'"),
    (dict(output_step=2.5), "output_step: Invalid output time step"),
    (dict(stop=1), "the stop time must be greater than the start time"),
])
def test_refusals_come_before_any_run(params, arguments, error):
    settings = dict(parameters=params, drivers=SEATTLE, start=1, stop=30,
                    samples=pd.DataFrame({"rUDOC": [1.0]}), outputs=["MC"],
                    client=object())  # never reached
    settings.update(arguments)
    with pytest.raises(orvane.OptionError, match=error):
        orvane.ensemble(**settings)


def test_the_drivers_go_to_each_worker_once(client, params, seattle, monkeypatch):
    pickled = []
    monkeypatch.setattr(orvane.Drivers, "__reduce__",
                        lambda self: (pickled.append(1) or orvane.Drivers, (self._file,)))
    orvane.ensemble(params, seattle, 1, 10, samples_around(params, 40), ["MC"], client,
                    progress=False)
    assert 1 <= len(pickled) <= 2
    assert pickle.loads(pickle.dumps(seattle)).lines == seattle.lines


def test_ctrl_c_cancels_the_runs_still_waiting(client, params, monkeypatch):
    held = []  # as a traceback in a notebook holds them

    def interrupted(futures):
        held.extend(futures)
        raise KeyboardInterrupt

    monkeypatch.setattr("orvane._ensemble._show_progress", interrupted)
    with pytest.raises(KeyboardInterrupt):
        orvane.ensemble(params, SEATTLE, 1, 3650, samples_around(params, 40), ["MC"], client,
                        **OPTIONS)
    assert len(held) == 40 and all(f.cancelled() for f in held)

    def waiting(dask_scheduler):
        return [key for key in dask_scheduler.tasks if str(key).startswith("orvane-run")]

    for _ in range(100):
        if not client.run_on_scheduler(waiting):
            break
        time.sleep(0.05)
    assert client.run_on_scheduler(waiting) == []


def test_without_a_client_a_local_cluster_runs_on_the_machines_cores(params):
    samples = samples_around(params, 3)
    result = orvane.ensemble(params, SEATTLE, 1, 20, samples, ["MC"], reduce="final",
                             progress=False, **OPTIONS)
    alone = sequential_runs(params, samples, 20, columns=["MC"])
    assert result["MC"].tolist() == [run["MC"].iloc[-1] for run in alone]
