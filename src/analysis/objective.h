// The objective of a calibration: how far a run's rows lie from observations, as one number
// (docs/calibration.md). For each observed variable v, with m(i) the model's value at the i-th
// observation time (interpolated between the rows around it, as the goodness of fit takes it)
// and o(i) the observed value,
//
//     term(v) = sum over i of (m(i) - o(i))^2 / d(i)
//
// where d(i) is sd(i)^2 when the observation file gives standard deviations for v, and
// otherwise n(v) * var(v) = sum over the file's values of v of (o - mean(o))^2, the same for
// every value (n(v) the number of values, var(v) their variance with divisor n(v)). When every
// observation lies within the rows, a variance-weighted term is SSE / Soo = 1 - NSE of the fit
// table. The objective is the sum of the terms. Observations outside the rows are left out and
// counted. The divisors are fixed when the objective is made, from the file alone, so the
// objective of every run weighs its residuals alike.
#pragma once

#include "analysis/analysisrun.h"
#include "files/observations.h"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace orvane {

// One observed variable as the objective weighs it.
struct TObjectiveVariable {
    TColumnEntry Variable;
    std::string Heading;          // the column as the file names it
    bool BySd = false;            // weighted by each value's sd squared; else by n * variance
    std::vector<double> Times;    // increasing
    std::vector<double> Values;   // observed
    std::vector<double> Divisors; // d(i) of each value, finite and above 0
};

// One variable's part of the objective of a run.
struct TObjectiveTerm {
    TColumnEntry Variable;
    bool BySd = false;
    double Term = std::numeric_limits<double>::quiet_NaN();
    std::int64_t Compared = 0; // observations within the rows
    std::int64_t LeftOut = 0;  // observations outside the rows
};

class TObjective {
public:
    // The variables of the observations with their divisors. Raises EObservationError (naming
    // the file and, where one applies, the line) for a variable with no value, for a value
    // whose sd is missing or 0 when the file gives sds for its variable, and for a variable
    // without sds whose values are all the same (variance 0).
    explicit TObjective(const TObservations& observations);

    const std::string& FileName() const { return FFileName; }
    const std::vector<TObjectiveVariable>& Variables() const { return FVariables; }
    // The output columns the objective reads, one per variable, in the file's order.
    const std::vector<std::int32_t>& Columns() const { return FColumns; }
    // The number of observations of every variable together.
    std::size_t ObservationCount() const;

    // The objective of a run's rows, which must keep Columns() (ERangeError otherwise) and
    // lie in time order (as a run stores them). Infinite when a model value or the sum is not
    // a finite number. `terms`, when given, receives each variable's term.
    double Evaluate(const TColumnRows& rows, std::vector<TObjectiveTerm>* terms = nullptr) const;

    // The weighted residuals (m(i) - o(i)) / sqrt(d(i)) of the observations within the rows,
    // variable after variable in time order, whose squares sum to the objective; `compared`
    // receives how many each variable has.
    void Residuals(const TColumnRows& rows, std::vector<double>& residuals,
                   std::vector<std::int64_t>& compared) const;

private:
    // The model's values at variable v's observation times within the rows, into scratch.
    TInsideRows ModelValues(const TColumnRows& rows, std::size_t v,
                            std::vector<double>& scratch) const;

    std::string FFileName;
    std::vector<TObjectiveVariable> FVariables;
    std::vector<std::int32_t> FColumns;
};

} // namespace orvane
