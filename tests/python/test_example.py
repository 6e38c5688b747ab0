"""The ensemble example runs and writes its chart and its table (smaller, on the tests'
cluster)."""

import subprocess
import sys

import pandas as pd

from conftest import EXAMPLES


def test_the_ensemble_example_writes_its_chart_and_table(client, tmp_path):
    done = subprocess.run([sys.executable, str(EXAMPLES / "ensemble.py"), "--samples", "12",
                           "--years", "2", "--out", str(tmp_path),
                           "--scheduler", client.scheduler.address],
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert "12 of 12 runs finished" in done.stdout
    assert (tmp_path / "fan-chart.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    table = pd.read_csv(tmp_path / "sensitivity.csv", index_col="rank")
    assert sorted(table["parameter"]) == sorted(["rUDOC", "resp_mic", "growthresprate", "mort",
                                                 "rateEnzSynth"])
