/*
 * Turns a symbol with its bounds, given as text or as numbers, into a checked TFitParameter, and
 * maps values to and from the scaled number u. Both routes look the symbol up in the model state
 * through ParseFitParameter, and any bounds end in CheckRange, which refuses unusable ones and
 * settles the start value. FromScaled and ToScaled rely on the bounds without testing them, so
 * they need a parameter that has passed CheckRange.
 */
#include "analysis/fitparameters.h"

#include "model/numtext.h"
#include "model/text.h"

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

std::string Trimmed(std::string_view text) {
    return std::string(TrimBlanks(text));
}

double Bound(const std::string& option, const std::string& symbol, const char* which,
             const std::string& text) {
    double value = 0.0;
    if (!TryStrToFloat(text, value))
        throw EOptionError(option + " " + symbol + ": the " + which + " bound " +
                           ConversionMessage(text, "is an invalid float"));
    // Infinity or NaN stops here, so CheckRange works with two finite bounds.
    if (!std::isfinite(value))
        throw EOptionError(option + " " + symbol + ": the " + which + " bound must be a finite " +
                           "number: \"" + text + "\"");
    return value;
}

// The checks of the bounds and scale, and the start value: Current, or the nearest bound (a
// note says so) when Current lies outside them.
void CheckRange(TFitParameter& p, const std::string& option) {
    const std::string& symbol = p.Target.Symbol;
    // Equal bounds are refused too: ToScaled divides by High - Low, or by log(High / Low), and
    // both are 0 when the bounds meet.
    if (!(p.Low < p.High))
        throw EOptionError(option + " " + symbol + ": the lower bound " + FormatGeneral(p.Low, 15) +
                           " must lie below the upper bound " + FormatGeneral(p.High, 15));
    // High lies above Low by now, so testing Low alone keeps both bounds positive.
    if (p.Scale == TScale::Log && !(p.Low > 0.0))
        throw EOptionError(option + " " + symbol + ": a logarithmic scale needs bounds above 0; " +
                           "the lower bound is " + FormatGeneral(p.Low, 15));
    // Two finite bounds can still have an infinite difference: -1e308 to 1e308 spans 2e308, more
    // than a double holds.
    if (!std::isfinite(p.High - p.Low))
        throw EOptionError(option + " " + symbol + ": the bounds lie too far apart");

    // NaN needs the isfinite test, since both comparisons are false for it and would let it pass
    // as lying inside.
    if (!std::isfinite(p.Current) || p.Current < p.Low || p.Current > p.High) {
        // With bounds 1 and 10, a Current of 0.5 starts from 1 and a Current of 20 from 10.
        p.Start = !(p.Current >= p.Low) ? p.Low : p.High;
        // NaN has no nearest bound, so it starts from the middle of the scale: for bounds 1 and
        // 100 that is 50.5 on the linear scale and 10 on the logarithmic one. Taking the roots
        // before multiplying keeps Low * High from overflowing.
        if (std::isnan(p.Current))
            p.Start = p.Scale == TScale::Log ? std::sqrt(p.Low) * std::sqrt(p.High)
                                             : p.Low + (p.High - p.Low) / 2;
        p.Note = symbol + ": the current value " + FormatGeneral(p.Current, 15) +
                 " lies outside the bounds " + FormatGeneral(p.Low, 15) + " to " +
                 FormatGeneral(p.High, 15) + "; the search starts from " +
                 FormatGeneral(p.Start, 15);
    }
}

} // namespace

