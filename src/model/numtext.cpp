#include "model/numtext.h"

#include "model/stypes.h"
#include "model/text.h"

#include <algorithm>
#include <bit>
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
    char Digits[32] = {}; // Digits[0..Count); the rest is there to be copied in blocks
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

// Powers of ten as the nearest doubles, 10^-300 to 10^308; exact from 1 to 1e22. Pow10[k] is
// 10^k.
constexpr double Pow10Table[] = {
    1e-300, 1e-299, 1e-298, 1e-297, 1e-296, 1e-295, 1e-294, 1e-293, 1e-292, 1e-291, 1e-290, 1e-289,
    1e-288, 1e-287, 1e-286, 1e-285, 1e-284, 1e-283, 1e-282, 1e-281, 1e-280, 1e-279, 1e-278, 1e-277,
    1e-276, 1e-275, 1e-274, 1e-273, 1e-272, 1e-271, 1e-270, 1e-269, 1e-268, 1e-267, 1e-266, 1e-265,
    1e-264, 1e-263, 1e-262, 1e-261, 1e-260, 1e-259, 1e-258, 1e-257, 1e-256, 1e-255, 1e-254, 1e-253,
    1e-252, 1e-251, 1e-250, 1e-249, 1e-248, 1e-247, 1e-246, 1e-245, 1e-244, 1e-243, 1e-242, 1e-241,
    1e-240, 1e-239, 1e-238, 1e-237, 1e-236, 1e-235, 1e-234, 1e-233, 1e-232, 1e-231, 1e-230, 1e-229,
    1e-228, 1e-227, 1e-226, 1e-225, 1e-224, 1e-223, 1e-222, 1e-221, 1e-220, 1e-219, 1e-218, 1e-217,
    1e-216, 1e-215, 1e-214, 1e-213, 1e-212, 1e-211, 1e-210, 1e-209, 1e-208, 1e-207, 1e-206, 1e-205,
    1e-204, 1e-203, 1e-202, 1e-201, 1e-200, 1e-199, 1e-198, 1e-197, 1e-196, 1e-195, 1e-194, 1e-193,
    1e-192, 1e-191, 1e-190, 1e-189, 1e-188, 1e-187, 1e-186, 1e-185, 1e-184, 1e-183, 1e-182, 1e-181,
    1e-180, 1e-179, 1e-178, 1e-177, 1e-176, 1e-175, 1e-174, 1e-173, 1e-172, 1e-171, 1e-170, 1e-169,
    1e-168, 1e-167, 1e-166, 1e-165, 1e-164, 1e-163, 1e-162, 1e-161, 1e-160, 1e-159, 1e-158, 1e-157,
    1e-156, 1e-155, 1e-154, 1e-153, 1e-152, 1e-151, 1e-150, 1e-149, 1e-148, 1e-147, 1e-146, 1e-145,
    1e-144, 1e-143, 1e-142, 1e-141, 1e-140, 1e-139, 1e-138, 1e-137, 1e-136, 1e-135, 1e-134, 1e-133,
    1e-132, 1e-131, 1e-130, 1e-129, 1e-128, 1e-127, 1e-126, 1e-125, 1e-124, 1e-123, 1e-122, 1e-121,
    1e-120, 1e-119, 1e-118, 1e-117, 1e-116, 1e-115, 1e-114, 1e-113, 1e-112, 1e-111, 1e-110, 1e-109,
    1e-108, 1e-107, 1e-106, 1e-105, 1e-104, 1e-103, 1e-102, 1e-101, 1e-100, 1e-99,  1e-98,  1e-97,
    1e-96,  1e-95,  1e-94,  1e-93,  1e-92,  1e-91,  1e-90,  1e-89,  1e-88,  1e-87,  1e-86,  1e-85,
    1e-84,  1e-83,  1e-82,  1e-81,  1e-80,  1e-79,  1e-78,  1e-77,  1e-76,  1e-75,  1e-74,  1e-73,
    1e-72,  1e-71,  1e-70,  1e-69,  1e-68,  1e-67,  1e-66,  1e-65,  1e-64,  1e-63,  1e-62,  1e-61,
    1e-60,  1e-59,  1e-58,  1e-57,  1e-56,  1e-55,  1e-54,  1e-53,  1e-52,  1e-51,  1e-50,  1e-49,
    1e-48,  1e-47,  1e-46,  1e-45,  1e-44,  1e-43,  1e-42,  1e-41,  1e-40,  1e-39,  1e-38,  1e-37,
    1e-36,  1e-35,  1e-34,  1e-33,  1e-32,  1e-31,  1e-30,  1e-29,  1e-28,  1e-27,  1e-26,  1e-25,
    1e-24,  1e-23,  1e-22,  1e-21,  1e-20,  1e-19,  1e-18,  1e-17,  1e-16,  1e-15,  1e-14,  1e-13,
    1e-12,  1e-11,  1e-10,  1e-9,   1e-8,   1e-7,   1e-6,   1e-5,   1e-4,   1e-3,   1e-2,   1e-1,
    1e0,    1e1,    1e2,    1e3,    1e4,    1e5,    1e6,    1e7,    1e8,    1e9,    1e10,   1e11,
    1e12,   1e13,   1e14,   1e15,   1e16,   1e17,   1e18,   1e19,   1e20,   1e21,   1e22,   1e23,
    1e24,   1e25,   1e26,   1e27,   1e28,   1e29,   1e30,   1e31,   1e32,   1e33,   1e34,   1e35,
    1e36,   1e37,   1e38,   1e39,   1e40,   1e41,   1e42,   1e43,   1e44,   1e45,   1e46,   1e47,
    1e48,   1e49,   1e50,   1e51,   1e52,   1e53,   1e54,   1e55,   1e56,   1e57,   1e58,   1e59,
    1e60,   1e61,   1e62,   1e63,   1e64,   1e65,   1e66,   1e67,   1e68,   1e69,   1e70,   1e71,
    1e72,   1e73,   1e74,   1e75,   1e76,   1e77,   1e78,   1e79,   1e80,   1e81,   1e82,   1e83,
    1e84,   1e85,   1e86,   1e87,   1e88,   1e89,   1e90,   1e91,   1e92,   1e93,   1e94,   1e95,
    1e96,   1e97,   1e98,   1e99,   1e100,  1e101,  1e102,  1e103,  1e104,  1e105,  1e106,  1e107,
    1e108,  1e109,  1e110,  1e111,  1e112,  1e113,  1e114,  1e115,  1e116,  1e117,  1e118,  1e119,
    1e120,  1e121,  1e122,  1e123,  1e124,  1e125,  1e126,  1e127,  1e128,  1e129,  1e130,  1e131,
    1e132,  1e133,  1e134,  1e135,  1e136,  1e137,  1e138,  1e139,  1e140,  1e141,  1e142,  1e143,
    1e144,  1e145,  1e146,  1e147,  1e148,  1e149,  1e150,  1e151,  1e152,  1e153,  1e154,  1e155,
    1e156,  1e157,  1e158,  1e159,  1e160,  1e161,  1e162,  1e163,  1e164,  1e165,  1e166,  1e167,
    1e168,  1e169,  1e170,  1e171,  1e172,  1e173,  1e174,  1e175,  1e176,  1e177,  1e178,  1e179,
    1e180,  1e181,  1e182,  1e183,  1e184,  1e185,  1e186,  1e187,  1e188,  1e189,  1e190,  1e191,
    1e192,  1e193,  1e194,  1e195,  1e196,  1e197,  1e198,  1e199,  1e200,  1e201,  1e202,  1e203,
    1e204,  1e205,  1e206,  1e207,  1e208,  1e209,  1e210,  1e211,  1e212,  1e213,  1e214,  1e215,
    1e216,  1e217,  1e218,  1e219,  1e220,  1e221,  1e222,  1e223,  1e224,  1e225,  1e226,  1e227,
    1e228,  1e229,  1e230,  1e231,  1e232,  1e233,  1e234,  1e235,  1e236,  1e237,  1e238,  1e239,
    1e240,  1e241,  1e242,  1e243,  1e244,  1e245,  1e246,  1e247,  1e248,  1e249,  1e250,  1e251,
    1e252,  1e253,  1e254,  1e255,  1e256,  1e257,  1e258,  1e259,  1e260,  1e261,  1e262,  1e263,
    1e264,  1e265,  1e266,  1e267,  1e268,  1e269,  1e270,  1e271,  1e272,  1e273,  1e274,  1e275,
    1e276,  1e277,  1e278,  1e279,  1e280,  1e281,  1e282,  1e283,  1e284,  1e285,  1e286,  1e287,
    1e288,  1e289,  1e290,  1e291,  1e292,  1e293,  1e294,  1e295,  1e296,  1e297,  1e298,  1e299,
    1e300,  1e301,  1e302,  1e303,  1e304,  1e305,  1e306,  1e307,  1e308};
