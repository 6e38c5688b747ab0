"""Projects read from Python, and where a run's rows came from."""

import sqlite3

import pytest

import orvane
from conftest import PARAMS, SEATTLE


def test_a_project_made_by_orvane_run_reads_as_its_setup(cli, tmp_path, params):
    project = tmp_path / "site.orvane"
    done = cli("project", "new", project, "-p", PARAMS, "-d", SEATTLE, "-o", tmp_path / "a.out",
               "--start", 1, "--stop", 400, "--repeat-drivers", 1461, "--set", "resp_mic=0.0205")
    assert done.returncode == 0, done.stderr
    p = orvane.open_project(project)
    assert p.setup["parameter_file"] == str(PARAMS)
    assert (p.setup["start_time"], p.setup["stop_time"]) == (1.0, 400.0)
    assert p.setup["run_options"]["repeat_drivers_every"] == 1461
    assert p.parameters["resp_mic"] == 0.0205
    changed = p.parameters[p.parameters != params.parameters.reindex(p.parameters.index)]
    assert list(changed.index) == ["resp_mic"]
    assert p.states.loc["MC", "value"] == params.states["MC"]
    assert p.kept_runs.empty and p.runs == {}
    # The sqlite3 module reads it as the docs say.
    with sqlite3.connect(project) as db:
        assert db.execute("PRAGMA user_version").fetchone()[0] == 1
        assert db.execute("SELECT value FROM parameter_values WHERE symbol = 'resp_mic'"
                          ).fetchone()[0] == 0.0205


@pytest.mark.parametrize("content, reason", [
    (b"time,MC\n1,2\n", r"not an Orvane project \(not an SQLite file\)"),
    (None, "the file does not exist"),
])
def test_files_that_are_no_project_are_refused(tmp_path, content, reason):
    path = tmp_path / "x.orvane"
    if content is not None:
        path.write_bytes(content)
    with pytest.raises(orvane.FileError, match=reason):
        orvane.open_project(path)


def test_a_newer_layout_is_refused(cli, tmp_path):
    project = tmp_path / "new.orvane"
    assert cli("project", "new", project, "-p", PARAMS, "-d", SEATTLE, "--start", 1,
               "--stop", 10).returncode == 0
    with sqlite3.connect(project) as db:
        db.execute("PRAGMA user_version = 7")
    with pytest.raises(orvane.FileError, match="saved by a newer Orvane"):
        orvane.open_project(project)


def test_a_run_frame_says_where_its_rows_came_from(tmp_path):
    out = tmp_path / "a.out"
    df = orvane.run(PARAMS, SEATTLE, 1, 20, columns=["MC"], output=out, set={"resp_mic": 0.03})
    origin = df.attrs["provenance"]
    assert origin["ran_by"] == "Python: orvane.run"
    assert origin["changed_from_parameter_file"] == [
        {"symbol": "resp_mic", "kind": "parameter", "in_file": 0.019, "value": 0.03}]
    assert origin["files"]["parameter_file"]["path"] == str(PARAMS)
    assert len(origin["files"]["driver_file"]["sha256"]) == 64
    assert origin["outcome"]["ended"] == "completed"
    # The output file's side file holds the same.
    assert (tmp_path / "a.out.json").read_text().count('"ran_by": "Python: orvane.run"') == 1
