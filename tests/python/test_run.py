"""orvane.run and orvane.evaluate against orvane-run: the same files byte for byte, the same
values, the same refusals and messages."""

import ctypes
import ctypes.util
import json
import re
import signal
import threading
import time
import warnings

import numpy as np
import pytest

import orvane
from conftest import PARAMS, SEATTLE, as_written, file_rows

# start, stop and options: the example run and every kind of special run and output rule.
RUNS = [
    (1, 3650, dict(repeat_drivers=1461)),
    (0, 60, dict(time_step=0.5, output_step=2, discrete_step=1)),
    (1, 100, dict(output_offset=10, output_step=5)),
    (1, 40, dict(end_of_run_only=True, time_step=0.5)),
    (1, 100, dict(write_every=30)),
    (1, 400, dict(reset_states=100, hold_states=True, repeat_drivers=365)),
    (1, 200, dict(error_multiplier=10, set={"rUDOC": 1.3, "MC": 55.5})),
    (500, 530, dict(repeat_drivers=200)),
]


@pytest.fixture(scope="module")
def flagged(params, tmp_path_factory):
    """The example parameters with states marked Holdconstant and Reset, as a file."""
    p = params.copy()
    p.hold_constant[["woodC", "leafC"]] = True
    p.reset[["MC", "DOC"]] = True
    path = tmp_path_factory.mktemp("flagged") / "flagged.par"
    p.write(path)
    return orvane.read_parameters(path)


@pytest.mark.parametrize("start,stop,options", RUNS)
def test_runs_write_the_file_orvane_run_writes_and_return_every_row(
        cli, flagged, seattle, tmp_path, start, stop, options):
    ours, theirs = tmp_path / "py.out", tmp_path / "cli.out"
    with warnings.catch_warnings(record=True) as warned:
        warnings.simplefilter("always")
        frame = orvane.run(flagged, seattle, start, stop, output=ours, **options)
    done = cli("run", "-q", "-p", flagged.path, "-d", SEATTLE, "-o", theirs,
               *cli.options(start, stop, **options))
    assert done.returncode == 0, done.stderr
    assert ours.read_bytes() == theirs.read_bytes()
    # The DataFrame holds every row the run stored, the file's values in full precision; the
    # file holds every row too, with periodic writes as without.
    written = file_rows(theirs)
    assert np.array_equal(as_written(frame), written)
    assert not warned
    assert frame.index.name == "time" and frame.dtypes.eq(np.float64).all()
    assert frame.attrs["units"]["MC"] == "gCm-2" and frame.attrs["names"]["MC"] == "microbeC"


def test_the_initial_row_holds_every_bit_of_the_evaluation_at_the_start(cli, params):
    first = orvane.run(params, SEATTLE, 180, 181).iloc[0]
    printed = json.loads(cli("eval", "-p", PARAMS, "-d", SEATTLE, "-t", 180, "-f", "json").stdout)
    for entry in printed["processes"][33:] + printed["drivers"]:
        assert first[entry["symbol"]] == entry["value"], entry["symbol"]


def test_evaluate_gives_what_orvane_run_eval_prints(cli, flagged, tmp_path):
    for hold in (False, True):
        ev = orvane.evaluate(flagged, SEATTLE, 180.5, hold_states=hold)
        args = ["eval", "-p", flagged.path, "-d", SEATTLE, "-t", 180.5, "-f", "json"]
        printed = json.loads(cli(*args, *(["--hold-states"] if hold else [])).stdout)
        assert ev.index.tolist() == [e["symbol"] for e in printed["processes"]]
        assert ev["value"].tolist() == [e["value"] for e in printed["processes"]]
        assert ev["name"].tolist() == [e["name"] for e in printed["processes"]]
        assert ev.attrs["drivers"] == {e["symbol"]: e["value"] for e in printed["drivers"]}
        assert (ev.loc["dwoodCdt", "value"] == 0) == hold

    no_microbial_n = flagged.copy()
    no_microbial_n["MN"] = 0
    no_microbial_n.write(tmp_path / "no-mn.par")
    with pytest.raises(orvane.EvaluationError) as caught:
        orvane.evaluate(no_microbial_n, SEATTLE, 3)
    assert str(caught.value) == cli.error("eval", "-p", tmp_path / "no-mn.par", "-d", SEATTLE,
                                          "-t", 3)


