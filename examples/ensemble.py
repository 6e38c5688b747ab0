"""An ensemble of the temperate forest example: how uncertain microbial parameters spread
ten years of microbial carbon and soil organic matter.

Draws 200 samples of five microbial parameters, each within +-20 % of its value in
examples/temperate-forest.par, runs each sample for ten years (days 1 to 3650) under the
Seattle weather of 2012-2015 repeated every 1461 days, on a Dask LocalCluster with one
worker per core, then

- draws a fan chart (median and 5-95 % band) of microbial carbon and of soil organic
  matter over time: out/ensemble/fan-chart.png;
- ranks the five parameters by how much they move microbial carbon in year 10:
  printed, and saved as out/ensemble/sensitivity.csv.

From the repository root, after scripts/test (which builds the module):

    PYTHONPATH=build/python /usr/bin/python3 examples/ensemble.py

Options: --samples N, --years N, --seed N, --out FOLDER, --scheduler ADDRESS (run on an
existing Dask cluster instead of a local one).
"""

import argparse
import os
import pathlib
import time

import matplotlib

matplotlib.use("Agg")  # files only, no window

import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
import pandas as pd  # noqa: E402

import orvane  # noqa: E402

HERE = pathlib.Path(__file__).resolve().parent
PARAMETERS = HERE / "temperate-forest.par"
DRIVERS = HERE / "seattle_2012_2015.drr"

# The five microbial parameters, with what they mean for a reader of the table.
MICROBIAL = {
    "rUDOC": "DOC uptake rate constant",
    "resp_mic": "maintenance respiration rate constant",
    "growthresprate": "growth respiration rate constant",
    "mort": "death rate constant",
    "rateEnzSynth": "enzyme synthesis rate",
}
SPREAD = 0.20  # +-20 %
SOM_POOLS = ["ppSOM", "hcSOM", "nrSOM"]  # polyphenolic, holocellulose and N-rich SOM carbon


def microbial_carbon_and_som(rows):
    """What each run keeps: microbial carbon and soil organic matter carbon, every day."""
    return pd.DataFrame({"MC": rows["MC"], "SOM": rows[SOM_POOLS].sum(axis=1)})


def draw_samples(base, count, seed):
    """Uniform factors within +-SPREAD of each parameter's base value."""
    rng = np.random.default_rng(seed)
    factors = rng.uniform(1 - SPREAD, 1 + SPREAD, size=(count, len(MICROBIAL)))
    samples = pd.DataFrame(factors * [base[s] for s in MICROBIAL], columns=list(MICROBIAL))
    samples.index.name = "run"
    return samples


def fan_chart(result, reference, path, years):
    """Median, 5-95 % and 25-75 % bands of each kept quantity over time, with the run of
    the unchanged parameters."""
    ok = result[result["error"].isna()]
    panels = [("MC", "Microbial carbon", "g C m$^{-2}$"),
              ("SOM", "Soil organic matter carbon (three SOM pools)", "g C m$^{-2}$")]
    fig, axes = plt.subplots(len(panels), 1, figsize=(10, 7.5), sharex=True,
                             constrained_layout=True)
    for ax, (column, title, units) in zip(axes, panels):
        spread = ok.pivot(index="time", columns="run", values=column)
        spread = spread[spread.index >= 1]  # the row labelled 0 holds the start values
        q = spread.quantile([0.05, 0.25, 0.5, 0.75, 0.95], axis=1).T
        t = q.index / 365.0
        ax.fill_between(t, q[0.05], q[0.95], color="tab:blue", alpha=0.2, linewidth=0,
                        label="5-95 % of the runs")
        ax.fill_between(t, q[0.25], q[0.75], color="tab:blue", alpha=0.35, linewidth=0,
                        label="25-75 %")
        ax.plot(t, q[0.5], color="tab:blue", linewidth=1.6, label="median")
        ref = reference[column][reference.index >= 1]
        ax.plot(ref.index / 365.0, ref, color="black", linewidth=0.9, linestyle="--",
                label="parameters as in the file")
        ax.set_title(title, loc="left", fontsize=12)
        ax.set_ylabel(units)
        ax.grid(True, alpha=0.3)
        ax.legend(loc="upper left", fontsize=9, framealpha=0.9)
    axes[-1].set_xlabel("Years since the start of the run (day 1)")
    axes[-1].set_xlim(0, years)
    axes[-1].set_xticks(range(0, years + 1))
    fig.suptitle(f"Temperate forest, Seattle weather: {ok['run'].nunique()} runs with five "
                 f"microbial parameters drawn within \u00b1{SPREAD:.0%}", fontsize=13)
    fig.savefig(path, dpi=120)
    plt.close(fig)


