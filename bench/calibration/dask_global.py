"""The global calibration on a Dask cluster against the same search on threads in one process.

Both run differential evolution over the same values with the same budget and then the same
least-squares polish: orvane.calibrate(algorithm="global") on one thread per core, and
orvane.calibrate(client=...) on a LocalCluster of one single-threaded worker per core, whose
search sends each trial out as a run ends (no generation waits for its slowest run). Prints,
for each, the runs, the wall time, the runs per second and the objective, and the ratio of the
cluster's runs per second to the threads'. The cluster is started before the clock runs.

    PYTHONPATH=build/python /usr/bin/python3 bench/calibration/dask_global.py [--max-runs 400]
"""

import argparse
import os
import pathlib
import time
import warnings

import orvane
from orvane._ensemble import _local_cluster

HERE = pathlib.Path(__file__).resolve().parents[2] / "examples"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--max-runs", type=int, default=400)
    parser.add_argument("--stop", type=float, default=730)
    args = parser.parse_args()
    problem = dict(parameters=HERE / "temperate-forest.par",
                   drivers=HERE / "seattle_2012_2015.drr", start=1, stop=args.stop,
                   observations=HERE / "temperate-forest-observations.csv",
                   fit={"resp_mic": (0.0095, 0.038), "leafLitterRate": (0.004, 0.016),
                        "rUDOC": (0.55, 2.2)},
                   repeat_drivers=1461, max_runs=args.max_runs, progress=False)
    from distributed import Client

    cores = os.cpu_count() or 1
    rows = []
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        began = time.perf_counter()
        threads = orvane.calibrate(**problem, algorithm="global", threads=cores)
        rows.append(("threads", threads, time.perf_counter() - began))
        with _local_cluster(cores) as cluster, Client(cluster) as client:
            client.run(lambda: None)
            began = time.perf_counter()
            dask = orvane.calibrate(**problem, client=client)
            rows.append(("dask", dask, time.perf_counter() - began))
    rates = {}
    for name, result, seconds in rows:
        rates[name] = result.runs / seconds
        print(f"{name:8s} runs {result.runs:5d}  wall {seconds:7.2f} s  "
              f"{rates[name]:6.2f} runs/s  objective {result.objective:.9g}")
    print(f"dask / threads, runs per second: {rates['dask'] / rates['threads']:.2f}")


if __name__ == "__main__":
    main()