def test_columns_keep_only_the_chosen_ones(params, seattle):
    whole = orvane.run(params, seattle, 1, 50)
    some = orvane.run(params, seattle, 1, 50, columns=["MC", "T", "UDOC"])
    assert some.columns.tolist() == ["MC", "T", "UDOC"]
    assert some.equals(whole[["MC", "T", "UDOC"]])
    with pytest.raises(orvane.OptionError, match="did you mean 'MC'"):
        orvane.run(params, seattle, 1, 50, columns=["mc"])


# Settings orvane-run refuses, and the same in Python.
REFUSED = [
    (0, 10, dict(output_step=0.5)),
    (0, 10, dict(output_step=2.5)),
    (0, 10, dict(output_step=12)),
    (0, 10, dict(time_step=2)),
    (0, 10, dict(time_step=0.5, discrete_step=0.75)),
    (0, 10, dict(output_offset=2.5)),
    (0, 10, dict(output_offset=11)),
    (0, 10, dict(time_step=0)),
    (0, 10, dict(write_every=-1)),
    (0, 10, dict(reset_states=0)),
    (0, 10, dict(repeat_drivers=1.5)),
    (0, 10, dict(error_multiplier=0)),
    (0, 10, dict(set={"nosuch": 1})),
    (0, 10, dict(set={"MC": "abc"})),
    (1.5, 10, {}),
    (-1, 10, {}),
    (5, 5, {}),
]


@pytest.mark.parametrize("start,stop,options", REFUSED)
def test_settings_are_refused_with_orvane_runs_message(cli, params, tmp_path, start, stop,
                                                        options):
    expected = cli.error("run", "-q", "-p", PARAMS, "-d", SEATTLE, "-o", tmp_path / "x.out",
                         *cli.options(start, stop, **options))
    in_python = re.sub(r"--([a-z-]+)", lambda m: m.group(1).replace("-", "_"), expected)
    with pytest.raises(orvane.OptionError) as caught:
        orvane.run(params, SEATTLE, start, stop, output=tmp_path / "y.out", **options)
    assert str(caught.value) == in_python
    assert list(tmp_path.iterdir()) == []


def test_a_failed_run_raises_its_message_with_the_rows_so_far(cli, params, tmp_path):
    # A heat wave of 5000 degrees on day 11 overflows the equations.
    lines = SEATTLE.read_bytes().decode("latin-1").split("\r\n")
    lines[12] = "11, 5000, 11, 0, 0, 0, 0"
    spike = tmp_path / "spike.drr"
    spike.write_text("\r\n".join(lines), newline="")
    with pytest.raises(orvane.RunError) as caught:
        orvane.run(params, spike, 1, 20, output=tmp_path / "py.out")
    error = caught.value
    done = cli("run", "-q", "-p", PARAMS, "-d", spike, "-o", tmp_path / "cli.out", "--start", 1,
               "--stop", 20)
    # The fault names the process where it arose and the time of the evaluation.
    reason = "Floating point overflow in process GC_mic (microbeCgrowth) at day 11"
    assert (error.reason, error.time) == (reason, 11.0)
    assert str(error) == f"the run failed at time 11: {reason}"
    assert f"orvane-run: {error}" in done.stderr.splitlines()
    assert error.rows.index.tolist() == list(range(0, 11))
    assert np.array_equal(as_written(error.rows), file_rows(tmp_path / "cli.out"))
    assert (tmp_path / "py.out").read_bytes() == (tmp_path / "cli.out").read_bytes()


def test_a_run_past_the_driver_files_last_day_warns_as_orvane_run_does(cli, params, seattle,
                                                                        tmp_path):
    with pytest.warns(UserWarning) as warned:
        orvane.run(params, seattle, 1, 1500, columns=["MC"])
    done = cli("run", "-q", "-p", PARAMS, "-d", SEATTLE, "-o", tmp_path / "x.out", "--start", 1,
               "--stop", 1500)
    assert done.returncode == 0, done.stderr
    said = [line.removeprefix("orvane-run: warning: ") for line in done.stderr.splitlines()]
    assert [str(w.message) for w in warned] == \
        [line.replace("(--repeat-drivers 1461)", "(repeat_drivers=1461)") for line in said]
    assert "the last day of the driver file (day 1461)" in str(warned[0].message)
    # Drivers repeated with the file's period come back to its first row: nothing to say.
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        orvane.run(params, seattle, 1, 3000, columns=["MC"], repeat_drivers=1461)


