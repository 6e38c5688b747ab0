// Every conversion between numbers and text in Orvane: the general form with P
// significant digits (tables, boxes, the output file), the exponent form of the
// parameter file, and text to number. Built on std::to_chars and std::from_chars, so the
// process locale never changes a file or a box; the decimal separator is always the point.
#pragma once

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

// Exponent form of the parameter file: one digit, the point, 14 digits, "E", the sign of
// the exponent and three exponent digits, with a leading "-" for negative values, e.g.
// "1.23450000000000E+003" (15 significant digits, rounded).
std::string FormatExponent(double value);

// Text to number. Blanks and control characters around the number are ignored; anything
// else that is not a decimal number raises EConvertError "\"<text>\" is an invalid float".
double StrToFloat(std::string_view text);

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
