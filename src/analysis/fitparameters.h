// The values a calibration fits and a sensitivity analysis moves: parameters or initial
// states by symbol, each with bounds and a linear or logarithmic scale. Inside the analyses a
// value is a scaled number u in [0, 1] over its bounds: LOW + u * (HIGH - LOW), or
// LOW * (HIGH / LOW)^u on the logarithmic scale.
#pragma once

#include "analysis/analysisrun.h"
#include "run/runrequest.h"

#include <string>
#include <string_view>
#include <vector>

namespace orvane {

enum class TScale : std::uint8_t { Linear, Log };

struct TFitParameter {
    TValueTarget Target;
    double Low = 0.0;
    double High = 0.0;
    TScale Scale = TScale::Linear;
    bool HasRange = false; // bounds given (a local sensitivity needs none)
    double Current = 0.0;  // the value in the inputs
    double Start = 0.0;    // Current, or the nearest bound when Current lies outside them
    // Why Start differs from Current (empty when it does not).
    std::string Note;
};

// "SYMBOL=LOW:HIGH" or "SYMBOL=LOW:HIGH:log" (or "SYMBOL" alone when a range is not needed):
// the parameter, or else the initial state, of that symbol in `state`, whose current value
// becomes Current. Raises EOptionError, naming the option ("--fit", or "fit" in Python), for
// a symbol that names neither (with the nearest symbols), numbers that are not numbers, bounds
// that are not finite or not LOW < HIGH, a logarithmic scale without LOW > 0, and a missing
// range where one is needed.
TFitParameter ParseFitParameter(std::string_view text, const TModelState& state,
                                TOptionNaming naming, bool rangeNeeded = true);

// The same from numbers, for a window that holds them as numbers: the checks and messages
// of ParseFitParameter.
TFitParameter MakeFitParameter(const TModelState& state, const std::string& symbol, double low,
                               double high, TScale scale, TOptionNaming naming);

// The same for several; a symbol named twice is refused.
std::vector<TFitParameter> ParseFitParameters(const std::vector<std::string>& texts,
                                              const TModelState& state, TOptionNaming naming,
                                              bool rangeNeeded = true);

// The value of scaled number u (0..1) and back; values outside the bounds are kept inside.
double FromScaled(const TFitParameter& p, double u);
double ToScaled(const TFitParameter& p, double value);

// The targets of the parameters, in their order.
std::vector<TValueTarget> TargetsOf(const std::vector<TFitParameter>& parameters);

} // namespace orvane
