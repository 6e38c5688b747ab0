"""Makes examples/temperate-forest-observations.csv: synthetic "measurements" for the
calibration example, made with a known answer.

A ten-year run of the example forest (days 1 to 3650, the Seattle weather repeated every 1461
days) with two parameters changed from examples/temperate-forest.par:

    resp_mic        0.019 -> 0.0205   microbial maintenance respiration, per day (+7.9 %)
    leafLitterRate  0.008 -> 0.0068   leaf litter rate in the litter season, per day (-15 %)

sampled every 30 days from day 15 (122 dates) for soil microbial carbon (MC), DOC and leaf
carbon (leafC), each value with normal noise of standard deviation 5 % of that variable's
mean over the run, from a fixed seed, and rounded to four significant digits. A calibration
of resp_mic and leafLitterRate against the file should find values near the ones above,
within a few standard errors.

    PYTHONPATH=build/python /usr/bin/python3 examples/make-observations.py [--out FILE]
"""

import argparse
import pathlib

import numpy as np

import orvane

HERE = pathlib.Path(__file__).resolve().parent
TRUTH = {"resp_mic": 0.0205, "leafLitterRate": 0.0068}
OBSERVED = ["MC", "DOC", "leafC"]
SEED = 2024
NOISE = 0.05  # standard deviation, as a fraction of each variable's mean over the run


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--out", default=str(HERE / "temperate-forest-observations.csv"))
    args = parser.parse_args()

    run = orvane.run(HERE / "temperate-forest.par", HERE / "seattle_2012_2015.drr", 1, 3650,
                     repeat_drivers=1461, columns=OBSERVED, set=TRUTH)
    times = np.arange(15, 3651, 30)
    rng = np.random.default_rng(SEED)
    noisy = {}
    for symbol in OBSERVED:
        sd = NOISE * run[symbol].mean()
        noisy[symbol] = run.loc[times, symbol].to_numpy() + rng.normal(0.0, sd, len(times))

    lines = [
        "# Synthetic measurements for the calibration example, made by "
        "examples/make-observations.py (seed 2024):",
        "# a ten-year run of examples/temperate-forest.par under the Seattle weather (days 1 to "
        "3650, drivers repeated every 1461 days)",
        "# with resp_mic 0.0205 and leafLitterRate 0.0068 instead of 0.019 and 0.008, every 30 "
        "days from day 15,",
        "# with normal noise of sd 5 % of each variable's mean over the run, rounded to 4 "
        "significant digits.",
        "time,MC,DOC,leafC",
    ]
    for k, t in enumerate(times):
        lines.append(f"{t}," + ",".join(f"{noisy[s][k]:.4g}" for s in OBSERVED))
    pathlib.Path(args.out).write_text("\n".join(lines) + "\n")
    print(f"wrote {args.out}: {len(times)} dates of {', '.join(OBSERVED)}")


if __name__ == "__main__":
    main()