constexpr const double* Pow10 = Pow10Table + 300;

// Two decimal digits of each number from 0 to 99.
constexpr char DigitPairs[] = "00010203040506070809101112131415161718192021222324252627282930313233"
                              "34353637383940414243444546474849505152535455565758596061626364656667"
                              "6869707172737475767778798081828384858687888990919293949596979899";

// The `count` decimal digits of n (with leading zeros), written to out[0..count).
void WriteDigits(char* out, std::uint32_t n, int count) {
    if (count == 8) { // the output table's values
        const std::uint32_t high = n / 10000;
        const std::uint32_t low = n % 10000;
        std::memcpy(out, DigitPairs + 2 * (high / 100), 2);
        std::memcpy(out + 2, DigitPairs + 2 * (high % 100), 2);
        std::memcpy(out + 4, DigitPairs + 2 * (low / 100), 2);
        std::memcpy(out + 6, DigitPairs + 2 * (low % 100), 2);
        return;
    }
    int i = count;
    while (i >= 2) {
        i -= 2;
        std::memcpy(out + i, DigitPairs + 2 * (n % 100), 2);
        n /= 100;
    }
    if (i == 1) out[0] = static_cast<char>('0' + n);
}

void Store8(char* out, std::uint64_t chars) {
    std::memcpy(out, &chars, 8);
}

