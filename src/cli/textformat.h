// The text forms of orvane-run's tables: CSV fields, and the JSON strings and numbers of the
// results' schema, shared by the commands that print them.
#pragma once

#include "analysis/results.h"

#include <string>

namespace orvane::cli {

// A CSV field: the text as it stands, or in double quotes (quotes doubled) when it holds a
// comma, a quote or a line break.
std::string CsvField(const std::string& text);

using orvane::JsonNumber;
using orvane::JsonString;

} // namespace orvane::cli
