"""Observations and the goodness of fit from Python: the program's own reader and fit, the
numbers orvane-run fit prints, and the refusals."""

import json

import numpy as np
import pandas as pd
import pytest

import orvane
from conftest import PARAMS, SEATTLE, as_written

# Microbial carbon by symbol, nitrogen by name in capitals with standard deviations, the
# temperature; rows out of order, a comment, missing values, times before and after the run.
OBSERVATIONS = ("# site A\n"
                "time,MC,MICROBEN,microbeN sd,T\n"
                "100.5,60,6.4,0.2,12\n"
                "-5,50,,,\n"
                "0,62,6.5,NA,9\n"
                "365,65,6.9,0.1,5\n"
                "800,70,7,,NA\n")


@pytest.fixture(scope="module")
def observations(tmp_path_factory):
    path = tmp_path_factory.mktemp("obs") / "site-a.csv"
    path.write_text(OBSERVATIONS)
    return path


@pytest.fixture(scope="module")
def two_years():
    """Two years of the example, every column."""
    return orvane.run(PARAMS, SEATTLE, 1, 730, repeat_drivers=1461)


def test_observations_are_a_frame_indexed_by_time_with_the_runs_column_names(observations):
    obs = orvane.read_observations(observations)
    assert obs.index.name == "time"
    assert obs.index.tolist() == [-5, 0, 100.5, 365, 800]
    assert obs.columns.tolist() == ["MC", "MN", "MN sd", "T"]
    assert obs["MC"].tolist() == [50, 62, 60, 65, 70]
    assert obs["MN"].isna().tolist() == [True, False, False, False, False]
    assert obs.loc[365, "MN sd"] == 0.1 and np.isnan(obs.loc[0, "MN sd"])
    assert obs.loc[100.5, "T"] == 12 and np.isnan(obs.loc[800, "T"])
    assert obs.attrs["headings"] == {"MC": "MC", "MN": "MICROBEN", "T": "T"}
    assert obs.attrs["units"]["MN"] == "gNm-2" and obs.attrs["names"]["T"] == "Temperature"
    assert obs.dtypes.eq(np.float64).all()


def test_a_bad_observation_file_is_refused_as_orvane_run_refuses_it(cli, tmp_path):
    out = tmp_path / "run.out"
    assert cli("run", "-q", "-p", PARAMS, "-d", SEATTLE, "-o", out, "--start", 1,
               "--stop", 5).returncode == 0
    cases = {
        "unknown.csv": "time,MC,microbC\n1,2,3\n",
        "twice.csv": "time,MC\n1,2\n3,4\n1,5\n",
        "fields.csv": "time\tMC\n1\t2\t3\n",
        "missing.csv": None,
    }
    for name, text in cases.items():
        path = tmp_path / name
        if text is not None:
            path.write_text(text)
        with pytest.raises(orvane.FileError) as error:
            orvane.read_observations(path)
        assert str(error.value) == cli.error("fit", "--observations", path, out)
    assert "nearest: microbeC (MC), microbeN (MN), microbeP (MP)" in cli.error(
        "fit", "--observations", tmp_path / "unknown.csv", out)


def test_the_fit_is_the_one_orvane_run_prints(cli, observations, tmp_path):
    # orvane-run fits the output file's values, which hold 8 significant digits: the same
    # values in a frame give the same numbers to the last bit.
    out = tmp_path / "run.out"
    frame = orvane.run(PARAMS, SEATTLE, 1, 730, repeat_drivers=1461, output=out)
    written = as_written(frame)
    rounded = pd.DataFrame(written[:, 1:], index=pd.Index(written[:, 0], name="time"),
                           columns=frame.columns)
    ours = orvane.fit(rounded, observations)
    done = cli("fit", "--observations", observations, out, "-f", "json")
    assert done.returncode == 0, done.stderr
    printed = json.loads(done.stdout)["variables"]
    assert ours.index.tolist() == [v["symbol"] for v in printed] == ["MC", "MN", "T"]
    for v in printed:
        row = ours.loc[v["symbol"]]
        for column in orvane._fit.FIT_COLUMNS:
            expected = v[column]
            if expected is None:
                assert np.isnan(row[column])
            else:
                assert row[column] == expected, (v["symbol"], column)
    assert ours["n"].tolist() == [3, 3, 3] and ours["left_out"].tolist() == [2, 1, 0]
    assert ours.dtypes["n"] == np.int64


