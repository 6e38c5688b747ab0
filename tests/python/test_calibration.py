"""orvane.calibrate and orvane.sensitivity: the core's analyses from Python, the numbers
orvane-run gives for them, the refusals, and the differential evolution on Dask."""

import json

import numpy as np
import pandas as pd
import pytest

import orvane
from conftest import PARAMS, SEATTLE

STOP = 200
TRUTH = {"resp_mic": 0.0215, "rUDOC": 0.95}
FIT = {"resp_mic": (0.01, 0.04), "rUDOC": (0.5, 2.0, "log")}
FIT_ITEMS = ["resp_mic=0.01:0.04", "rUDOC=0.5:2:log"]


@pytest.fixture(scope="module")
def observations(tmp_path_factory):
    """Microbial carbon and DOC every 20 days from a run with two parameters changed, with a
    little noise (fixed), written as an observation file."""
    truth = orvane.run(PARAMS, SEATTLE, 1, STOP, columns=["MC", "DOC"], set=TRUTH)
    times = np.arange(10, STOP + 1, 20)
    rng = np.random.default_rng(11)
    table = truth.loc[times] * (1 + 0.01 * rng.standard_normal((len(times), 2)))
    path = tmp_path_factory.mktemp("obs") / "twin.csv"
    table.to_csv(path, float_format="%.17g")
    return path


@pytest.fixture(scope="module")
def local_result(observations):
    return orvane.calibrate(PARAMS, SEATTLE, 1, STOP, observations, FIT, threads=1)


def test_a_calibration_finds_the_twins_values_within_their_standard_errors(local_result):
    r = local_result
    assert r.found and not r.cancelled
    assert r.parameters.index.tolist() == ["resp_mic", "rUDOC"]
    assert r.parameters.loc["rUDOC", "scale"] == "log"
    for symbol, value in TRUTH.items():
        best, error = r.parameters.loc[symbol, ["best", "standard_error"]]
        assert 0 < error < 0.05 * value
        assert abs(best - value) < 3 * error, (symbol, best, error)
    assert r.objective < r.objective_before
    assert r.statistics["computed"] and r.correlation.shape == (2, 2)
    assert r.terms.index.tolist() == ["MC", "DOC"]
    assert r.terms["after"].sum() == pytest.approx(r.objective, rel=1e-12)
    assert (r.fit_after["nse"] > r.fit_before["nse"]).all()
    assert r.history["objective"].is_monotonic_decreasing
    assert r.history["objective"].iloc[-1] == r.objective
    # The least-squares search's Jacobian gives the standard errors (two runs a value when its
    # best run was not where it took the Jacobian).
    assert r.runs - (1 + r.search_runs) in (0, 4)
    # The best parameter set carries the best values and the total residual.
    assert r.best["resp_mic"] == r.parameters.loc["resp_mic", "best"]
    assert r.best.residual == r.objective


def test_python_and_orvane_run_calibrate_give_the_same_numbers(local_result, observations, cli,
                                                               tmp_path):
    args = ["calibrate", "-q", "-p", PARAMS, "-d", SEATTLE, "--start", 1, "--stop", STOP,
            "--observations", observations, "--threads", 1, "-f", "json"]
    for item in FIT_ITEMS:
        args += ["--fit", item]
    done = cli(*args, "--save-params", tmp_path / "best.par")
    assert done.returncode == 0, done.stderr
    result = json.loads(done.stdout)
    assert result["objective"] == local_result.objective
    assert result["objective_before"] == local_result.objective_before
    for entry in result["parameters"]:
        assert entry["best"] == local_result.parameters.loc[entry["symbol"], "best"]
        assert entry["standard_error"] == local_result.parameters.loc[entry["symbol"],
                                                                      "standard_error"]
    # The parameter file orvane-run writes is the one the result writes.
    local_result.best.write(tmp_path / "python.par")
    assert (tmp_path / "python.par").read_bytes() == (tmp_path / "best.par").read_bytes()


def test_profiles_are_orvane_runs_and_a_table_of_points(observations, cli):
    r = orvane.calibrate(PARAMS, SEATTLE, 1, STOP, observations, FIT, profiles=3)
    table = r.profiles
    assert table["parameter"].tolist().count("resp_mic") == 4  # 3 points and the best
    assert list(table.columns[:4]) == ["parameter", "value", "objective", "within"]
    held = table[table["parameter"] == "resp_mic"]
    assert held["objective"].min() == r.objective
    assert held["rUDOC"].notna().all() and held["resp_mic"].isna().all()
    assert r.profile_threshold > r.objective
    assert table.loc[table["objective"] == r.objective, "within"].all()
    args = ["calibrate", "-q", "-p", PARAMS, "-d", SEATTLE, "--start", 1, "--stop", STOP,
            "--observations", observations, "--profiles", 3, "-f", "json"]
    for item in FIT_ITEMS:
        args += ["--fit", item]
    done = cli(*args)
    assert done.returncode == 0, done.stderr
    result = json.loads(done.stdout)
    assert result["profile_threshold"] == r.profile_threshold
    assert result["profiles"][0]["objectives"] == held["objective"].tolist()


