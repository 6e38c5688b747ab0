#include "model/numtext.h"

#include "model/stypes.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace orvane {

namespace {

// Decimal digits of a finite, non-zero magnitude: value = 0.d1d2d3... x 10^(Exponent + 1),
// i.e. Exponent is the position of the first significant digit (1.5 has 0, 0.015 has -2).
struct TDecimal {
    char Digits[24];
    int Count = 0;
    int Exponent = 0;
};

// Splits the scientific text of std::to_chars ("d.ddde+XX", no sign) into digits and
// exponent.
void ParseScientific(const char* first, const char* last, TDecimal& dec) {
    dec.Count = 0;
    const char* p = first;
    for (; p != last && *p != 'e'; ++p)
        if (*p != '.') dec.Digits[dec.Count++] = *p;
    assert(p != last);
    ++p; // 'e'
    const bool negative = *p == '-';
    ++p;
    int exponent = 0;
    for (; p != last; ++p) exponent = exponent * 10 + (*p - '0');
    dec.Exponent = negative ? -exponent : exponent;
}

// The magnitude rounded to `precision` significant digits (correctly rounded, ties of the
// exact binary value to even), trailing zeros removed.
void RoundedDigits(double magnitude, int precision, TDecimal& dec) {
    char buf[64];
    // The shortest text that reads back as the same double is cheap to produce. When it
    // has at most `precision` digits it is the correctly rounded result; when it has more
    // than precision + 1 digits, no midpoint between two precision-digit numbers lies
    // between it and the exact value, so rounding its digits gives the correct result.
    // Only precision + 1 digits need the exact conversion.
    // Subnormal values carry fewer digits than that argument needs and always take the
    // exact conversion.
    auto res = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific);
    ParseScientific(buf, res.ptr, dec);
    if (dec.Count == precision + 1 || magnitude < std::numeric_limits<double>::min()) {
        res = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific,
                            precision - 1);
        ParseScientific(buf, res.ptr, dec);
    } else if (dec.Count > precision) {
        const bool up = dec.Digits[precision] >= '5';
        dec.Count = precision;
        if (up) {
            int i = precision - 1;
            while (i >= 0 && dec.Digits[i] == '9') dec.Digits[i--] = '0';
            if (i >= 0) {
                ++dec.Digits[i];
            } else {
                dec.Digits[0] = '1';
                ++dec.Exponent;
            }
        }
    }
    while (dec.Count > 1 && dec.Digits[dec.Count - 1] == '0') --dec.Count;
}

char* CopyText(char* out, const char* text) {
    const std::size_t n = std::strlen(text);
    std::memcpy(out, text, n);
    return out + n;
}

char* NonFinite(char* out, double value) {
    if (std::isnan(value)) return CopyText(out, "NaN");
    return CopyText(out, value < 0 ? "-Inf" : "Inf");
}

char* WriteExponentDigits(char* out, int exponent) {
    auto res = std::to_chars(out, out + 8, exponent);
    return res.ptr;
}

bool IsBlank(char c) {
    return static_cast<unsigned char>(c) <= ' ';
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

// Decimal exponent of a plain decimal number text (digits, point, exponent), used to tell
// an underflow from an overflow when from_chars reports the value out of range.
bool LooksTiny(std::string_view text) {
    long position = 0; // exponent of the first non-zero digit, before the written exponent
    bool seenPoint = false;
    bool seenNonZero = false;
    long integerDigits = 0;
    long leadingFractionZeros = 0;
    std::size_t i = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '.') {
            seenPoint = true;
        } else if (c >= '0' && c <= '9') {
            if (!seenNonZero && c == '0') {
                if (seenPoint) ++leadingFractionZeros;
                continue;
            }
            if (!seenNonZero) seenNonZero = true;
            if (!seenPoint) ++integerDigits;
        } else {
            break;
        }
    }
    position =
        seenNonZero ? (integerDigits > 0 ? integerDigits - 1 : -(leadingFractionZeros + 1)) : 0;
    long exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool negative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
            if (exponent < 100000) exponent = exponent * 10 + (text[i] - '0');
        if (negative) exponent = -exponent;
    }
    return position + exponent < 0;
}

} // namespace