def sensitivity(samples, result, base, years):
    """How much each parameter moves the mean microbial carbon of the last year: rank
    correlation, and the change per +10 % from a linear fit on all five at once."""
    last = result[(result["time"] > (years - 1) * 365) & (result["time"] <= years * 365)]
    target = last.groupby("run")["MC"].mean()
    relative = samples.loc[target.index] / pd.Series(base) - 1.0
    design = np.column_stack([np.ones(len(relative)), relative.to_numpy()])
    coef, *_ = np.linalg.lstsq(design, target.to_numpy(), rcond=None)
    fitted = design @ coef
    r2 = 1 - np.sum((target - fitted) ** 2) / np.sum((target - target.mean()) ** 2)
    table = pd.DataFrame({
        "parameter": list(MICROBIAL),
        "meaning": list(MICROBIAL.values()),
        "rank correlation": [relative[s].corr(target, method="spearman") for s in MICROBIAL],
        "MC change per +10 % (g C m-2)": coef[1:] * 0.10,
    })
    # Share of the year-10 spread each parameter explains (standardised coefficient squared).
    table["share of spread"] = (coef[1:] * relative.std().to_numpy() / target.std()) ** 2
    table = table.reindex(table["MC change per +10 % (g C m-2)"].abs()
                          .sort_values(ascending=False).index)
    table.index = range(1, len(table) + 1)
    table.index.name = "rank"
    return table, target, r2


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--samples", type=int, default=200)
    parser.add_argument("--years", type=int, default=10)
    parser.add_argument("--seed", type=int, default=2012)
    parser.add_argument("--out", default="out/ensemble")
    parser.add_argument("--scheduler", default=None,
                        help="address of a running Dask scheduler (default: a LocalCluster)")
    args = parser.parse_args()
    out = pathlib.Path(args.out)
    out.mkdir(parents=True, exist_ok=True)

    began = time.perf_counter()
    parameters = orvane.read_parameters(PARAMETERS)
    drivers = orvane.read_drivers(DRIVERS)
    base = {s: parameters[s] for s in MICROBIAL}
    samples = draw_samples(base, args.samples, args.seed)
    stop = 365 * args.years
    options = {"repeat_drivers": 1461}

    print(f"{args.samples} runs of days 1 to {stop} on "
          f"{args.scheduler or f'a local cluster of {os.cpu_count()} workers'} ...")
    result = orvane.ensemble(parameters, drivers, 1, stop, samples, outputs=["MC"] + SOM_POOLS,
                             client=args.scheduler, reduce=microbial_carbon_and_som, **options)
    reference = microbial_carbon_and_som(orvane.run(parameters, drivers, 1, stop, **options))
    failed = result.loc[result["error"].notna()].drop_duplicates("run")
    for _, row in failed.iterrows():
        print(f"  run {row['run']} failed: {row['error']}")

    chart = out / "fan-chart.png"
    fan_chart(result, reference, chart, args.years)
    table, target, r2 = sensitivity(samples, result, base, args.years)
    table.to_csv(out / "sensitivity.csv")

    print(f"\nMicrobial carbon in year {args.years} (mean over the year, g C m-2): median "
          f"{target.median():.2f}, 5-95 % {target.quantile(0.05):.2f} to "
          f"{target.quantile(0.95):.2f}")
    print("Which parameter moves it most (linear fit on all five explains "
          f"{r2:.0%} of the spread):\n")
    with pd.option_context("display.width", 120, "display.float_format", "{:.3f}".format):
        print(table.to_string())
    print(f"\nFan chart: {chart}\nTable: {out / 'sensitivity.csv'}\n"
          f"{len(samples) - len(failed)} of {len(samples)} runs finished in "
          f"{time.perf_counter() - began:.1f} s")


if __name__ == "__main__":  # Dask's worker processes import this file without running it
    main()
