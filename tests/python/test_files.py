"""The catalogue, parameter sets and driver files from Python: the program's own readers,
writer and messages."""

import pickle

import numpy as np
import pandas as pd
import pytest

import orvane
from conftest import PARAMS, SEATTLE


def test_the_catalogue_names_the_output_files_columns(cli, tmp_path):
    cat = orvane.catalogue()
    assert [len(cat.drivers), len(cat.states), len(cat.parameters), len(cat.processes)] == \
        [6, 33, 109, 168]
    out = tmp_path / "run.out"
    assert cli("run", "-q", "-p", PARAMS, "-d", SEATTLE, "-o", out,
               "--start", 1, "--stop", 2).returncode == 0
    names, units = out.read_bytes().decode().split("\r\n")[:2]
    columns = pd.concat([cat.drivers, cat.states, cat.processes])
    assert names.split(", ") == ["Time", *columns["name"]]
    assert units.split(", ") == ["days", *columns["units"]]
    # Every parameter belongs to a process, in the parameter file's order.
    assert cat.parameters["process"].isin(cat.processes.index).all()
    assert orvane.run(PARAMS, SEATTLE, 1, 2).columns.tolist() == columns.index.tolist()


def test_parameter_files_are_written_as_the_program_writes_them(cli, params, tmp_path):
    # A file read and written back, and a new parameter set against orvane-run template.
    params.write(tmp_path / "again.par")
    assert (tmp_path / "again.par").read_bytes() == PARAMS.read_bytes()
    orvane.Parameters().write(tmp_path / "zeros.par")
    assert cli("template", "-p", tmp_path / "template.par").returncode == 0
    assert (tmp_path / "zeros.par").read_bytes() == (tmp_path / "template.par").read_bytes()

    # Changes by symbol, by Series and by flag survive the file; the original stays.
    p = params.copy()
    p["rUDOC"] = 1.234567890123
    p["MC"] = 70.0
    p.parameters["mort"] *= 1.1
    p.hold_constant["woodC"] = True
    p.reset["MC"] = True
    p.write(tmp_path / "changed.par")
    back = orvane.read_parameters(tmp_path / "changed.par")
    assert back == p and back != params
    assert (back["rUDOC"], back["MC"]) == (1.23456789012300, 70.0)
    assert params["MC"] == orvane.read_parameters(PARAMS)["MC"]
    assert cli("check", "-p", tmp_path / "changed.par").stdout.count("1 marked") == 2
    assert pickle.loads(pickle.dumps(p)) == p


def test_parameter_sets_refuse_what_is_not_the_models():
    p = orvane.Parameters()
    with pytest.raises(KeyError, match="did you mean 'rUDOC'"):
        p["rudoc"] = 1.0
    with pytest.raises(orvane.OptionError, match="'nosuch' is not one of the parameters"):
        p.parameters = {**p.parameters.to_dict(), "nosuch": 1.0}
    with pytest.raises(ValueError, match="the states lack MC"):
        p.states = p.states.drop("MC")
    p.parameters["extra"] = 1.0  # a Series changed in place is checked where it is used
    with pytest.raises(orvane.OptionError, match="'extra'"):
        p.write("never-written.par")


def _bad_files(tmp_path):
    good_params = PARAMS.read_bytes().decode("latin-1")
    good_drivers = SEATTLE.read_bytes().decode("latin-1")[:400]
    good_drivers = good_drivers[:good_drivers.rfind("\r\n") + 2]
    bad_value = good_params.replace("3.54400000000000E+003", "3.544.00000000000E+03", 1)
    return [
        ("params", ""),
        ("params", good_params[:len(good_params) // 2]),
        ("params", good_params.replace("Fenwort", "Otherwo", 1)),
        ("params", bad_value),
        ("params", None),  # no such file
        ("drivers", good_drivers + "21, 12, 191, 0.001\r\n"),
        ("drivers", good_drivers + "21.0, 12, 191, 0.001, 0.002, 0.01, 0.0005\r\n"),
        ("drivers", good_drivers + "21, 1e999, 191, 0.001, 0.002, 0.01, 0.0005\r\n"),
        ("drivers", good_drivers[:good_drivers.index("\r\n1,") + 2]),
        ("drivers", bytes(range(256)).decode("latin-1") * 4),
        ("drivers", None),
    ]


def test_bad_files_raise_the_programs_own_message(cli, tmp_path):
    for kind, content in _bad_files(tmp_path):
        path = tmp_path / ("bad.par" if kind == "params" else "bad.drr")
        path.unlink(missing_ok=True)
        if content is not None:
            path.write_bytes(content.encode("latin-1"))
        args = ["-p", path, "-d", SEATTLE] if kind == "params" else ["-p", PARAMS, "-d", path]
        expected = cli.error("run", "-q", *args, "-o", tmp_path / "x.out",
                             "--start", 1, "--stop", 5)
        read = orvane.read_parameters if kind == "params" else orvane.read_drivers
        with pytest.raises(orvane.FileError) as caught:
            read(path)
        assert str(caught.value) == expected, (kind, content and content[:40])
        with pytest.raises(orvane.FileError) as caught:
            orvane.run(*((path, SEATTLE) if kind == "params" else (PARAMS, path)), 1, 5)
        assert str(caught.value) == expected


def test_driver_rows_with_another_field_count_are_read_with_a_warning(cli, tmp_path):
    lines = SEATTLE.read_bytes().decode("latin-1").split("\r\n")
    lines[4] = "3, 8,9, 3, 0,0,0,0"  # day 3 on line 5, written with decimal commas
    path = tmp_path / "comma.drr"
    path.write_text("\r\n".join(lines), newline="")
    with pytest.warns(UserWarning) as warned:
        drivers = orvane.read_drivers(path)
    message = str(warned[0].message)
    assert f'driver file "{path}": 1 data row has another number of fields than the names ' \
        "line, which has 7: line 5 has 8." in message
    check = cli("check", "-d", path)
    assert check.returncode == 0 and f"  warning: {message}" in check.stdout.splitlines()
    # The row is read by place, as before: 8 degrees on Julian day 9.
    assert drivers.to_frame().loc[3, ["T", "Jday"]].tolist() == [8, 9]


def test_driver_rows_read_as_the_lookup_reads_them(seattle, tmp_path):
    frame = seattle.to_frame()
    assert (len(seattle), seattle.first_time, seattle.last_time) == (1461, 1, 1461)
    assert frame.index.tolist() == list(range(1, 1462))
    assert frame.loc[2, "T"] == 6.70 and frame.loc[5, "PO4input"] == 1.3e-05
    # The drivers of a run are the rows' values on the row's day.
    run = orvane.run(PARAMS, seattle, 1, 30, columns=list(frame.columns[:6]))
    assert np.array_equal(run.loc[1:30].to_numpy(), frame.loc[1:30].iloc[:, :6].to_numpy())

    interpolated = tmp_path / "ramp.drr"
    text = SEATTLE.read_bytes().decode("latin-1").split("\r\n")
    interpolated.write_text("\r\n".join(text[:3] + ["-11, 20, 11, 0, 0, 0, 0"]) + "\r\n",
                            newline="")
    ramp = orvane.read_drivers(interpolated)
    assert ramp.interpolated == 1 and ramp.to_frame()["interpolate"].tolist() == [False, True]
    assert pickle.loads(pickle.dumps(ramp)).lines == ramp.lines