def test_a_run_with_observations_carries_its_fit(two_years, observations):
    full = orvane.fit(two_years, observations)
    # Only DOC is kept in the frame; the observed variables are kept for the fit.
    df = orvane.run(PARAMS, SEATTLE, 1, 730, repeat_drivers=1461, columns=["DOC", "MC"],
                    observations=observations)
    assert df.columns.tolist() == ["DOC", "MC"]
    assert list(df.attrs["units"]) == ["DOC", "MC"]
    assert df.attrs["fit"].equals(full)
    assert df["DOC"].equals(two_years["DOC"])
    # A frame of observations does as well as the file; names in any case, sd columns aside.
    obs = orvane.read_observations(observations).rename(columns={"MN": "microben"})
    assert orvane.run(PARAMS, SEATTLE, 1, 730, repeat_drivers=1461, columns=["DOC"],
                      observations=obs).attrs["fit"].equals(full)


def test_fit_of_hand_made_rows(two_years):
    rows = pd.DataFrame({"MC": [1.0, 3.0, 3.0]}, index=pd.Index([0.0, 1.0, 2.0], name="time"))
    obs = pd.DataFrame({"mc": [2.5, 2.0, np.nan, 9.0]}, index=[1.5, 0.5, 1.0, 7.0])
    f = orvane.fit(rows, obs)
    # Modelled 2 and 3 at 0.5 and 1.5 against 2 and 2.5; 7 lies after the rows.
    assert f.loc["MC", "n"] == 2 and f.loc["MC", "left_out"] == 1
    assert f.loc["MC", "bias"] == 0.25 and f.loc["MC", "rmse"] == np.sqrt(0.125)
    assert f.loc["MC", "r2"] == 1.0
    # One pair: no variance, so no NSE, KGE or R2.
    one = orvane.fit(rows, pd.DataFrame({"MC": [3.0]}, index=[2.0]))
    assert one.loc["MC", ["nse", "kge", "r2"]].isna().all()
    assert one.loc["MC", "bias"] == 0 and one.loc["MC", "nrmse"] == 0


def test_fit_refuses_what_it_cannot_compare(two_years, observations):
    with pytest.raises(orvane.OptionError, match="the run has no column MC, MN"):
        orvane.fit(two_years[["DOC", "T"]], observations)
    # A frame's columns are read by the rules of the file reader, with its suggestions.
    with pytest.raises(orvane.OptionError, match=r'column "microbC" names no driver, state or '
                       r"process of Fenwort 13.1 \(by symbol or output file name\); nearest: "
                       r"microbeC \(MC\), microbeN \(MN\), microbeP \(MP\)"):
        orvane.fit(two_years, pd.DataFrame({"microbC": [1.0]}, index=[3.0]))
    with pytest.raises(orvane.OptionError,
                       match=r'columns "MC" and "microbeC" both name microbeC \(MC\)'):
        orvane.fit(two_years, pd.DataFrame({"MC": [1.0], "microbeC": [2.0]}, index=[3.0]))
    backwards = two_years[["MC"]].iloc[::-1]
    with pytest.raises(orvane.OptionError, match="the rows must be in time order"):
        orvane.fit(backwards, pd.DataFrame({"MC": [1.0]}, index=[3.0]))


def test_observations_as_spreadsheets_and_loggers_write_them(two_years, tmp_path):
    dates = pd.DataFrame({"MC": [60.0, -9999.0, 62.0]},
                         index=pd.to_datetime(["2012-01-15", "2012-02-14", "2012-03-15"]))
    with pytest.raises(orvane.OptionError, match="the index holds dates; give origin="):
        orvane.fit(two_years, dates)
    # An undeclared missing-value code is read, and named; declared, it is missing.
    with pytest.warns(UserWarning, match="-9999 on row 2 looks like a missing-value code"):
        read = orvane.fit(two_years, dates, origin="2012-01-01")
    assert read.loc["MC", "n"] == 3
    declared = orvane.fit(two_years, dates, origin="2012-01-01", missing=-9999)
    days = pd.DataFrame({"MC": [60.0, np.nan, 62.0]}, index=[15.0, 45.0, 75.0])
    assert declared.equals(orvane.fit(two_years, days))
    # A semicolon-separated file with decimal commas and a list merged by variable.
    semi = tmp_path / "semi.csv"
    semi.write_text("# origin: 2012-01-01\ndate;DOC [gCm-2]\n2012-01-15;2,25\n")
    both = orvane.fit(two_years, [days, semi])
    assert both.index.tolist() == ["MC", "DOC"]
    # Observations that no row of the run reaches.
    with pytest.raises(orvane.FileError, match="no observation lies within the run's days"):
        orvane.fit(two_years, pd.DataFrame({"MC": [1.0]}, index=[5000.0]))
