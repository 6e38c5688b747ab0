"""SciPy's least_squares around orvane.run: the comparison of bench/calibration.

Fits the values of --fit (SYMBOL=LOW:HIGH, scaled to [0, 1] as orvane-run scales them) to an
observation file with the objective of docs/calibration.md: per observed variable, the
residuals (model - observed) divided by the square root of n times the variance of that
variable's observations. The model values come from orvane.run (daily rows, the observation
times whole days). Prints one line of JSON: the runs (calls of orvane.run), the wall time of
the fit (the files read before), the objective and the best values.

    PYTHONPATH=build/python /usr/bin/python3 bench/calibration/scipy_least_squares.py \\
        --params P --drivers D --start 1 --stop 730 --repeat-drivers 1461 \\
        --observations OBS --fit resp_mic=0.0095:0.038 ... [--diff-step 1e-5]
"""

import argparse
import json
import time

import numpy as np
import pandas as pd
from scipy.optimize import least_squares

import orvane


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--params", required=True)
    parser.add_argument("--drivers", required=True)
    parser.add_argument("--start", type=float, required=True)
    parser.add_argument("--stop", type=float, required=True)
    parser.add_argument("--repeat-drivers", type=float)
    parser.add_argument("--observations", required=True)
    parser.add_argument("--fit", action="append", required=True)
    parser.add_argument("--diff-step", type=float, default=1e-5)
    args = parser.parse_args()

    params = orvane.read_parameters(args.params)
    drivers = orvane.read_drivers(args.drivers)
    obs = pd.read_csv(args.observations, comment="#").set_index("time")
    names = list(obs.columns)
    weights = {v: np.sqrt(((obs[v] - obs[v].mean()) ** 2).sum()) for v in names}
    symbols, lows, highs = [], [], []
    for item in args.fit:
        symbol, bounds = item.split("=")
        low, high = (float(b) for b in bounds.split(":")[:2])
        symbols.append(symbol)
        lows.append(low)
        highs.append(high)
    lows, highs = np.array(lows), np.array(highs)
    options = {}
    if args.repeat_drivers:
        options["repeat_drivers"] = args.repeat_drivers
    runs = 0

    def residuals(u):
        nonlocal runs
        runs += 1
        values = lows + np.clip(u, 0.0, 1.0) * (highs - lows)
        frame = orvane.run(params, drivers, args.start, args.stop, columns=names,
                           set=dict(zip(symbols, values)), **options)
        parts = [(frame[v].reindex(obs.index).to_numpy() - obs[v].to_numpy()) / weights[v]
                 for v in names]
        r = np.concatenate(parts)
        return np.where(np.isfinite(r), r, 1e3)

    current = np.array([params[s] for s in symbols])
    u0 = np.clip((current - lows) / (highs - lows), 0.0, 1.0)
    began = time.perf_counter()
    fit = least_squares(residuals, u0, bounds=(0.0, 1.0), diff_step=args.diff_step)
    seconds = time.perf_counter() - began
    best = lows + fit.x * (highs - lows)
    print(json.dumps({"runs": runs, "seconds": seconds, "objective": float(2.0 * fit.cost),
                      "best": dict(zip(symbols, best.tolist()))}))


if __name__ == "__main__":
    main()