char* FormatGeneralTo(char* first, double value, int precision) {
    assert(precision >= 1 && precision <= 17);
    char* out = first;
    if (!std::isfinite(value)) return NonFinite(out, value);
    if (value == 0.0) {
        *out++ = '0';
        return out;
    }
    if (value < 0) *out++ = '-';
    TDecimal dec;
    RoundedDigits(std::fabs(value), precision, dec);
    const int e = dec.Exponent;
    if (e >= -5 && e < precision) {
        if (e < 0) {
            *out++ = '0';
            *out++ = '.';
            for (int k = 0; k < -e - 1; ++k) *out++ = '0';
            std::memcpy(out, dec.Digits, static_cast<std::size_t>(dec.Count));
            out += dec.Count;
        } else {
            const int integerDigits = e + 1;
            for (int k = 0; k < integerDigits; ++k) *out++ = k < dec.Count ? dec.Digits[k] : '0';
            if (dec.Count > integerDigits) {
                *out++ = '.';
                const int fraction = dec.Count - integerDigits;
                std::memcpy(out, dec.Digits + integerDigits, static_cast<std::size_t>(fraction));
                out += fraction;
            }
        }
    } else {
        *out++ = dec.Digits[0];
        if (dec.Count > 1) {
            *out++ = '.';
            std::memcpy(out, dec.Digits + 1, static_cast<std::size_t>(dec.Count - 1));
            out += dec.Count - 1;
        }
        *out++ = 'E';
        out = WriteExponentDigits(out, e);
    }
    return out;
}

std::string FormatGeneral(double value, int precision) {
    char buf[MaxNumberText];
    char* end = FormatGeneralTo(buf, value, precision);
    return std::string(buf, end);
}

std::string FormatExponent(double value) {
    char buf[MaxNumberText];
    char* out = buf;
    if (!std::isfinite(value)) {
        out = NonFinite(out, value);
        return std::string(buf, out);
    }
    if (value < 0) *out++ = '-';
    char digits[48];
    const auto res = std::to_chars(digits, digits + sizeof digits, std::fabs(value),
                                   std::chars_format::scientific, 14);
    // "d.dddddddddddddde+XX" or "e-XXX": copy the mantissa, then a three-digit exponent.
    const char* e = std::find(digits, res.ptr, 'e');
    std::memcpy(out, digits, static_cast<std::size_t>(e - digits));
    out += e - digits;
    *out++ = 'E';
    *out++ = e[1];
    const std::size_t expDigits = static_cast<std::size_t>(res.ptr - (e + 2));
    for (std::size_t k = expDigits; k < 3; ++k) *out++ = '0';
    std::memcpy(out, e + 2, expDigits);
    out += expDigits;
    return std::string(buf, out);
}

std::string ConversionMessage(std::string_view text, std::string_view what) {
    constexpr std::size_t maxShown = 100;
    std::string message = "\"";
    if (text.size() > maxShown) {
        message.append(text.substr(0, maxShown));
        message.append("...");
    } else {
        message.append(text);
    }
    message.append("\" ");
    message.append(what);
    return message;
}

bool TryStrToFloat(std::string_view text, double& value) {
    std::string_view t = Trim(text);
    bool negative = false;
    if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
        negative = t.front() == '-';
        t.remove_prefix(1);
    }
    if (t.empty() || t.front() == '+' || t.front() == '-') return false;
    double result = 0.0;
    const auto res =
        std::from_chars(t.data(), t.data() + t.size(), result, std::chars_format::general);
    if (res.ptr != t.data() + t.size()) return false;
    if (res.ec == std::errc::result_out_of_range) {
        // An underflow reads as zero; an overflow is not a number this program can hold.
        if (!LooksTiny(t)) return false;
        result = 0.0;
    } else if (res.ec != std::errc()) {
        return false;
    }
    value = negative ? -result : result;
    return true;
}

double StrToFloat(std::string_view text) {
    double value = 0.0;
    if (!TryStrToFloat(text, value))
        throw EConvertError(ConversionMessage(text, "is an invalid float"));
    return value;
}

bool TryStrToInt(std::string_view text, std::int32_t& value) {
    std::string_view t = text;
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
    bool negative = false;
    if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
        negative = t.front() == '-';
        t.remove_prefix(1);
    }
    if (t.empty()) return false;
    std::int64_t result = 0;
    for (const char c : t) {
        if (c < '0' || c > '9') return false;
        result = result * 10 + (c - '0');
        if (result > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) return false;
    }
    if (negative) result = -result;
    if (result > std::numeric_limits<std::int32_t>::max() ||
        result < std::numeric_limits<std::int32_t>::min())
        return false;
    value = static_cast<std::int32_t>(result);
    return true;
}

std::int32_t StrToInt(std::string_view text) {
    std::int32_t value = 0;
    if (!TryStrToInt(text, value))
        throw EConvertError(ConversionMessage(text, "is an invalid integer"));
    return value;
}

} // namespace orvane
