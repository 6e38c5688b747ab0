// The text forms of orvane-run's tables: CSV fields and JSON strings and numbers, shared by
// the commands that print them.
#pragma once

#include <string>

namespace orvane::cli {

// A CSV field: the text as it stands, or in double quotes (quotes doubled) when it holds a
// comma, a quote or a line break.
std::string CsvField(const std::string& text);

// A JSON string literal of the text.
std::string JsonString(const std::string& text);

// Every bit of the value: 17 significant digits, and the sign of a zero; JSON has no text
// for values that are not finite, so they are null.
std::string JsonNumber(double value);

} // namespace orvane::cli