TFitParameter ParseFitParameter(std::string_view text, const TModelState& state,
                                TOptionNaming naming, bool rangeNeeded) {
    const std::string option = OptionName(naming, "fit");
    const std::string form = rangeNeeded ? "SYMBOL=LOW:HIGH or SYMBOL=LOW:HIGH:log"
                                         : "SYMBOL, SYMBOL=LOW:HIGH or SYMBOL=LOW:HIGH:log";
    const std::size_t eq = text.find('=');
    // Without an '=' eq is npos, and substr(0, npos) takes the whole text as the symbol.
    const std::string symbol = Trimmed(text.substr(0, eq));
    if (symbol.empty())
        throw EOptionError(option + " needs " + form + ": \"" + std::string(text) + "\"");

    // Looked up before the range is read, so a misspelt symbol is reported ahead of any error in
    // its bounds.
    const std::optional<TValueTarget> target = FindValueTarget(state, symbol);
    if (!target) {
        std::string message = option + ": " + symbol + " is neither a parameter nor a state of " +
                              state.ModelDef.ModelName + " (symbols are case-sensitive)";
        const std::vector<std::string> nearest = NearestValueSymbols(state, symbol);
        for (std::size_t k = 0; k < nearest.size(); ++k)
            message += (k == 0 ? "; nearest: " : ", ") + nearest[k];
        throw EOptionError(message);
    }
    TFitParameter p;
    p.Target = *target;
    p.Current = TargetValue(state, p.Target);
    p.Start = p.Current;

    // A symbol alone returns with HasRange false and both bounds 0, without passing CheckRange.
    if (eq == std::string_view::npos) {
        if (rangeNeeded)
            throw EOptionError(option + " " + symbol + ": give its range as " + symbol +
                               "=LOW:HIGH (or " + symbol + "=LOW:HIGH:log)");
        return p;
    }
    std::vector<std::string> parts;
    std::string_view rest = text.substr(eq + 1);
    // The text after the last colon is a part too, and empty parts count: "1:10:" gives three
    // parts, and the scale check refuses the empty third.
    while (true) {
        const std::size_t colon = rest.find(':');
        parts.push_back(Trimmed(rest.substr(0, colon)));
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    if (parts.size() < 2 || parts.size() > 3)
        throw EOptionError(option + " needs " + form + ": \"" + std::string(text) + "\"");
    p.HasRange = true;
    p.Low = Bound(option, symbol, "lower", parts[0]);
    p.High = Bound(option, symbol, "upper", parts[1]);
    if (parts.size() == 3) {
        std::string scale = parts[2];
        // The cast to unsigned char matters because tolower is undefined for a negative char. Only
        // the copy is lowered, so the message quotes the scale as it was typed.
        std::transform(scale.begin(), scale.end(), scale.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (scale == "log")
            p.Scale = TScale::Log;
        else if (scale != "lin" && scale != "linear")
            throw EOptionError(option + " " + symbol +
                               ": the scale is \"log\" (or \"linear\"), "
                               "not \"" +
                               parts[2] + "\"");
    }
    CheckRange(p, option);
    return p;
}

TFitParameter MakeFitParameter(const TModelState& state, const std::string& symbol, double low,
                               double high, TScale scale, TOptionNaming naming) {
    const std::string option = OptionName(naming, "fit");
    // Passing the symbol without a range gives the lookup and the current value only; the bounds
    // are filled in and checked below.
    TFitParameter p = ParseFitParameter(symbol, state, naming, false);
    p.HasRange = true;
    p.Low = low;
    p.High = high;
    p.Scale = scale;
    // Tested ahead of CheckRange, which would report an infinite bound as out of order or too far
    // apart.
    if (!std::isfinite(low))
        throw EOptionError(option + " " + symbol + ": the lower bound must be a finite number: \"" +
                           FormatGeneral(low, 15) + "\"");
    if (!std::isfinite(high))
        throw EOptionError(option + " " + symbol + ": the upper bound must be a finite number: \"" +
                           FormatGeneral(high, 15) + "\"");
    CheckRange(p, option);
    return p;
}

std::vector<TFitParameter> ParseFitParameters(const std::vector<std::string>& texts,
                                              const TModelState& state, TOptionNaming naming,
                                              bool rangeNeeded) {
    std::vector<TFitParameter> parameters;
    for (const std::string& text : texts) {
        TFitParameter p = ParseFitParameter(text, state, naming, rangeNeeded);
        // Compared by the target's kind and index rather than by text, so the same symbol with two
        // different ranges is still found.
        for (const TFitParameter& q : parameters)
            if (q.Target.Kind == p.Target.Kind && q.Target.Index == p.Target.Index)
                throw EOptionError(OptionName(naming, "fit") + " names " + p.Target.Symbol +
                                   " twice");
        parameters.push_back(std::move(p));
    }
    return parameters;
}

double FromScaled(const TFitParameter& p, double u) {
    double value = 0.0;
    // Over 1 to 100, u = 0.5 gives 1 * exp(0.5 * ln 100) = 10.
    if (p.Scale == TScale::Log)
        value = p.Low * std::exp(u * std::log(p.High / p.Low));
    else
        value = p.Low + u * (p.High - p.Low);
    // Besides a u outside 0..1 this catches rounding in exp and log, which can carry u = 1
    // slightly past High.
    return std::clamp(value, p.Low, p.High);
}

double ToScaled(const TFitParameter& p, double value) {
    double u = 0.0;
    if (p.Scale == TScale::Log)
        u = std::log(value / p.Low) / std::log(p.High / p.Low);
    else
        u = (value - p.Low) / (p.High - p.Low);
    // NaN is tested first because clamp would hand it back unchanged. On the logarithmic scale a
    // value of 0 gives minus infinity, which clamps to 0.
    return std::isnan(u) ? 0.5 : std::clamp(u, 0.0, 1.0);
}

std::vector<TValueTarget> TargetsOf(const std::vector<TFitParameter>& parameters) {
    std::vector<TValueTarget> targets;
    for (const TFitParameter& p : parameters) targets.push_back(p.Target);
    return targets;
}

} // namespace orvane
