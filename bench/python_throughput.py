"""Throughput of the Python module orvane, measured side by side with orvane-run.

1. One run: the ten-year example run (days 1 to 3650, Seattle drivers repeated every 1461
   days) by orvane.run against the same run by orvane-run without an output file (the
   whole program: start, reading the files, the run). Target: orvane.run costs at most
   10 % more.
2. An ensemble of 200 such runs with +-20 % on five microbial parameters, keeping the final
   values: orvane.ensemble on a LocalCluster of one worker per core against the same runs
   one after another in this process. Target: at least 1.7 times the runs per second on 2
   cores.

From the repository root, after a Release build (scripts/bench runs it):

    PYTHONPATH=build/python /usr/bin/python3 bench/python_throughput.py [--repeats 15]
        [--runs 200]
"""

import argparse
import os
import pathlib
import resource
import statistics
import subprocess
import time

import numpy as np
import pandas as pd

import orvane

ROOT = pathlib.Path(__file__).resolve().parents[1]
PARAMS = ROOT / "examples" / "temperate-forest.par"
DRIVERS = ROOT / "examples" / "seattle_2012_2015.drr"
ORVANE_RUN = os.environ.get("ORVANE_RUN", str(ROOT / "build" / "src" / "cli" / "orvane-run"))
START, STOP, OPTIONS = 1, 3650, {"repeat_drivers": 1461}
MICROBIAL = ["rUDOC", "resp_mic", "growthresprate", "mort", "rateEnzSynth"]


def child_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def measure(action, in_child=False):
    """(wall seconds, CPU seconds) of one call; the CPU time is the process's own, or its
    children's for a program it starts, and shows the cost even on a busy machine."""
    cpu = child_cpu if in_child else time.process_time
    wall, used = time.perf_counter(), cpu()
    action()
    return time.perf_counter() - wall, cpu() - used


def single_run(repeats):
    command = [ORVANE_RUN, "run", "--quiet", "--params", str(PARAMS), "--drivers", str(DRIVERS),
               "--output", os.devnull, "--no-output-file", "--start", str(START),
               "--stop", str(STOP), "--repeat-drivers", str(OPTIONS["repeat_drivers"])]
    params, drivers = orvane.read_parameters(PARAMS), orvane.read_drivers(DRIVERS)
    program = "orvane-run (the program, files read)"
    actions = {
        program: (lambda: subprocess.run(command, check=True, stdout=subprocess.DEVNULL), True),
        "orvane.run from the file names":
            (lambda: orvane.run(PARAMS, DRIVERS, START, STOP, **OPTIONS), False),
        "orvane.run from read objects":
            (lambda: orvane.run(params, drivers, START, STOP, **OPTIONS), False),
    }
    times = {name: [] for name in actions}
    for _ in range(repeats):  # interleaved, so that the machine's load falls on all alike
        for name, (action, in_child) in actions.items():
            times[name].append(measure(action, in_child))
    print(f"One ten-year run (days {START} to {STOP}, every column kept), {repeats} times each; "
          "against orvane-run:")
    for label, pick in (("median", statistics.median), ("fastest", min)):
        wall = pick(t[0] for t in times[program])
        cpu = pick(t[1] for t in times[program])
        for name, values in times.items():
            w = pick(t[0] for t in values)
            c = pick(t[1] for t in values)
            print(f"  {label:7s} {name:38s} wall {w * 1000:6.1f} ms {w / wall - 1:+6.1%}   "
                  f"CPU {c * 1000:6.1f} ms {c / cpu - 1:+6.1%}")


def ensemble_throughput(count):
    params, drivers = orvane.read_parameters(PARAMS), orvane.read_drivers(DRIVERS)
    rng = np.random.default_rng(1)
    samples = pd.DataFrame(rng.uniform(0.8, 1.2, (count, len(MICROBIAL)))
                           * [params[s] for s in MICROBIAL], columns=MICROBIAL)
    outputs = orvane.catalogue().states.index.tolist()

    began = time.perf_counter()
    sequential = [orvane.run(params, drivers, START, STOP, columns=outputs, set=row, **OPTIONS)
                  .iloc[-1] for row in samples.to_dict("records")]
    one_by_one = time.perf_counter() - began

    from distributed import Client, LocalCluster

    cores = os.cpu_count()
    began = time.perf_counter()
    with LocalCluster(n_workers=cores, threads_per_worker=1, dashboard_address=":0") as cluster, \
            Client(cluster) as client:
        client.run(lambda: __import__("orvane"))  # workers ready, as in a running cluster
        started = time.perf_counter() - began
        began = time.perf_counter()
        result = orvane.ensemble(params, drivers, START, STOP, samples, outputs, client,
                                 reduce="final", progress=False, **OPTIONS)
        on_cluster = time.perf_counter() - began
    began = time.perf_counter()
    orvane.ensemble(params, drivers, START, STOP, samples, outputs, reduce="final",
                    progress=False, **OPTIONS)
    own_cluster = time.perf_counter() - began

    same = np.array_equal(result[outputs].to_numpy(), np.array(sequential))
    print(f"\n{count} ten-year runs keeping the final values of the {len(outputs)} states "
          f"({cores} cores):")
    print(f"  one after another in this process   {one_by_one:6.1f} s  "
          f"{count / one_by_one:5.2f} runs/s")
    print(f"  ensemble on a running LocalCluster  {on_cluster:6.1f} s  "
          f"{count / on_cluster:5.2f} runs/s  {one_by_one / on_cluster:4.2f} x  "
          f"(starting it took {started:.1f} s)")
    print(f"  ensemble starting its own cluster   {own_cluster:6.1f} s  "
          f"{count / own_cluster:5.2f} runs/s  {one_by_one / own_cluster:4.2f} x")
    print(f"  the ensemble's values are the sequential runs' exactly: {same}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--repeats", type=int, default=15)
    parser.add_argument("--runs", type=int, default=200)
    args = parser.parse_args()
    print(f"Load average: {' '.join(f'{x:.2f}' for x in os.getloadavg())}\n")
    single_run(args.repeats)
    ensemble_throughput(args.runs)


if __name__ == "__main__":
    main()
