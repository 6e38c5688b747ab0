// Every conversion between numbers and text in Orvane: the general form with P
// significant digits (tables, boxes, the output file), the exponent form of the
// parameter file, and text to number. Built on std::to_chars and std::from_chars, so the
// process locale never changes a file or a box; the decimal separator is always the point.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvane {

// Room that FormatGeneralTo and FormatExponentTo need at most.
inline constexpr int MaxNumberText = 32;

// General form with `precision` significant digits (1..17): the value is rounded to P
// digits; with E the decimal exponent of the rounded value, fixed notation when
// -5 <= E < P (trailing fraction zeros and a bare point removed), otherwise scientific
// notation "d.dddE[-]x" (no "+", no leading exponent zeros). Zero is "0". Values that are
// not finite are written "NaN", "Inf" and "-Inf", which StrToFloat and common tools read.
std::string FormatGeneral(double value, int precision);

// The same into a buffer of at least MaxNumberText characters; returns the end of the text.
char* FormatGeneralTo(char* first, double value, int precision);

// values[0..count) in the general form, each after `separator` (as in a line of the output
// file after its first field), into a buffer of at least count * (separator.size() +
// MaxNumberText) characters; returns the end of the text.
char* FormatGeneralFieldsTo(char* first, const double* values, std::size_t count, int precision,
                            std::string_view separator);

// Exponent form of the parameter file: one digit, the point, 14 digits, "E", the sign of
// the exponent and three exponent digits, with a leading "-" for negative values, e.g.
// "1.23450000000000E+003" (15 significant digits, rounded).
std::string FormatExponent(double value);

// Text to number. Blanks and control characters around the number are ignored; anything
// else that is not a decimal number raises EConvertError "\"<text>\" is an invalid float".
double StrToFloat(std::string_view text);

// The quick reading of fields of numbers as the program writes them (the output file): from
// `position`, each field the text up to `delimiter` (or `last`, where the next field is empty):
// one optional blank, an optional "-", one to eight decimal digits with an optional point and
// one to eight fraction digits, and an optional exponent ("E" or "e", an optional "-" and one to
// four digits), sixteen characters at most, forming a whole number of at most 2^53 with a decimal
// scale of at most 22 either way. Reads fields into values[0..count) as long as they have that
// form, each the double that StrToFloat gives for its text; returns how many it read, with
// `position` at the start of the next field, which StrToFloat then reads or refuses. The text
// must be followed by FieldPadding readable characters, all of them the delimiter.
inline constexpr std::size_t FieldPadding = 32;
std::size_t QuickFieldsToFloat(const char*& position, const char* last, char delimiter,
                               double* values, std::size_t count);

// The same without an exception; false when the text is not a number.
bool TryStrToFloat(std::string_view text, double& value);

// Text to a 32-bit whole number: leading blanks allowed, then an optional sign and
// decimal digits up to the end of the text (a trailing blank is not part of a number).
// Anything else raises EConvertError "\"<text>\" is an invalid integer".
std::int32_t StrToInt(std::string_view text);

bool TryStrToInt(std::string_view text, std::int32_t& value);

// The message of a conversion error: the text in double quotes (cut short when it is
// very long) followed by `what`.
std::string ConversionMessage(std::string_view text, std::string_view what);

} // namespace orvane