// The quick general form with 8 significant digits, for the output table's values (millions of
// them in a large output file): values whose magnitude lies between about 1e-300 and 8e6
// (normal doubles with a binary exponent from -996 to 23), rounded as FastRoundedDigits rounds
// them. It goes in three steps of few instructions and short chains of dependent ones; a row
// goes through step 1 a block of values at a time, so that the processor works on several values
// at once (one value after the other, each waits for the last).

// Step 1: the magnitude scaled to a whole number n of 8 digits and its decimal exponent. From
// the binary exponent, 10^low <= 2^(e2 - 1) <= magnitude < 10^(low + 2): the decimal exponent is
// low or low + 1, which one comparison decides (a power of ten that is not a double may put a
// magnitude next to it into the wrong decade; the scaled value then lies outside 10^7 .. 10^8,
// and the value is not taken). The scaled value is rounded to a whole number by adding 2^52 (the
// sum's low bits are then the number). It is off by a few units in its last place at most, so
// its rounding is certain unless it lies very near a half; such values, and magnitudes out of
// range, are not taken (Quick false) and the general way writes them.
struct TQuick8 {
    std::uint32_t Digits; // n, 10^7 <= n < 10^8
    int Exponent;
    bool Negative;
    bool Quick;
};

[[gnu::always_inline]] inline TQuick8 Quick8Scale(double value) {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
    const std::uint64_t magnitudeBits = bits & ~(std::uint64_t{1} << 63);
    const int e2 =
        static_cast<int>(magnitudeBits >> 52) - 1022; // magnitude = f 2^e2, f in [0.5, 1)
    const bool inRange = e2 <= 23 && e2 >= -996;
    const double magnitude = std::bit_cast<double>(magnitudeBits);
    const int low = (((inRange ? e2 : 1) - 1) * 78913) >> 18;
    int e10 = low + (magnitude >= Pow10[low + 1] ? 1 : 0);
    const double scaled = magnitude * Pow10[7 - e10];
    constexpr double Shift = 0x1p52;
    const double rounded = scaled + Shift;
    auto n = static_cast<std::uint32_t>(std::bit_cast<std::uint64_t>(rounded) -
                                        std::bit_cast<std::uint64_t>(Shift));
    const bool certain = std::fabs(scaled - (rounded - Shift)) < 0.5 - 1e-5;
    const bool carried = n == 100000000; // 99999999.5 and more: one decimal place more
    const bool quick = inRange & certain & (n - 10000000 <= 90000000);
    n = carried ? 10000000 : n;
    e10 += carried ? 1 : 0;
    return {n, e10, (bits >> 63) != 0, quick};
}