def test_the_same_seed_gives_the_same_result_on_one_thread_or_two(observations):
    runs = [orvane.calibrate(PARAMS, SEATTLE, 1, STOP, observations, FIT, algorithm="global",
                             starts=3, max_runs=30, seed=9, threads=threads)
            for threads in (1, 2)]
    one, two = runs
    pd.testing.assert_frame_equal(one.parameters, two.parameters)
    pd.testing.assert_frame_equal(one.starts, two.starts)
    assert one.objective == two.objective
    assert one.algorithm == "differential evolution (global)"
    # One search whose first generation holds the three starts, then its least-squares polish
    # (at most 20 runs a value and one more).
    assert len(one.starts) == 1
    assert one.search_runs <= 30 + 20 * 3


def test_observations_as_a_dataframe_with_sds(observations):
    obs = orvane.read_observations(observations)
    obs["MC sd"] = 0.01 * obs["MC"]
    r = orvane.calibrate(PARAMS, SEATTLE, 1, STOP, obs, FIT_ITEMS, max_runs=150)
    assert r.terms.loc["MC", "weights"] == "sd" and r.terms.loc["DOC", "weights"] == "variance"
    assert abs(r.parameters.loc["resp_mic", "best"] - TRUTH["resp_mic"]) < 0.001


@pytest.mark.parametrize("kwargs, error, message", [
    (dict(fit={"resp_mic": (0.04, 0.01)}), orvane.OptionError,
     "fit resp_mic: the lower bound 0.04 must lie below the upper bound 0.01"),
    (dict(fit={"rUDCO": (1, 2)}), orvane.OptionError,
     "fit: rUDCO is neither a parameter nor a state of Fenwort (symbols are case-sensitive); "
     "nearest: rUDOC, rUDON"),
    (dict(fit={"rUDOC": (0, 2, "log")}), orvane.OptionError,
     "fit rUDOC: a logarithmic scale needs bounds above 0; the lower bound is 0"),
    (dict(fit=FIT, max_runs=0), orvane.OptionError,
     "max_runs must be a whole number of 1 or more: 0 runs leave nothing to search with"),
    (dict(fit=FIT, starts=4, max_runs=3), orvane.OptionError,
     "max_runs 3 gives fewer than one run to each of the 4 starts"),
    (dict(fit=FIT, profiles=1), orvane.OptionError,
     "profiles must be 0 (no profiles) or a whole number of points from 2 to 1000: 1"),
    (dict(fit=FIT, algorithm="newton"), orvane.OptionError,
     "algorithm must be 'local', 'bobyqa' or 'global', not 'newton'"),
])
def test_refusals(observations, kwargs, error, message):
    with pytest.raises(error) as caught:
        orvane.calibrate(PARAMS, SEATTLE, 1, STOP, observations, **kwargs)
    assert str(caught.value) == message


def test_observations_it_cannot_weigh_are_refused(tmp_path):
    path = tmp_path / "flat.csv"
    path.write_text("time,MC\n10,60\n30,60\n")
    with pytest.raises(orvane.FileError, match="every observed value of microbeC"):
        orvane.calibrate(PARAMS, SEATTLE, 1, STOP, path, FIT)


def test_failed_runs_count_as_infinite(observations):
    r = orvane.calibrate(PARAMS, SEATTLE, 1, STOP, observations, {"MN": (0, 12)},
                         set={"MN": 0}, max_runs=20, algorithm="bobyqa")
    assert r.objective_before == np.inf
    assert r.search_failed_runs >= 1 and r.found and np.isfinite(r.objective)
    assert any("fails at time 1" in w for w in r.warnings)


def test_differential_evolution_on_dask(client, observations):
    r = orvane.calibrate(PARAMS, SEATTLE, 1, STOP, observations, FIT, client=client,
                         max_runs=40, seed=4)
    assert r.algorithm == "differential evolution (asynchronous, on Dask)"
    # The 40 runs of the search on the cluster, then the polish here.
    assert r.search_runs > 40 and r.found
    assert r.starts["stopped"].iloc[0].startswith(
        "differential evolution on Dask: the run budget is used; the least-squares polish: ")
    assert r.objective < r.objective_before
    assert r.statistics["computed"]
    # The search's own record: its best is the best point's objective.
    assert r.history["objective"].iloc[-1] == r.objective
    for symbol, value in TRUTH.items():
        best, error = r.parameters.loc[symbol, ["best", "standard_error"]]
        assert abs(best - value) < 3 * error, (symbol, best, error)
    with pytest.raises(orvane.OptionError, match="less than one generation"):
        orvane.calibrate(PARAMS, SEATTLE, 1, STOP, observations, FIT, client=client,
                         max_runs=10)


