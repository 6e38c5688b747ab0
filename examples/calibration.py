"""A calibration of the example forest against the example observations, and a Morris
screening of the same parameters.

examples/temperate-forest-observations.csv holds monthly microbial carbon, DOC and leaf
carbon with noise, made by examples/make-observations.py from a ten-year run with microbial
maintenance respiration (resp_mic) at 0.0205 instead of 0.019 and the leaf litter rate
(leafLitterRate) at 0.0068 instead of 0.008. This script fits those two parameters by least
squares (the default local method) from the example's values, prints the best values with their standard errors and how
far the fit improved, writes the calibrated parameter file, and then screens the two
parameters (and DOC uptake, rUDOC, which the observations did not move) by Morris elementary
effects on the objective and on microbial carbon.

    PYTHONPATH=build/python /usr/bin/python3 examples/calibration.py [--out out/calibration]

The same calibration from the command line:

    build/src/cli/orvane-run calibrate --params examples/temperate-forest.par \\
        --drivers examples/seattle_2012_2015.drr --start 1 --stop 3650 --repeat-drivers 1461 \\
        --observations examples/temperate-forest-observations.csv \\
        --fit resp_mic=0.01:0.04 --fit leafLitterRate=0.002:0.03:log
"""

import argparse
import pathlib
import time

import pandas as pd

import orvane

HERE = pathlib.Path(__file__).resolve().parent
PARAMS = HERE / "temperate-forest.par"
DRIVERS = HERE / "seattle_2012_2015.drr"
OBSERVATIONS = HERE / "temperate-forest-observations.csv"
TRUTH = {"resp_mic": 0.0205, "leafLitterRate": 0.0068}
FIT = {"resp_mic": (0.01, 0.04), "leafLitterRate": (0.002, 0.03, "log")}
OPTIONS = {"repeat_drivers": 1461}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--out", default="out/calibration")
    args = parser.parse_args()
    out = pathlib.Path(args.out)
    out.mkdir(parents=True, exist_ok=True)

    began = time.perf_counter()
    result = orvane.calibrate(PARAMS, DRIVERS, 1, 3650, OBSERVATIONS, FIT, **OPTIONS)
    seconds = time.perf_counter() - began
    table = result.parameters[["current", "best", "standard_error"]].copy()
    table["truth"] = pd.Series(TRUTH)
    table["off by (std. errors)"] = (table["best"] - table["truth"]) / table["standard_error"]
    with pd.option_context("display.width", 120, "display.float_format", "{:.6g}".format):
        print(f"Calibration ({result.algorithm}): {result.runs} ten-year runs in "
              f"{seconds:.1f} s\n")
        print(table.to_string())
        print(f"\nObjective (the total residual): {result.objective_before:.4g} -> "
              f"{result.objective:.4g}")
        fit = pd.DataFrame({"NSE before": result.fit_before["nse"],
                            "NSE after": result.fit_after["nse"],
                            "RMSE before": result.fit_before["rmse"],
                            "RMSE after": result.fit_after["rmse"]})
        print(fit.to_string())
    for warning in result.warnings:
        print("warning:", warning)
    result.best.write(out / "temperate-forest-calibrated.par")

    began = time.perf_counter()
    screening = orvane.sensitivity(
        PARAMS, DRIVERS, 1, 3650, {**FIT, "rUDOC": (0.8, 1.4)}, ["objective", "MC:mean"],
        method="morris", observations=OBSERVATIONS, trajectories=10, **OPTIONS)
    seconds = time.perf_counter() - began
    print(f"\nMorris screening: {screening.attrs['runs']} runs in {seconds:.1f} s "
          "(effects per whole range of each parameter)\n")
    with pd.option_context("display.width", 120, "display.float_format", "{:.4g}".format):
        print(screening[["mu_star", "mu", "sigma"]].to_string())
    screening.to_csv(out / "morris.csv")
    print(f"\nWrote {out / 'temperate-forest-calibrated.par'} and {out / 'morris.csv'}")


if __name__ == "__main__":
    main()
