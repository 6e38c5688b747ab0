// Number text as the program wrote and read it before its quick paths were rewritten: a
// reference copy that the tests compare the program's own conversions with, bit for bit.
// Built on std::to_chars and std::from_chars, whose conversions are exact.
#pragma once

#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

namespace orvane::reference {

// Decimal digits of a finite, non-zero magnitude: value = 0.d1d2d3... x 10^(Exponent + 1),
// i.e. Exponent is the position of the first significant digit (1.5 has 0, 0.015 has -2).
struct TDecimal {
    char Digits[24];
    int Count = 0;
    int Exponent = 0;
};

// Splits the scientific text of std::to_chars ("d.ddde+XX", no sign) into digits and
// exponent.
inline void ParseScientific(const char* first, const char* last, TDecimal& dec) {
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

// Powers of ten as the nearest doubles; exact up to 1e22.
inline constexpr double Pow10[] = {
    1e0,   1e1,   1e2,   1e3,   1e4,   1e5,   1e6,   1e7,   1e8,   1e9,   1e10,  1e11,  1e12,
    1e13,  1e14,  1e15,  1e16,  1e17,  1e18,  1e19,  1e20,  1e21,  1e22,  1e23,  1e24,  1e25,
    1e26,  1e27,  1e28,  1e29,  1e30,  1e31,  1e32,  1e33,  1e34,  1e35,  1e36,  1e37,  1e38,
    1e39,  1e40,  1e41,  1e42,  1e43,  1e44,  1e45,  1e46,  1e47,  1e48,  1e49,  1e50,  1e51,
    1e52,  1e53,  1e54,  1e55,  1e56,  1e57,  1e58,  1e59,  1e60,  1e61,  1e62,  1e63,  1e64,
    1e65,  1e66,  1e67,  1e68,  1e69,  1e70,  1e71,  1e72,  1e73,  1e74,  1e75,  1e76,  1e77,
    1e78,  1e79,  1e80,  1e81,  1e82,  1e83,  1e84,  1e85,  1e86,  1e87,  1e88,  1e89,  1e90,
    1e91,  1e92,  1e93,  1e94,  1e95,  1e96,  1e97,  1e98,  1e99,  1e100, 1e101, 1e102, 1e103,
    1e104, 1e105, 1e106, 1e107, 1e108, 1e109, 1e110, 1e111, 1e112, 1e113, 1e114, 1e115, 1e116,
    1e117, 1e118, 1e119, 1e120, 1e121, 1e122, 1e123, 1e124, 1e125, 1e126, 1e127, 1e128, 1e129,
    1e130, 1e131, 1e132, 1e133, 1e134, 1e135, 1e136, 1e137, 1e138, 1e139, 1e140, 1e141, 1e142,
    1e143, 1e144, 1e145, 1e146, 1e147, 1e148, 1e149, 1e150, 1e151, 1e152, 1e153, 1e154, 1e155,
    1e156, 1e157, 1e158, 1e159, 1e160, 1e161, 1e162, 1e163, 1e164, 1e165, 1e166, 1e167, 1e168,
    1e169, 1e170, 1e171, 1e172, 1e173, 1e174, 1e175, 1e176, 1e177, 1e178, 1e179, 1e180, 1e181,
    1e182, 1e183, 1e184, 1e185, 1e186, 1e187, 1e188, 1e189, 1e190, 1e191, 1e192, 1e193, 1e194,
    1e195, 1e196, 1e197, 1e198, 1e199, 1e200, 1e201, 1e202, 1e203, 1e204, 1e205, 1e206, 1e207,
    1e208, 1e209, 1e210, 1e211, 1e212, 1e213, 1e214, 1e215, 1e216, 1e217, 1e218, 1e219, 1e220,
    1e221, 1e222, 1e223, 1e224, 1e225, 1e226, 1e227, 1e228, 1e229, 1e230, 1e231, 1e232, 1e233,
    1e234, 1e235, 1e236, 1e237, 1e238, 1e239, 1e240, 1e241, 1e242, 1e243, 1e244, 1e245, 1e246,
    1e247, 1e248, 1e249, 1e250, 1e251, 1e252, 1e253, 1e254, 1e255, 1e256, 1e257, 1e258, 1e259,
    1e260, 1e261, 1e262, 1e263, 1e264, 1e265, 1e266, 1e267, 1e268, 1e269, 1e270, 1e271, 1e272,
    1e273, 1e274, 1e275, 1e276, 1e277, 1e278, 1e279, 1e280, 1e281, 1e282, 1e283, 1e284, 1e285,
    1e286, 1e287, 1e288, 1e289, 1e290, 1e291, 1e292, 1e293, 1e294, 1e295, 1e296, 1e297, 1e298,
    1e299, 1e300, 1e301, 1e302, 1e303, 1e304, 1e305, 1e306, 1e307, 1e308};

// A quick path for a few significant digits, as in the output table: scale the value to a
// whole number of `precision` digits in double precision and round it. The scaled value is
// off by a few units in its last place at most, so its rounding is certain unless it lies
// very near a half; those values, and magnitudes whose scaling factor is not in the table,
// take the exact path. Returns false when it cannot decide.
inline bool FastRoundedDigits(double magnitude, int precision, TDecimal& dec) {
    int e2 = 0;
    std::frexp(magnitude, &e2);
    int e10 = static_cast<int>(std::floor((e2 - 1) * 0.30102999566398120));
    double scaled = 0.0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int k = precision - 1 - e10;
        if (k > 308 || k < -308) return false;
        scaled = k >= 0 ? magnitude * Pow10[k] : magnitude / Pow10[-k];
        if (scaled >= Pow10[precision]) {
            ++e10;
        } else if (scaled < Pow10[precision - 1]) {
            --e10;
        } else {
            break;
        }
    }
    if (!(scaled >= Pow10[precision - 1] && scaled < Pow10[precision])) return false;
    const double floor = std::floor(scaled);
    if (std::fabs(scaled - floor - 0.5) < 1e-5) return false;
    auto n = static_cast<std::uint64_t>(scaled - floor > 0.5 ? floor + 1.0 : floor);
    if (n == static_cast<std::uint64_t>(Pow10[precision])) {
        n /= 10;
        ++e10;
    }
    for (int i = precision - 1; i >= 0; --i) {
        dec.Digits[i] = static_cast<char>('0' + n % 10);
        n /= 10;
    }
    dec.Count = precision;
    dec.Exponent = e10;
    while (dec.Count > 1 && dec.Digits[dec.Count - 1] == '0') --dec.Count;
    return true;
}

// The magnitude rounded to `precision` significant digits (correctly rounded, ties of the
// exact binary value to even), trailing zeros removed.
inline void RoundedDigits(double magnitude, int precision, TDecimal& dec) {
    if (precision <= 9 && magnitude >= std::numeric_limits<double>::min() &&
        FastRoundedDigits(magnitude, precision, dec))
        return;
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

inline char* CopyText(char* out, const char* text) {
    const std::size_t n = std::strlen(text);
    std::memcpy(out, text, n);
    return out + n;
}

inline char* NonFinite(char* out, double value) {
    if (std::isnan(value)) return CopyText(out, "NaN");
    return CopyText(out, value < 0 ? "-Inf" : "Inf");
}

inline char* WriteExponentDigits(char* out, int exponent) {
    auto res = std::to_chars(out, out + 8, exponent);
    return res.ptr;
}

inline char* FormatGeneralTo(char* first, double value, int precision) {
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

// Text to number as the program read it before its quick path for plain decimals.
inline bool IsBlank(char c) {
    return static_cast<unsigned char>(c) <= ' ';
}

inline std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

// Decimal exponent of a plain decimal number text (digits, point, exponent), used to tell
// an underflow from an overflow when from_chars reports the value out of range.
inline bool LooksTiny(std::string_view text) {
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

inline bool TryStrToFloat(std::string_view text, double& value) {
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

} // namespace orvane::reference
