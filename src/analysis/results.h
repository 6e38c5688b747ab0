// The one schema of the analyses' results. The results are the named records of the analysis
// layer (TCalibrationResult, TSensitivityResult, the fit statistics of TVariableFit); this is
// how every front end hands them on: a tree of named values that orvane-run prints as JSON and
// the Python module turns into dicts, so that a field has one name everywhere. Each result
// also says in a word whether it succeeded, and why not.
#pragma once

#include "analysis/calibration.h"
#include "analysis/fit.h"
#include "analysis/posterior.h"
#include "analysis/sensitivity.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace orvane {

struct TResultEntry;

// A value of a result: null, a truth value, a whole number, a number, a text, a list, or a
// record of named values in their order.
class TResultValue {
public:
    using TList = std::vector<TResultValue>;
    using TRecord = std::vector<TResultEntry>;

    // The constructors are defined below TResultEntry: a record's vector needs its entry whole.
    TResultValue();
    TResultValue(bool value);
    TResultValue(std::int64_t value);
    TResultValue(int value);
    TResultValue(std::size_t value);
    TResultValue(double value);
    TResultValue(std::string value);
    TResultValue(const char* value);
    TResultValue(TList value);
    TResultValue(TRecord value);

    static TResultValue Null();
    static TResultValue List();
    static TResultValue Record();
    // A list of numbers.
    static TResultValue Numbers(const std::vector<double>& values);

    bool IsNull() const { return std::holds_alternative<std::monostate>(FData); }
    const auto& Data() const { return FData; }

    // A record's field added at its end; this must be a record.
    TResultValue& Add(std::string key, TResultValue value);
    // An item added at the end of a list; this must be a list.
    TResultValue& Append(TResultValue value);
    // A record's field by name; nullptr when there is none (or this is no record).
    const TResultValue* Find(const std::string& key) const;

private:
    std::variant<std::monostate, bool, std::int64_t, double, std::string, TList, TRecord> FData;
};

struct TResultEntry {
    std::string Key;
    TResultValue Value;
};

inline TResultValue::TResultValue() = default;
inline TResultValue::TResultValue(bool value) : FData(value) {}
inline TResultValue::TResultValue(std::int64_t value) : FData(value) {}
inline TResultValue::TResultValue(int value) : FData(static_cast<std::int64_t>(value)) {}
inline TResultValue::TResultValue(std::size_t value) : FData(static_cast<std::int64_t>(value)) {}
inline TResultValue::TResultValue(double value) : FData(value) {}
inline TResultValue::TResultValue(std::string value) : FData(std::move(value)) {}
inline TResultValue::TResultValue(const char* value) : FData(std::string(value)) {}
inline TResultValue::TResultValue(TList value) : FData(std::move(value)) {}
inline TResultValue::TResultValue(TRecord value) : FData(std::move(value)) {}
inline TResultValue TResultValue::Null() {
    return {};
}
inline TResultValue TResultValue::List() {
    return TResultValue(TList{});
}
inline TResultValue TResultValue::Record() {
    return TResultValue(TRecord{});
}

// A JSON string literal of the text.
std::string JsonString(const std::string& text);
// Every bit of the value: 17 significant digits, and the sign of a zero; JSON has no text for
// values that are not finite, so they are null.
std::string JsonNumber(double value);

// A JSON text read back into a value (numbers without a fraction or exponent as whole
// numbers when they fit). Raises std::invalid_argument naming the place of the first fault.
TResultValue ParseJson(std::string_view text);
// Typed access to a record's field: the default when the field is missing or of another type.
std::string TextField(const TResultValue& record, const std::string& key,
                      const std::string& otherwise = {});
double NumberField(const TResultValue& record, const std::string& key, double otherwise);

// The value as JSON: every bit of every number (17 significant digits and the sign of a
// zero; null for values that are not finite), records and lists of records one item a line.
std::string ToJson(const TResultValue& value);

// How an analysis ended, in a word and a sentence: whether it did what was asked, and why not.
struct TAnalysisEnd {
    bool Success = false;
    std::string Message;
};
TAnalysisEnd EndOf(const TCalibrationResult& result);
TAnalysisEnd EndOf(const TSensitivityResult& result);
TAnalysisEnd EndOf(const TPosteriorResult& result);

// "parameter" or "state"; "linear" or "log".
const char* KindName(const TValueTarget& target);
const char* ScaleName(TScale scale);

// One variable's fit: symbol, name, units, n, left_out and the statistics by their keys.
TResultValue FitRecord(const TVariableFit& fit);

// Every field of a calibration's result, under the names of orvane-run's JSON.
TResultValue CalibrationRecord(const TCalibrationResult& result);
// Every field of a sensitivity analysis's result, under the names of orvane-run's JSON.
TResultValue SensitivityRecord(const TSensitivityResult& result);
// The summary of a posterior sampling with its diagnostics, under the names of orvane-run's
// JSON; with `draws`, the draws too (a list per draw: chain, draw, the values, the
// log-likelihood and the log-prior).
TResultValue PosteriorRecord(const TPosteriorResult& result, bool draws = false);

} // namespace orvane