@pytest.mark.parametrize("output,reason", [
    ("/proc/orvane-test.out",
     "cannot be written: no file can be created in its folder (No such file or directory)"),
    ("", "no output file is named"),
])
def test_an_output_file_that_cannot_be_written_is_refused_before_the_run(cli, params, output,
                                                                         reason):
    expected = cli.error("run", "-q", "-p", PARAMS, "-d", SEATTLE, "-o", output, "--start", 1,
                         "--stop", 5)
    assert reason in expected
    with pytest.raises(orvane.FileError) as caught:
        orvane.run(params, SEATTLE, 1, 5, output=output)
    assert str(caught.value) == expected


def test_runs_in_threads_run_side_by_side_and_alone(params, seattle):
    """The GIL is released during a run, and runs share nothing: threads give the results
    of one run after the other, and Python code runs while a run is in progress."""
    values = [{"rUDOC": 0.9}, {"rUDOC": 1.3}, {"mort": 0.003}, {}]
    alone = [orvane.run(params, seattle, 1, 1500, columns=["MC"], set=v, repeat_drivers=1461)
             for v in values]
    together = [None] * len(values)
    spans = [None] * len(values)

    def one(k):
        began = time.perf_counter()
        together[k] = orvane.run(params, seattle, 1, 1500, columns=["MC"], set=values[k],
                                 repeat_drivers=1461)
        spans[k] = (began, time.perf_counter())

    threads = [threading.Thread(target=one, args=(k,)) for k in range(len(values))]
    ticks = []
    for t in threads:
        t.start()
    while any(t.is_alive() for t in threads):
        ticks.append(time.perf_counter())
        time.sleep(0.001)
    for t in threads:
        t.join()
    assert all(a.equals(b) for a, b in zip(alone, together))
    # The main thread ran while runs were in progress (how often depends on the machine).
    during = [t for t in ticks if any(b < t < e for b, e in spans)]
    assert during


def test_ctrl_c_ends_a_run_as_cancel_does(params, seattle, tmp_path):
    # Ctrl-C comes once the run is under way, however slow the machine: when its first
    # periodic write has made the output file, a year into two thousand.
    out = tmp_path / "long.out"
    ended = threading.Event()

    def interrupt_once_started():
        while not out.exists():
            if ended.wait(0.01):
                return
        signal.raise_signal(signal.SIGINT)

    watcher = threading.Thread(target=interrupt_once_started)
    watcher.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            orvane.run(params, seattle, 1, 365 * 2000, output=out, repeat_drivers=1461,
                       write_every=365)
    finally:
        ended.set()
        watcher.join()
    rows = file_rows(out)
    assert 365 < len(rows) < 365 * 2000 and rows[-1, 0] == len(rows) - 1


def test_a_run_longer_than_the_programs_table_keeps_every_row_and_writes_nothing(
        params, seattle, tmp_path, monkeypatch):
    # The program's table writes itself out at 99 997 rows; without an output file nothing
    # may be written anywhere, and the DataFrame still holds every row: with many columns,
    # more than the room made for them before the run.
    monkeypatch.chdir(tmp_path)
    many = orvane.catalogue().drivers.index.tolist() + orvane.catalogue().states.index.tolist() \
        + orvane.catalogue().processes.index.tolist()[:30]
    frame = orvane.run(params, seattle, 1, 100100, repeat_drivers=1461, columns=many)
    assert len(frame) == 100101 and frame.index[-1] == 100100
    assert list(tmp_path.iterdir()) == []
    alone = orvane.run(params, seattle, 1, 100100, repeat_drivers=1461, columns=["MC", "UDOC"])
    assert frame[["MC", "UDOC"]].equals(alone)


def test_runs_compute_the_same_whatever_rounding_the_caller_left(params, seattle):
    libm = ctypes.CDLL(ctypes.util.find_library("m"))
    downward = 0x400  # FE_DOWNWARD on x86-64
    expected = orvane.run(params, seattle, 1, 200, columns=["MC", "DOC", "UDOC"])
    assert libm.fesetround(downward) == 0
    try:
        rounded_down = orvane.run(params, seattle, 1, 200, columns=["MC", "DOC", "UDOC"])
        evaluated = orvane.evaluate(params, seattle, 100)
    finally:
        libm.fesetround(0)
    assert rounded_down.equals(expected)
    assert evaluated["value"].equals(orvane.evaluate(params, seattle, 100)["value"])
