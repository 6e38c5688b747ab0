"""Projects (.orvane) read from Python: the setup and the kept runs as pandas objects.

A project is an SQLite file (docs/file-formats.md lists its tables), so this reads it with
Python's own sqlite3 module, read only: nothing in the file changes.
"""

import json
import os
import pathlib
import sqlite3

import numpy as np
import pandas as pd

from ._errors import FileError

__all__ = ["Project", "open_project"]

SCHEMA_VERSION = 1
APPLICATION_ID = 0x4F52564E


class Project:
    """What a project holds.

    Attributes
    ----------
    path : str
    setup : dict
        ``parameter_file``, ``driver_file``, ``output_file`` (found from the project's folder,
        else where they were when it was saved), ``start_time``, ``stop_time``,
        ``run_options`` (a dict), ``saved_by``, ``saved_at``, ``layout``.
    parameters : pandas.Series
        Every parameter value by symbol, to the bit.
    states : pandas.DataFrame
        Every initial state by symbol: ``value``, ``hold_constant``, ``reset``.
    kept_runs : pandas.DataFrame
        One row per kept run (in the order shown): ``name``, ``shown``, ``rows``, the files,
        times and checksums that made it.
    runs : dict of pandas.DataFrame
        Each kept run's rows by name, indexed by ``time``, a float64 column per driver,
        state and process, every value as the program holds it.
    observation_files : dict
        The path of each observation file and the copy of its content (bytes).
    settings : dict
        The windows' settings.
    results : dict
        The analyses' last results, read from their JSON.
    """

    def __repr__(self):
        return (f"<orvane.Project {self.path!r}: {len(self.kept_runs)} kept runs, "
                f"days {self.setup['start_time']:g} to {self.setup['stop_time']:g}>")


def _resolve(stored, absolute, folder):
    if not stored:
        return ""
    candidate = pathlib.Path(stored)
    if not candidate.is_absolute():
        candidate = folder / candidate
    candidate = pathlib.Path(os.path.normpath(candidate))
    if candidate.exists() or not absolute or not pathlib.Path(absolute).exists():
        return str(candidate)
    return absolute


def _number(value):
    return float("nan") if value is None else float(value)


def _exact(value, bits):
    """A value from its 8 bytes (every bit: -0, NaN), else from the number."""
    if bits is not None and len(bits) == 8:
        return float(np.frombuffer(bits, dtype="<f8")[0])
    return _number(value)


def open_project(path):
    """Read a project made by the desktop program or ``orvane-run project new``.

    Returns a :class:`Project`. Raises :class:`FileError` for a file that is not a project,
    is damaged or cut short, or was saved by a newer Orvane.

    >>> p = orvane.open_project("afternoon.orvane")
    >>> p.kept_runs[["name", "rows"]]
    >>> p.runs["Base run"]["MC"].plot()
    """
    path = os.fspath(path)
    what = f'Cannot open the project "{path}"'
    file = pathlib.Path(path)
    if not file.exists():
        raise FileError(f"{what}: the file does not exist.")
    if file.is_dir():
        raise FileError(f"{what}: it is a folder.")
    folder = file.resolve().parent
    try:
        db = sqlite3.connect(file.resolve().as_uri() + "?mode=ro", uri=True)
    except sqlite3.Error as e:
        raise FileError(f"{what}: {e}") from None
    try:
        return _read(db, path, folder, what)
    except sqlite3.DatabaseError as e:
        text = str(e)
        if "file is not a database" in text:
            text = "it is not an Orvane project (not an SQLite file)"
        elif "malformed" in text:
            text = f"the file is damaged or cut short ({text})"
        raise FileError(f"{what}: {text}") from None
    finally:
        db.close()


