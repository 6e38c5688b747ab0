"""Throughput of the Python module orvane, measured side by side with orvane-run.

1. One run: the ten-year example run (days 1 to 3650, Seattle drivers repeated every 1461
   days) by orvane.run against the same run by orvane-run without an output file (the
   whole program: start, reading the files, the run). Target: orvane.run costs at most
   10 % more.
2. An ensemble of 200 such runs with +-20 % on five microbial parameters, keeping the final
   values: orvane.ensemble on a LocalCluster of one worker per core against the same runs
   one after another in this process. Target: at least 1.7 times the runs per second on 2
   cores.
   The runs one after another and the ensemble take turns (3 rounds; each round's ratio
   compares measurements a few seconds apart), and each round also times the same runs split
   between one plain process per core side by side, without Dask: what this machine gives
   two of these runs at once, the ceiling the ensemble can reach here.

The cores of a virtual machine need not be equally fast (a busy neighbour on the host slows
one of them): the benchmark first times orvane-run on each core, runs the single-run
comparison with everything on one core, and spreads the runs one after another evenly over
the cores, so that neither side gets the faster core.

From the repository root, after a Release build (scripts/bench runs it):

    PYTHONPATH=build/python /usr/bin/python3 bench/python_throughput.py [--repeats 15]
        [--runs 200] [--rounds 3]
"""

import argparse
import contextlib
import os
import pathlib
import statistics
import subprocess
import sys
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
COMMAND = [ORVANE_RUN, "run", "--quiet", "--params", str(PARAMS), "--drivers", str(DRIVERS),
           "--output", os.devnull, "--no-output-file", "--start", str(START), "--stop",
           str(STOP), "--repeat-drivers", str(OPTIONS["repeat_drivers"])]


@contextlib.contextmanager
def on_core(core):
    """This process (and the programs it starts) on one core only."""
    allowed = os.sched_getaffinity(0)
    os.sched_setaffinity(0, {core})
    try:
        yield
    finally:
        os.sched_setaffinity(0, allowed)


def seconds(action):
    began = time.perf_counter()
    action()
    return time.perf_counter() - began


def program():
    subprocess.run(COMMAND, check=True, stdout=subprocess.DEVNULL)


def core_speeds(cores):
    print("orvane-run on each core alone (fastest of 3):")
    for core in cores:
        with on_core(core):
            print(f"  core {core}: {min(seconds(program) for _ in range(3)) * 1000:6.1f} ms")


def single_run(repeats, core):
    params, drivers = orvane.read_parameters(PARAMS), orvane.read_drivers(DRIVERS)
    name = "orvane-run (the program, files read)"
    actions = {
        name: program,
        "orvane.run from the file names": lambda: orvane.run(PARAMS, DRIVERS, START, STOP,
                                                             **OPTIONS),
        "orvane.run from read objects": lambda: orvane.run(params, drivers, START, STOP,
                                                           **OPTIONS),
    }
    times = {label: [] for label in actions}
    with on_core(core):
        for _ in range(repeats):  # interleaved, so that changes of speed fall on all alike
            for label, action in actions.items():
                times[label].append(seconds(action))
    print(f"\nOne ten-year run (days {START} to {STOP}, every column kept), {repeats} times "
          f"each, all on core {core}:")
    for label, values in times.items():
        median, fastest = statistics.median(values), min(values)
        print(f"  {label:38s} median {median * 1000:6.1f} ms "
              f"{median / statistics.median(times[name]) - 1:+6.1%}   fastest "
              f"{fastest * 1000:6.1f} ms {fastest / min(times[name]) - 1:+6.1%}")


def sample_frame(params, count):
    rng = np.random.default_rng(1)
    return pd.DataFrame(rng.uniform(0.8, 1.2, (count, len(MICROBIAL)))
                        * [params[s] for s in MICROBIAL], columns=MICROBIAL)


def sample_records(params, count):
    return sample_frame(params, count).to_dict("records"), \
        orvane.catalogue().states.index.tolist()


