// The text forms of orvane-run's tables: CSV fields, and the JSON strings and numbers of the
// results' schema, shared by the commands that print them.
#pragma once

#include "analysis/results.h"
#include "model/text.h"

#include <string>

namespace orvane::cli {

using orvane::CsvField;
using orvane::JsonNumber;
using orvane::JsonString;

} // namespace orvane::cli
