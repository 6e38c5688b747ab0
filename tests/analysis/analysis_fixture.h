// What the analysis tests share: the example forest under the Seattle weather for a short run,
// taken from a session as the front ends take it, and observations made from runs of it.
#pragma once

#include "analysis/analysisrun.h"
#include "analysis/fitparameters.h"
#include "files/observations.h"
#include "run/runrequest.h"
#include "session/session.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace orvane::test {

// The example files read into a session, for days 1 to `stop`, and the session's snapshot.
inline TRunInputs ExampleInputs(double stop = 365.0, TSession* into = nullptr) {
    auto owned = std::make_unique<TSession>();
    TSession& session = into != nullptr ? *into : *owned;
    session.OpenParamFile(ORVANE_EXAMPLES "/temperate-forest.par");
    session.OpenDriverFile(ORVANE_EXAMPLES "/seattle_2012_2015.drr");
    TRunSettings settings;
    settings.Time_Start = 1.0;
    settings.Time_Stop = stop;
    settings.RunOptions = session.Options();
    settings.RunOptions.OutputFile = false;
    session.ApplyRunSettings(settings);
    return session.RunInputs();
}

inline TColumnEntry Column(const TModelState& state, const std::string& symbol) {
    const TColumnCatalogue catalogue(state);
    const TColumnEntry* entry = catalogue.Find(symbol);
    EXPECT_NE(entry, nullptr) << symbol;
    return entry != nullptr ? *entry : TColumnEntry{};
}

// Observations of `symbols` at `times`, from one run of the inputs with `sets` changed
// ("SYMBOL=VALUE"), without noise; each value times (1 + noise[k]) when noise is given.
inline TObservations TwinObservations(const TRunInputs& inputs,
                                      const std::vector<std::pair<std::string, double>>& sets,
                                      const std::vector<std::string>& symbols,
                                      const std::vector<double>& times,
                                      const std::vector<double>& noise = {}) {
    const TModelState& s = *inputs.State;
    std::vector<TValueTarget> targets;
    std::vector<double> values;
    for (const auto& [symbol, value] : sets) {
        targets.push_back(*FindValueTarget(s, symbol));
        values.push_back(value);
    }
    std::vector<std::int32_t> columns;
    for (const std::string& symbol : symbols) columns.push_back(Column(s, symbol).Column);
    TAnalysisRunner runner(inputs, columns);
    const TRunOutcome outcome = runner.Run(targets, values);
    EXPECT_FALSE(outcome.Failed) << outcome.ErrorMessage;
    TObservations obs;
    obs.FileName = "twin.csv";
    obs.Times = times;
    std::size_t draw = 0;
    for (std::size_t k = 0; k < symbols.size(); ++k) {
        TObservedVariable v;
        v.Variable = Column(s, symbols[k]);
        v.Heading = symbols[k];
        std::vector<double> scratch(times.size());
        const TInsideRows inside = InterpolateAt(runner.Rows().Series(k), times, scratch);
        for (std::size_t i = 0; i < inside.Count; ++i) {
            v.Times.push_back(times[inside.First + i]);
            const double factor = noise.empty() ? 1.0 : 1.0 + noise[draw++ % noise.size()];
            v.Values.push_back(scratch[i] * factor);
            v.Lines.push_back(static_cast<std::int64_t>(inside.First + i) + 2);
        }
        obs.Variables.push_back(std::move(v));
    }
    return obs;
}

inline std::vector<double> Monthly(double first, double last) {
    std::vector<double> times;
    for (double t = first; t <= last; t += 30.0) times.push_back(t);
    return times;
}

inline double ValueOf(const TRunInputs& inputs, const std::string& symbol) {
    return TargetValue(*inputs.State, *FindValueTarget(*inputs.State, symbol));
}

} // namespace orvane::test