// Step 2: the eight decimal digits of n < 10^8 as characters, the first in the lowest byte: n
// split into two numbers of four digits, each of those into two of two digits and each of
// those into two digits, every split made in all lanes of the word at once (a division by 100
// or 10 as a multiplication and a shift, exact for these lanes).
[[gnu::always_inline]] inline std::uint64_t EightDigitChars(std::uint32_t n) {
    const std::uint64_t fours = (n / 10000) | (std::uint64_t{n % 10000} << 32);
    const std::uint64_t high2 = (fours * 5243 >> 19) & 0x0000007F0000007F; // each lane / 100
    const std::uint64_t twos = high2 | ((fours - high2 * 100) << 16);
    const std::uint64_t high1 = (twos * 103 >> 10) & 0x000F000F000F000F; // each lane / 10
    return (high1 | ((twos - high1 * 10) << 8)) | 0x3030303030303030;
}

// The count of the digits without the trailing zeros.
int SignificantDigits(std::uint64_t chars) {
    return 8 - std::countl_zero(chars ^ 0x3030303030303030) / 8;
}

// Step 3: the text, stored eight characters at a time. Writes up to 17 characters, never more
// than MaxNumberText; returns the end of the text.
char* Quick8Text(char* out, bool negative, int e10, std::uint64_t chars, int count) {
    *out = '-';
    out += negative ? 1 : 0;
    if (e10 >= 0) { // "12.345": the digits with the point put in after the integer digits
        // (e10 is at most 6 here: the magnitude is below 2^23 < 9999999.5)
        const int integerDigits = e10 + 1;
        Store8(out, chars);
        out[integerDigits] = '.';
        Store8(out + integerDigits + 1, chars >> (8 * integerDigits));
        return out + (count > integerDigits ? count + 1 : integerDigits);
    }
    if (e10 >= -5) {                      // "0.0012345": "0.", the zeros and the digits
        Store8(out, 0x303030303030'2E30); // "0.000000"
        Store8(out + 1 - e10, chars);
        return out + 1 - e10 + count;
    }
    out[0] = static_cast<char>(chars); // "1.2345E-7"
    out[1] = '.';
    Store8(out + 2, chars >> 8);
    out += count > 1 ? count + 1 : 1;
    *out++ = 'E';
    return std::to_chars(out, out + 8, e10).ptr;
}

// One value in the quick form, or nullptr when it is not taken.
char* QuickGeneral8(char* out, double value) {
    if constexpr (std::endian::native != std::endian::little) return nullptr;
    const TQuick8 q = Quick8Scale(value);
    if (!q.Quick) return nullptr;
    const std::uint64_t chars = EightDigitChars(q.Digits);
    return Quick8Text(out, q.Negative, q.Exponent, chars, SignificantDigits(chars));
}

// A quick path for a few significant digits, as in the output table: scale the value to a
// whole number of `precision` digits in double precision and round it. The scaled value is
// off by a few units in its last place at most, so its rounding is certain unless it lies
// very near a half; those values, and magnitudes whose scaling factor is not in the table,
// take the exact path. Returns false when it cannot decide. For normal magnitudes only.
bool FastRoundedDigits(double magnitude, int precision, TDecimal& dec) {
    // magnitude = f * 2^e2 with 0.5 <= f < 1, and a first estimate of its decimal exponent:
    // floor((e2 - 1) * log10(2)) in whole numbers, which the loop below corrects if need be.
    const int e2 = static_cast<int>(std::bit_cast<std::uint64_t>(magnitude) >> 52) - 1022;
    int e10 = ((e2 - 1) * 78913) >> 18;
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
    // The whole part (scaled is below 10^9 here) and the fraction, both exact.
    const auto whole = static_cast<std::uint32_t>(scaled);
    const double fraction = scaled - static_cast<double>(whole);
    if (std::fabs(fraction - 0.5) < 1e-5) return false;
    std::uint32_t n = fraction > 0.5 ? whole + 1 : whole;
    if (n == static_cast<std::uint32_t>(Pow10[precision])) {
        n /= 10;
        ++e10;
    }
    WriteDigits(dec.Digits, n, precision);
    dec.Count = precision;
    dec.Exponent = e10;
    while (dec.Count > 1 && dec.Digits[dec.Count - 1] == '0') --dec.Count;
    return true;
}

// The magnitude rounded to `precision` significant digits (correctly rounded, ties of the
// exact binary value to even), trailing zeros removed.
void ExactRoundedDigits(double magnitude, int precision, TDecimal& dec);

void RoundedDigits(double magnitude, int precision, TDecimal& dec) {
    if (precision <= 9 && magnitude >= std::numeric_limits<double>::min() &&
        FastRoundedDigits(magnitude, precision, dec))
        return;
    ExactRoundedDigits(magnitude, precision, dec);
}

// The same by the exact conversions of std::to_chars (kept apart from the quick path, which
// then needs less of the processor's registers and stack).
[[gnu::noinline]] void ExactRoundedDigits(double magnitude, int precision, TDecimal& dec) {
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

// Whether the eight characters of `chunk` (read from memory in little-endian order) are all
// decimal digits: each byte 0x30..0x39.
bool AllDigits(std::uint64_t chunk) {
    return ((chunk & 0xF0F0F0F0F0F0F0F0) |
            (((chunk + 0x0606060606060606) & 0xF0F0F0F0F0F0F0F0) >> 4)) == 0x3333333333333333;
}

// The number that eight decimal digits form, the first one in the lowest byte.
std::uint32_t EightDigits(std::uint64_t chunk) {
    chunk -= 0x3030303030303030;
    chunk = chunk * 10 + (chunk >> 8); // each 16-bit lane now holds the value of a digit pair
    const std::uint64_t pairs = 0x000000FF000000FF;
    chunk = ((chunk & pairs) * (100 + (1000000ULL << 32)) +
             ((chunk >> 16) & pairs) * (1 + (10000ULL << 32))) >>
            32;
    return static_cast<std::uint32_t>(chunk);
}

// The plain decimal numbers that the program writes itself, read exactly without the
// general conversion: digits, optionally a point and more digits, optionally an exponent,
// with at most 19 digits that together form a whole number of at most 2^53, and a decimal
// scale of at most 22 either way. That whole number and 10 to the scale are exact doubles,
// so one multiplication or division rounds the true value correctly, as from_chars does.
// Returns false for anything else, which then takes the general conversion.
bool QuickDecimal(std::string_view text, double& value) {
    const char* p = text.data();
    const char* const end = p + text.size();
    std::uint64_t digits = 0;
    auto readDigits = [&p, end, &digits](bool eightAtATime) {
        const char* const first = p;
        if constexpr (std::endian::native == std::endian::little) {
            // Eight digits at a time while they last (fractions often have eight or more).
            while (eightAtATime && end - p >= 8) {
                std::uint64_t chunk;
                std::memcpy(&chunk, p, 8);
                if (!AllDigits(chunk)) break;
                digits = digits * 100000000 + EightDigits(chunk);
                p += 8;
            }
        }
        for (; p != end; ++p) {
            const auto d = static_cast<unsigned>(static_cast<unsigned char>(*p)) - '0';
            if (d > 9) break;
            digits = digits * 10 + d;
        }
        return p - first;
    };
    auto count = readDigits(false);
    if (count == 0) return false;
    int scale = 0; // value = digits * 10^scale
    if (p != end && *p == '.') {
        ++p;
        const auto fraction = readDigits(true);
        if (fraction == 0) return false;
        count += fraction;
        scale = -static_cast<int>(fraction);
    }
    if (count > 19 || digits > (std::uint64_t{1} << 53)) return false;
    if (p != end && (*p == 'e' || *p == 'E')) {
        ++p;
        bool negative = false;
        if (p != end && (*p == '+' || *p == '-')) negative = *p++ == '-';
        const char* const exponentStart = p;
        int exponent = 0;
        for (; p != end && *p >= '0' && *p <= '9' && p - exponentStart < 4; ++p)
            exponent = exponent * 10 + (*p - '0');
        if (p == exponentStart) return false;
        scale += negative ? -exponent : exponent;
    }
    if (p != end || scale > 22 || scale < -22) return false;
    const auto whole = static_cast<double>(digits);
    value = scale >= 0 ? whole * Pow10[scale] : whole / Pow10[-scale];
    return true;
}

// Any decimal number text without blanks and sign, by the general conversion; false when the
// text is not one.
[[gnu::noinline]] bool GeneralDecimal(std::string_view t, double& result) {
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
    return true;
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
    if (precision == 8) {
        if (char* const end = QuickGeneral8(out, value)) return end;
    }
    if (value < 0) *out++ = '-';
    TDecimal dec;
    RoundedDigits(std::fabs(value), precision, dec);
    const int e = dec.Exponent;
    if (precision <= 9 && e >= -5 && e < precision) {
        // The same layout as below with copies of fixed size, which may write past the end of
        // the text (never past MaxNumberText: a sign, 8 digits, the point and 16 more characters at
        // most).
        static_assert(1 + 8 + 1 + 16 <= MaxNumberText && 8 + 16 <= sizeof dec.Digits);
        static constexpr char zeros[] = "0.00000000000000";
        if (e < 0) {
            std::memcpy(out, zeros, 6);
            out += 1 - e;
            std::memcpy(out, dec.Digits, 16);
            return out + dec.Count;
        }
        const int integerDigits = e + 1;
        if (dec.Count <= integerDigits) {
            std::memcpy(out, dec.Digits, 16);
            std::memcpy(out + dec.Count, zeros + 2, 8);
            return out + integerDigits;
        }
        std::memcpy(out, dec.Digits, 16);
        out += integerDigits;
        *out++ = '.';
        std::memcpy(out, dec.Digits + integerDigits, 16);
        return out + (dec.Count - integerDigits);
    }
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

namespace {

// A value of a row that the quick form does not take, kept out of the row's loop (which then
// keeps what it needs in registers). Zero is common in a run's output.
[[gnu::noinline]] char* OtherGeneralField(char* out, double value, int precision) {
    if (value == 0.0) {
        *out = '0';
        return out + 1;
    }
    return FormatGeneralTo(out, value, precision);
}

} // namespace

char* FormatGeneralFieldsTo(char* first, const double* values, std::size_t count, int precision,
                            std::string_view separator) {
    char* out = first;
    // The separator as one word of up to eight characters, stored whole.
    std::uint64_t separatorChars = 0;
    const bool shortSeparator = separator.size() <= 8;
    if (shortSeparator) std::memcpy(&separatorChars, separator.data(), separator.size());
    auto putSeparator = [&] {
        if (shortSeparator) {
            Store8(out, separatorChars);
        } else {
            std::memcpy(out, separator.data(), separator.size());
        }
        out += separator.size();
    };
    if (precision != 8 || std::endian::native != std::endian::little) {
        for (std::size_t k = 0; k < count; ++k) {
            putSeparator();
            out = FormatGeneralTo(out, values[k], precision);
        }
        return out;
    }
    // The quick form in blocks of values: step 1 for each value of the block, then steps 2 and 3.
    constexpr std::size_t Block = 8;
    for (std::size_t first = 0; first < count; first += Block) {
        const std::size_t n = std::min(Block, count - first);
        const double* const v = values + first;
        TQuick8 quick[Block];
        for (std::size_t k = 0; k < n; ++k) quick[k] = Quick8Scale(v[k]);
        for (std::size_t k = 0; k < n; ++k) {
            putSeparator();
            const TQuick8& q = quick[k];
            if (q.Quick) {
                const std::uint64_t chars = EightDigitChars(q.Digits);
                out = Quick8Text(out, q.Negative, q.Exponent, chars, SignificantDigits(chars));
            } else {
                out = OtherGeneralField(out, v[k], precision);
            }
        }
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

namespace {

std::uint64_t Load8(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

// A word with a byte other than 0 where `chars` (eight characters, the first in the lowest
// byte) holds something other than a decimal digit, as in AllDigits: exact up to the first such
// byte, and beyond it for any text of characters below 0xFA (a greater byte may spoil the one
// after it).
std::uint64_t OtherThanDigits(std::uint64_t chars) {
    return ((chars & 0xF0F0F0F0F0F0F0F0) |
            (((chars + 0x0606060606060606) & 0xF0F0F0F0F0F0F0F0) >> 4)) ^
           0x3333333333333333;
}

// The position (0..16) of the first marked byte of the sixteen in m0, m1 (16: none).
int FirstMarked(std::uint64_t m0, std::uint64_t m1) {
    // Without a branch: the count of unmarked bytes in m0 (8 when none is marked), and then
    // those in m1 when none in m0 is.
    const int first = std::countr_zero(m0) / 8;
    const int second = std::countr_zero(m1) / 8;
    return first + (second & -(first >> 3));
}

// The bytes of a word from position n (0..8) up.
std::uint64_t BytesFrom(int n) {
    return (~std::uint64_t{0} << (4 * n)) << (4 * n);
}

// The first n (0..8) characters of `chars`, all digits, as their number.
std::uint32_t LeadingNumber(std::uint64_t chars, int n) {
    // The n digits moved to the top of the word, '0' below them.
    const std::uint64_t digits = (chars << (32 - 4 * n)) << (32 - 4 * n);
    const std::uint64_t zeros = (0x3030303030303030 >> (4 * n)) >> (4 * n);
    return EightDigits(digits | zeros);
}

} // namespace

std::size_t QuickFieldsToFloat(const char*& position, const char* last, char delimiter,
                               double* values, std::size_t count) {
    if constexpr (std::endian::native != std::endian::little) return 0;
    static constexpr std::uint64_t Pow10Whole[] = {1,      10,      100,      1000,     10000,
                                                   100000, 1000000, 10000000, 100000000};
    const char* p = position;
    std::size_t k = 0;
    for (; k < count; ++k) {
        // [blank] [-] digits [. digits] [E [+-] digits], the digits and the point within
        // sixteen characters, found in two words at once.
        const char* const sign = p + (*p == ' ' ? 1 : 0);
        const bool negative = *sign == '-';
        const char* const q = sign + (negative ? 1 : 0);
        const std::uint64_t w0 = Load8(q);
        const std::uint64_t w1 = Load8(q + 8);
        const std::uint64_t others0 = OtherThanDigits(w0);
        const std::uint64_t others1 = OtherThanDigits(w1);
        const int integerEnd = FirstMarked(others0, others1);
        const bool point = q[integerEnd] == '.';
        const int fractionEnd = FirstMarked(others0 & BytesFrom(std::clamp(integerEnd + 1, 0, 8)),
                                            others1 & BytesFrom(std::clamp(integerEnd - 7, 0, 8)));
        const int end = point ? fractionEnd : integerEnd;
        const int fractionDigits = point ? fractionEnd - integerEnd - 1 : 0;
        const int digits = integerEnd + fractionDigits; // 15 at most: their number is exact
        // The digits without the point: those after it moved down by one character.
        const std::uint64_t above0 = BytesFrom(std::clamp(integerEnd, 0, 8));
        const std::uint64_t above1 = BytesFrom(std::clamp(integerEnd - 8, 0, 8));
        const std::uint64_t d0 = point ? (w0 & ~above0) | (((w0 >> 8) | (w1 << 56)) & above0) : w0;
        const std::uint64_t d1 = point ? (w1 & ~above1) | ((w1 >> 8) & above1) : w1;
        const int high = digits < 8 ? digits : 8;
        const std::uint64_t number =
            std::uint64_t{LeadingNumber(d0, high)} * Pow10Whole[digits - high] +
            LeadingNumber(d1, digits - high);
        if (integerEnd == 0 || end >= 16 || (point && fractionDigits == 0)) break;
        int scale = -fractionDigits; // value = number * 10^scale
        const char* fieldEnd = q + end;
        if ((*fieldEnd | 0x20) == 'e') { // an exponent of one to four digits
            const char* e = fieldEnd + 1;
            const bool negativeExponent = *e == '-';
            if (*e == '+' || negativeExponent) ++e;
            int exponent = 0;
            fieldEnd = e;
            for (; fieldEnd - e < 4 && *fieldEnd >= '0' && *fieldEnd <= '9'; ++fieldEnd)
                exponent = exponent * 10 + (*fieldEnd - '0');
            if (fieldEnd == e) break;
            scale += negativeExponent ? -exponent : exponent;
        }
        // The field ends here (the text is followed by delimiters).
        if (*fieldEnd != delimiter || scale > 22 || scale < -22) break;
        // As QuickDecimal: a whole number and a power of ten, both exact, and one rounding (a
        // division by 10^0 = 1 is exact too).
        const auto whole = static_cast<double>(static_cast<std::int64_t>(number));
        const double magnitude = scale > 0 ? whole * Pow10[scale] : whole / Pow10[-scale];
        // The sign put in by its bit: exactly the negation.
        values[k] = std::bit_cast<double>(std::bit_cast<std::uint64_t>(magnitude) |
                                          std::uint64_t{negative} << 63);
        p = fieldEnd == last ? last : fieldEnd + 1;
    }
    position = p;
    return k;
}

bool TryStrToFloat(std::string_view text, double& value) {
    std::string_view t = TrimBlanks(text);
    bool negative = false;
    if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
        negative = t.front() == '-';
        t.remove_prefix(1);
    }
    if (t.empty() || t.front() == '+' || t.front() == '-') return false;
    double result = 0.0;
    if (!QuickDecimal(t, result) && !GeneralDecimal(t, result)) return false;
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
