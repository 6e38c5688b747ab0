/*
 * Measures how far a run lies from the observations, as one number or as a list of weighted
 * residuals. The constructor checks every variable and fixes a divisor for each value, so the
 * later steps divide without testing. Evaluate and Residuals both take the model's values from
 * ModelValues and walk the variables in the same order with the same divisors, which keeps the two
 * in agreement.
 */
#include "analysis/objective.h"

#include "model/numtext.h"

#include <cmath>

namespace orvane {

namespace {

// Gives 0 when no line is recorded for the value, the same number the constructor passes for an
// error that belongs to no single line.
std::int64_t LineOf(const TObservedVariable& v, std::size_t k) {
    return k < v.Lines.size() ? v.Lines[k] : 0;
}

} // namespace

TObjective::TObjective(const TObservations& obs) : FFileName(obs.FileName) {
    for (const TObservedVariable& v : obs.Variables) {
        const std::string what = TColumnCatalogue::Describe(v.Variable);
        // Comes first because the mean further down divides by the number of values.
        if (v.Values.empty())
            throw EObservationError(obs.FileName, 0,
                                    what + " has no observed value; a calibration needs at "
                                           "least two (or one with its sd)");
        TObjectiveVariable o;
        o.Variable = v.Variable;
        o.Heading = v.Heading;
        o.BySd = v.HasSd;
        o.Times = v.Times;
        o.Values = v.Values;
        if (v.HasSd) {
            for (std::size_t k = 0; k < v.Values.size(); ++k) {
                // A list of sds shorter than the values reads as NaN from there on, which the
                // message reports as missing.
                const double sd = k < v.Sd.size() ? v.Sd[k] : std::nan("");
                // The square is tested as well as the sd, since it is what the residuals are
                // divided by: an sd of 1e-200 squares to 0 and one of 1e200 to infinity.
                if (!(sd > 0.0) || !std::isfinite(sd * sd) || sd * sd == 0.0)
                    throw EObservationError(
                        obs.FileName, LineOf(v, k),
                        "the sd of " + what + " at time " + FormatGeneral(v.Times[k], 15) +
                            (std::isnan(sd) ? " is missing" : " is " + FormatGeneral(sd, 15)) +
                            "; a calibration weights each value of a variable with sds by its sd "
                            "squared, so every value needs an sd above 0 (or leave out the sd "
                            "column to weight " +
                            what + " by the variance of its observations)");
                o.Divisors.push_back(sd * sd);
            }
        } else {
            const auto n = static_cast<double>(v.Values.size());
            double sum = 0.0;
            for (const double value : v.Values) sum += value;
            const double mean = sum / n;
            // For values 1, 2 and 3 the mean is 2 and the sum is 1 + 0 + 1 = 2, so each of the
            // three gets the divisor 2. A single value gives 0 and is refused.
            double soo = 0.0;
            for (const double value : v.Values) soo += (value - mean) * (value - mean);
            if (!(soo > 0.0) || !std::isfinite(soo))
                throw EObservationError(
                    obs.FileName, 0,
                    "every observed value of " + what + " is the same (" +
                        std::to_string(v.Values.size()) +
                        (v.Values.size() == 1 ? " value" : " values") +
                        "): a calibration weights a variable without sds by the variance of "
                        "its observations, which is 0 here; give an sd column \"" +
                        v.Heading + " sd\" or more varied values");
            o.Divisors.assign(v.Values.size(), soo);
        }
        // Both lists grow together, so one index means the same variable in each.
        FColumns.push_back(v.Variable.Column);
        FVariables.push_back(std::move(o));
    }
}

std::size_t TObjective::ObservationCount() const {
    std::size_t n = 0;
    for (const TObjectiveVariable& v : FVariables) n += v.Values.size();
    return n;
}

TInsideRows TObjective::ModelValues(const TColumnRows& rows, std::size_t v,
                                    std::vector<double>& scratch) const {
    const TObjectiveVariable& o = FVariables[v];
    const std::size_t k = rows.Find(o.Variable.Column);
    if (k >= rows.Columns().size()) ThrowRangeError(o.Variable.Column, 0, 0);
    // Grows but never shrinks, so one buffer serves every variable. Entries past the returned
    // Count may be left from an earlier variable and must not be read.
    if (scratch.size() < o.Times.size()) scratch.resize(o.Times.size());
    return InterpolateAt(rows.Series(k), o.Times, scratch);
}

double TObjective::Evaluate(const TColumnRows& rows, std::vector<TObjectiveTerm>* terms) const {
    if (terms != nullptr) terms->clear();
    std::vector<double> scratch;
    double total = 0.0;
    for (std::size_t v = 0; v < FVariables.size(); ++v) {
        const TObjectiveVariable& o = FVariables[v];
        const TInsideRows inside = ModelValues(rows, v, scratch);
        double term = 0.0;
        for (std::size_t i = 0; i < inside.Count; ++i) {
            // The scratch values count from the first observation inside the rows: with First = 2,
            // scratch[0] belongs to Values[2].
            const std::size_t k = inside.First + i;
            const double r = scratch[i] - o.Values[k];
            term += r * r / o.Divisors[k];
        }
        // NaN turns into infinity too, so that such a run compares as worse than any finite one;
        // NaN would make every comparison false.
        if (!std::isfinite(term)) term = std::numeric_limits<double>::infinity();
        total += term;
        // A variable with no observation inside the rows adds a term of 0, and Compared tells that
        // apart from a perfect match.
        if (terms != nullptr)
            terms->push_back({o.Variable, o.BySd, term, static_cast<std::int64_t>(inside.Count),
                              static_cast<std::int64_t>(o.Times.size() - inside.Count)});
    }
    return std::isfinite(total) ? total : std::numeric_limits<double>::infinity();
}

void TObjective::Residuals(const TColumnRows& rows, std::vector<double>& residuals,
                           std::vector<std::int64_t>& compared) const {
    residuals.clear();
    compared.clear();
    std::vector<double> scratch;
    for (std::size_t v = 0; v < FVariables.size(); ++v) {
        const TObjectiveVariable& o = FVariables[v];
        const TInsideRows inside = ModelValues(rows, v, scratch);
        for (std::size_t i = 0; i < inside.Count; ++i) {
            const std::size_t k = inside.First + i;
            // Dividing by the root makes the square equal to Evaluate's summand: a difference of 2
            // with divisor 2 gives 1.414, whose square is 2. A value that is not finite is passed
            // on as it is.
            residuals.push_back((scratch[i] - o.Values[k]) / std::sqrt(o.Divisors[k]));
        }
        // Added even when it is 0, so the counts line up with Variables() and the flat list can be
        // split by variable.
        compared.push_back(static_cast<std::int64_t>(inside.Count));
    }
}

} // namespace orvane