def test_local_sensitivity_is_orvane_runs(cli):
    table = orvane.sensitivity(PARAMS, SEATTLE, 1, STOP, ["resp_mic", "rUDOC"],
                               ["MC", "DOC:mean"])
    assert table.index.names == ["parameter", "output"]
    # The outputs keep the names they were asked for.
    assert table.index.tolist() == [("resp_mic", "MC"), ("resp_mic", "DOC:mean"),
                                    ("rUDOC", "MC"), ("rUDOC", "DOC:mean")]
    assert table.loc[("resp_mic", "MC"), "derivative"] < 0
    assert table.attrs["runs"] == 5
    done = cli("sensitivity", "-q", "-p", PARAMS, "-d", SEATTLE, "--start", 1, "--stop", STOP,
               "--fit", "resp_mic", "--fit", "rUDOC", "--response", "MC", "--response",
               "DOC:mean", "-f", "json")
    assert done.returncode == 0, done.stderr
    effects = json.loads(done.stdout)["effects"]
    assert [e["derivative"] for e in effects] == table["derivative"].tolist()


def test_sobol_indices(observations):
    table = orvane.sobol(PARAMS, SEATTLE, 1, STOP, {"resp_mic": (0.015, 0.025),
                                                   "rUDOC": (0.8, 1.4)},
                         ["MC:mean", "objective"], observations=observations, base_samples=8,
                         bootstrap=20)
    assert table.columns.tolist() == ["first", "first_low", "first_high", "total", "total_low",
                                      "total_high", "samples", "low", "high", "scale"]
    assert table.attrs["runs"] == 8 * 4 and (table["samples"] == 8).all()
    assert table.attrs["variances"]["MC:mean"] > 0
    assert (table.loc[("resp_mic", "MC:mean"), "total"]
            > table.loc[("rUDOC", "MC:mean"), "total"])
    with pytest.raises(orvane.OptionError, match="need its range"):
        orvane.sobol(PARAMS, SEATTLE, 1, STOP, ["resp_mic"], ["MC"])


def test_posterior_sample(observations):
    draws, summary = orvane.sample(PARAMS, SEATTLE, 1, STOP, observations,
                                   {"resp_mic": (0.01, 0.04)}, prior={"resp_mic": "normal:0.02:0.01"},
                                   chains=3, draws=30, burn_in=5, start_at={"resp_mic": 0.021})
    assert draws.columns.tolist() == ["chain", "draw", "resp_mic", "log_likelihood",
                                      "log_prior"]
    assert len(draws) == 30 and set(draws["chain"]) == {1, 2, 3}
    assert summary.loc["resp_mic", "prior"] == "normal(0.02, 0.01)"
    assert summary.loc["resp_mic", "q2_5"] <= summary.loc["resp_mic", "median"]
    assert summary.attrs["chains"] == 3 and summary.attrs["runs"] == 3 * 16
    with pytest.raises(orvane.OptionError, match="not a value of fit"):
        orvane.sample(PARAMS, SEATTLE, 1, STOP, observations, {"resp_mic": (0.01, 0.04)},
                      prior={"rUDOC": "normal:1:0.1"})
    # Bands of the draws: ordered quantiles at every row time, the median within them.
    band = orvane.bands(PARAMS, SEATTLE, 1, STOP, draws, ["MC"])
    assert band.attrs["runs"] == 30 and len(band) == STOP + 1
    mc = band["MC"]
    assert (mc[0.025] <= mc[0.5]).all() and (mc[0.5] <= mc[0.975]).all()
    lone = orvane.run(PARAMS, SEATTLE, 1, STOP, columns=["MC"],
                      set={"resp_mic": draws["resp_mic"].iloc[0]})
    assert (lone["MC"] >= mc[0.025] - 1e-9).sum() > 0.9 * len(band)


def test_morris_screening(observations):
    table = orvane.sensitivity(PARAMS, SEATTLE, 1, STOP, {"resp_mic": (0.015, 0.025),
                                                         "rUDOC": (0.8, 1.4)},
                               ["MC:mean", "objective"], method="morris",
                               observations=observations, trajectories=3, seed=2)
    assert table.columns.tolist() == ["mu_star", "mu", "sigma", "effects", "low", "high",
                                      "scale"]
    assert (table["effects"] == 3).all()
    assert table.attrs["runs"] == 9 and table.attrs["delta"] == pytest.approx(2 / 3)
    assert table.loc[("resp_mic", "MC:mean"), "mu"] < 0
    with pytest.raises(orvane.OptionError, match="needs its range"):
        orvane.sensitivity(PARAMS, SEATTLE, 1, STOP, ["resp_mic"], ["MC"], method="morris")