def _read(db, path, folder, what):
    application = db.execute("PRAGMA application_id").fetchone()[0]
    version = db.execute("PRAGMA user_version").fetchone()[0]
    tables = {row[0] for row in db.execute("SELECT name FROM sqlite_master WHERE type='table'")}
    if application != APPLICATION_ID or "project" not in tables:
        raise FileError(f"{what}: it is not an Orvane project")
    if version > SCHEMA_VERSION:
        raise FileError(f"{what}: it was saved by a newer Orvane (project layout {version}); "
                        f"this module reads layouts up to {SCHEMA_VERSION}. Use a newer "
                        f"Orvane.")
    check = db.execute("PRAGMA quick_check").fetchone()[0]
    if check != "ok":
        raise FileError(f"{what}: the file is damaged or cut short ({check})")

    keys = dict(db.execute("SELECT key, value FROM project"))
    files = {role: _resolve(p, a, folder)
             for role, p, a in db.execute("SELECT role, path, absolute_path FROM files")}
    options = {}
    for which, name, value in db.execute("SELECT options, name, value FROM run_options"):
        if which == "current":
            options[name] = value
    project = Project()
    project.path = path
    project.setup = {
        "parameter_file": files.get("parameter_file", ""),
        "driver_file": files.get("driver_file", ""),
        "output_file": files.get("output_file", ""),
        "start_time": _number(keys.get("start_time")),
        "stop_time": _number(keys.get("stop_time")),
        "run_options": options,
        "saved_by": keys.get("program", ""),
        "saved_at": keys.get("saved_at", ""),
        "layout": version,
    }
    def columns_of(table):
        return {row[1] for row in db.execute(f"PRAGMA table_info({table})")}

    bits = "bits" if "bits" in columns_of("parameter_values") else "NULL"
    rows = db.execute(f"SELECT symbol, value, {bits} FROM parameter_values "
                      "ORDER BY position").fetchall()
    project.parameters = pd.Series([_exact(v, b) for _, v, b in rows], index=pd.Index(
        [r[0] for r in rows], name="symbol"), name="value", dtype="float64")
    bits = "bits" if "bits" in columns_of("state_values") else "NULL"
    rows = db.execute(f"SELECT symbol, value, hold_constant, reset, {bits} FROM state_values "
                      "ORDER BY position").fetchall()
    project.states = pd.DataFrame({
        "value": np.array([_exact(r[1], r[4]) for r in rows], dtype="float64"),
        "hold_constant": [bool(r[2]) for r in rows],
        "reset": [bool(r[3]) for r in rows]}, index=pd.Index([r[0] for r in rows], name="symbol"))

    columns = [name for _, name in db.execute(
        "SELECT position, name FROM output_columns ORDER BY position")] \
        if "output_columns" in tables else []
    summary = []
    project.runs = {}
    if "kept_runs" in tables:
        for (name, shown, count, cols, blob, param, driver, param_sha, driver_sha, start,
             stop) in db.execute(
                "SELECT name, shown, row_count, column_count, rows, parameter_file, "
                "driver_file, parameter_file_sha256, driver_file_sha256, start_time, stop_time "
                "FROM kept_runs ORDER BY position"):
            values = np.frombuffer(blob or b"", dtype="<f8")
            if len(values) != count * cols or (columns and cols != len(columns)):
                raise FileError(f'{what}: the rows of the kept run "{name}" do not fit its '
                                f"columns")
            table = values.reshape(count, cols).astype("float64")
            names = columns if columns else [f"column {i}" for i in range(cols)]
            frame = pd.DataFrame(table[:, 1:], index=pd.Index(table[:, 0], name="time"),
                                 columns=names[1:])
            project.runs[name] = frame
            summary.append({"name": name, "shown": bool(shown), "rows": count,
                            "parameter_file": _resolve(param, "", folder),
                            "driver_file": _resolve(driver, "", folder),
                            "parameter_file_sha256": param_sha, "driver_file_sha256": driver_sha,
                            "start_time": _number(start), "stop_time": _number(stop)})
    project.kept_runs = pd.DataFrame(summary, columns=[
        "name", "shown", "rows", "parameter_file", "driver_file", "parameter_file_sha256",
        "driver_file_sha256", "start_time", "stop_time"])
    project.observation_files = {}
    if "observation_files" in tables:
        for p, a, content in db.execute("SELECT path, absolute_path, content FROM "
                                        "observation_files ORDER BY position"):
            project.observation_files[_resolve(p, a, folder)] = bytes(content or b"")
    project.settings = dict(db.execute("SELECT key, value FROM settings")) \
        if "settings" in tables else {}
    project.results = {}
    if "results" in tables:
        for name, text in db.execute("SELECT analysis, json FROM results"):
            try:
                project.results[name] = json.loads(text)
            except ValueError:
                project.results[name] = text
    return project