def ensemble_throughput(count, cores, rounds):
    params, drivers = orvane.read_parameters(PARAMS), orvane.read_drivers(DRIVERS)
    samples = sample_frame(params, count)
    records, outputs = sample_records(params, count)

    # The programs themselves, for the ceiling of this machine now: one after another, and
    # one per core side by side.
    ceiling_runs = 6 * len(cores)
    alone = seconds(lambda: [program() for _ in range(ceiling_runs)])

    def side_by_side():
        started, running = 0, []
        while started < ceiling_runs or running:
            while started < ceiling_runs and len(running) < len(cores):
                running.append(subprocess.Popen(COMMAND, stdout=subprocess.DEVNULL))
                started += 1
            running.pop(0).wait()

    together = seconds(side_by_side)

    def sequential():
        """The runs one after another in this process, an equal share on each core: (seconds,
        final rows)."""
        final, spent = [], 0.0
        share = -(-count // len(cores))
        for k, core in enumerate(cores):
            with on_core(core):
                began = time.perf_counter()
                final += [orvane.run(params, drivers, START, STOP, columns=outputs, set=row,
                                     **OPTIONS).iloc[-1]
                          for row in records[k * share:(k + 1) * share]]
                spent += time.perf_counter() - began
        return spent, final

    from distributed import Client

    from orvane._ensemble import _local_cluster

    # The machine's speed drifts from minute to minute: the sequential runs and the ensemble
    # take turns, and each round's ratio compares two measurements made a few seconds apart.
    began = time.perf_counter()
    cluster = _local_cluster(len(cores))  # as ensemble() starts its own
    sequential_times, cluster_times, pair_times = [], [], []
    with cluster, Client(cluster) as client:
        client.run(lambda: __import__("orvane"))  # workers ready, as in a running cluster
        started = time.perf_counter() - began
        for _ in range(rounds):
            spent, final = sequential()
            sequential_times.append(spent)
            began = time.perf_counter()
            result = orvane.ensemble(params, drivers, START, STOP, samples, outputs, client,
                                     reduce="final", progress=False, **OPTIONS)
            cluster_times.append(time.perf_counter() - began)
            pair_times.append(processes_side_by_side(count, cores))
    own_cluster = seconds(lambda: orvane.ensemble(
        params, drivers, START, STOP, samples, outputs, reduce="final", progress=False,
        **OPTIONS))
    one_by_one = statistics.median(sequential_times)
    on_cluster = statistics.median(cluster_times)
    ratios = [a / b for a, b in zip(sequential_times, cluster_times)]
    pair_ratios = [a / b for a, b in zip(sequential_times, pair_times)]

    same = np.array_equal(result[outputs].to_numpy(), np.array(final))
    print(f"\n{count} ten-year runs keeping the final values of the {len(outputs)} states, "
          f"{len(cores)} cores:")
    print(f"  ceiling: orvane-run {len(cores)} side by side against one after another: "
          f"{alone / together:4.2f} x")
    print(f"  one after another in this process   {one_by_one:6.1f} s  "
          f"{count / one_by_one:5.2f} runs/s  (an equal share on each core)")
    print(f"  ensemble on a running LocalCluster  {on_cluster:6.1f} s  "
          f"{count / on_cluster:5.2f} runs/s  {statistics.median(ratios):4.2f} x  "
          f"(median of {rounds} rounds, each against the runs one after another just before "
          f"it: {', '.join(f'{r:.2f}' for r in ratios)}; starting it took {started:.1f} s)")
    print(f"  processes side by side, no Dask     {statistics.median(pair_times):6.1f} s  "
          f"{count / statistics.median(pair_times):5.2f} runs/s  "
          f"{statistics.median(pair_ratios):4.2f} x  (one process per core with its share; "
          f"what this machine gives two runs at once)")
    print(f"  ensemble starting its own cluster   {own_cluster:6.1f} s  "
          f"{count / own_cluster:5.2f} runs/s  {one_by_one / own_cluster:4.2f} x")
    print(f"  the ensemble's values are the sequential runs' exactly: {same}")


def share_in_child(first, last, count):
    """Child mode: the runs first..last-1 of the samples one after another; prints their time
    (without the interpreter's start)."""
    params, drivers = orvane.read_parameters(PARAMS), orvane.read_drivers(DRIVERS)
    records, outputs = sample_records(params, count)
    began = time.perf_counter()
    for row in records[first:last]:
        orvane.run(params, drivers, START, STOP, columns=outputs, set=row, **OPTIONS).iloc[-1]
    print(time.perf_counter() - began)


def processes_side_by_side(count, cores):
    """The runs split between one process per core, side by side: the time of the slowest
    process's runs. What the machine gives two independent runs at once, without Dask."""
    share = -(-count // len(cores))
    children = [subprocess.Popen(
        ["taskset", "-c", str(core), sys.executable, __file__, "--child",
         f"{k * share},{min(count, (k + 1) * share)},{count}"],
        stdout=subprocess.PIPE, text=True) for k, core in enumerate(cores)]
    return max(float(child.communicate()[0]) for child in children)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--repeats", type=int, default=15)
    parser.add_argument("--runs", type=int, default=200)
    parser.add_argument("--rounds", type=int, default=3,
                        help="rounds of the runs one after another and the ensemble in turn")
    parser.add_argument("--child", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.child:
        share_in_child(*(int(x) for x in args.child.split(",")))
        return
    cores = sorted(os.sched_getaffinity(0))
    print(f"Load average: {' '.join(f'{x:.2f}' for x in os.getloadavg())}\n")
    core_speeds(cores)
    single_run(args.repeats, cores[0])
    ensemble_throughput(args.runs, cores, args.rounds)


if __name__ == "__main__":
    main()
