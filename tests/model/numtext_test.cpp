/*
 * Checks the program's conversions between numbers and text in both directions: fixed tables of
 * values and texts first, then wide sweeps of FormatGeneral against std::to_chars. The sweeps
 * compare through Significant, which reduces fixed and scientific notation to the same pair of
 * digits and exponent, so only rounding is judged there and the tables judge the layout. Rejected
 * input is checked through the EConvertError it raises. The last test switches the locale of the
 * whole process and must put it back for tests that run after it.
 */
#include "model/numtext.h"
#include "model/stypes.h"

#include <gtest/gtest.h>

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>

namespace orvane {
namespace {

struct GeneralCase {
    double Value;
    const char* Text8;
    const char* Text15;
};

// Each value is formatted at 8 and at 15 digits, because the precision decides both rounding and
// notation. 123456789 has exponent 8, past P - 1 = 7, so it becomes 1.2345679E8 at 8 digits but
// stays in fixed notation at 15. Comparing texts also pins down that -0.0 prints without a sign,
// which a comparison of numbers could not show.
TEST(FormatGeneral, Examples) {
    const GeneralCase cases[] = {
        {0.0, "0", "0"},
        {-0.0, "0", "0"},
        {0.5, "0.5", "0.5"},
        {1234.5678, "1234.5678", "1234.5678"},
        {12345678, "12345678", "12345678"},
        {123456789, "1.2345679E8", "123456789"},
        {0.00001234, "0.00001234", "0.00001234"},
        {0.000001234, "1.234E-6", "1.234E-6"},
        {-0.00000025, "-2.5E-7", "-2.5E-7"},
        {2.0 / 3.0, "0.66666667", "0.666666666666667"},
        {1e20, "1E20", "1E20"},
        {-1e20, "-1E20", "-1E20"},
        {365, "365", "365"},
        {0.1, "0.1", "0.1"},
        {-1234.5, "-1234.5", "-1234.5"},
        // Rounding up to the next power of ten moves the exponent.
        {9.99999999, "10", "9.99999999"},
        {99999999.5, "1E8", "99999999.5"},
        {-9.999999999e-6, "-0.00001", "-9.999999999E-6"},
        {999999999999999.9, "1E15", "1E15"},
        // The boundaries of fixed notation: exponent -5 and P - 1.
        {0.00001, "0.00001", "0.00001"},
        {0.000001, "1E-6", "1E-6"},
        {123456789012345.0, "1.2345679E14", "123456789012345"},
        {1234567890123456.0, "1.2345679E15", "1.23456789012346E15"},
        {1.5e-7, "1.5E-7", "1.5E-7"},
        {std::numeric_limits<double>::max(), "1.7976931E308", "1.79769313486232E308"},
        {std::numeric_limits<double>::denorm_min(), "4.9406565E-324", "4.94065645841247E-324"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN", "NaN"},
        {std::numeric_limits<double>::infinity(), "Inf", "Inf"},
        {-std::numeric_limits<double>::infinity(), "-Inf", "-Inf"},
    };
    for (const GeneralCase& c : cases) {
        EXPECT_EQ(FormatGeneral(c.Value, 8), c.Text8) << c.Value;
        EXPECT_EQ(FormatGeneral(c.Value, 15), c.Text15) << c.Value;
    }
}

// Significant digits (no leading or trailing zeros) and the exponent of the first one,
// of a decimal text in fixed or scientific notation.
std::pair<std::string, int> Significant(const std::string& text) {
    std::string digits;
    int pointAt = -1;
    int exponent = 0;
    // The sign is dropped, not compared; the sweeps that call this pass positive values only.
    std::size_t i = text[0] == '-' ? 1 : 0;
    for (; i < text.size() && text[i] != 'E' && text[i] != 'e'; ++i) {
        if (text[i] == '.')
            pointAt = static_cast<int>(digits.size());
        else
            digits += text[i];
    }
    // std::stoi takes an optional sign and leading zeros, so "E8" and "e+08" both give 8.
    if (i < text.size()) exponent = std::stoi(text.substr(i + 1));
    if (pointAt < 0) pointAt = static_cast<int>(digits.size());
    std::size_t lead = 0;
    while (lead < digits.size() && digits[lead] == '0') ++lead;
    // For "0.00001234" the digits are 000001234, pointAt is 1 and lead is 5, giving 1 - 1 - 5 =
    // -5, the same as for "1.234E-5". pointAt counts from the start of the unstripped digits, so
    // it has to be settled before the leading zeros are erased.
    const int position = pointAt - 1 - static_cast<int>(lead) + exponent;
    digits.erase(0, lead);
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    return {digits, position};
}

// The rounded digits against the exact conversion of std::to_chars, over values of every
// magnitude (subnormal ones included), many of them short decimals one digit longer than P.
TEST(FormatGeneral, RoundsExactlyLikeTheCorrectlyRoundedConversion) {
    // The fixed seed repeats the same values on each run with the same standard library, so a
    // failure can be reproduced.
    std::mt19937_64 rng(20261215);
    std::uniform_int_distribution<int> exponent(-323, 307);
    std::uniform_real_distribution<double> mantissa(1.0, 10.0);
    for (int n = 0; n < 200000; ++n) {
        double v = mantissa(rng) * std::pow(10.0, exponent(rng));
        // Every third value is replaced by the double nearest to a decimal of 9 or 16 digits, one
        // more than the precisions 8 and 15. When the last of those digits is a 5, the double lies
        // at or right beside a midpoint, and only its exact binary value tells which way to round.
        if (n % 3 == 0) {
            char text[40];
            auto r = std::to_chars(text, text + sizeof text, v, std::chars_format::scientific,
                                   n % 2 == 0 ? 8 : 15);
            std::from_chars(text, r.ptr, v);
        }
        if (!std::isfinite(v) || v == 0.0) continue;
        // The quick path of the reference copy serves at most 9 digits, so these precisions fall
        // on both sides of that limit.
        for (int p : {1, 3, 8, 9, 15}) {
            char exact[48];
            // In scientific format the precision counts digits after the point, hence p - 1 for p
            // significant digits.
            auto r =
                std::to_chars(exact, exact + sizeof exact, v, std::chars_format::scientific, p - 1);
            const std::string ours = FormatGeneral(v, p);
            ASSERT_EQ(Significant(ours), Significant(std::string(exact, r.ptr)))
                << "value " << v << " P " << p << " text " << ours;
        }
    }
}

// Exact halves between two P-digit numbers round to the even neighbour, like the exact
// conversion of the binary value.
TEST(FormatGeneral, ExactHalvesRoundToEven) {
    for (int i = 0; i < 2000; ++i) {
        // The values run from 10000000 to 25830081, so they keep 8 integer digits and adding 0.5
        // is exact. The odd step alternates even and odd neighbours.
        const double whole = 10000000.0 + 7919.0 * i;
        // Scaling by a power of two changes only the binary exponent, so no rounding creeps in
        // before the conversion under test.
        for (const double v : {whole + 0.5, (whole + 0.5) / 1024, (whole + 0.5) * 4096}) {
            char exact[48];
            auto r =
                std::to_chars(exact, exact + sizeof exact, v, std::chars_format::scientific, 7);
            ASSERT_EQ(Significant(FormatGeneral(v, 8)), Significant(std::string(exact, r.ptr)))
                << v;
        }
    }
    // Both halves meet at the even 12345678, one rounding down and the other up.
    EXPECT_EQ(FormatGeneral(12345678.5, 8), "12345678");
    EXPECT_EQ(FormatGeneral(12345677.5, 8), "12345678");
}

TEST(FormatExponent, FifteenDigitsAndAThreeDigitExponent) {
    const std::pair<double, const char*> cases[] = {
        {1234.5, "1.23450000000000E+003"},
        {-0.001, "-1.00000000000000E-003"},
        {0.0, "0.00000000000000E+000"},
        {999.0, "9.99000000000000E+002"},
        {1e-300, "1.00000000000000E-300"},
        {1.5e308, "1.50000000000000E+308"},
        {2.0 / 3.0, "6.66666666666667E-001"},
        {std::numeric_limits<double>::denorm_min(), "4.94065645841247E-324"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(FormatExponent(value), text);
    // One digit, the point, 14 decimals, E, the exponent sign and three exponent digits make 21
    // characters; a minus sign adds one.
    EXPECT_EQ(FormatExponent(1234.5).size(), 21u);
    EXPECT_EQ(FormatExponent(-1234.5).size(), 22u);
}

TEST(StrToFloat, AcceptsDecimalNumbersWithSurroundingBlanks) {
    const std::pair<const char*, double> cases[] = {
        {"1.5", 1.5},
        {"  1.5  ", 1.5},
        {"\t7\r", 7.0},
        {"-2.5E-7", -2.5e-7},
        {"+3", 3.0},
        {".5", 0.5},
        {"5.", 5.0},
        {"1.23450000000000E+003", 1234.5},
        {"1e5", 1e5},
        {"0", 0.0},
        {"1e-400", 0.0},
        {"-1e-400", -0.0},
        {"4.9406564584124654E-324", std::numeric_limits<double>::denorm_min()},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(StrToFloat(text), value) << text;
    // NaN is unequal even to itself, so it cannot be a row of the table above.
    EXPECT_TRUE(std::isnan(StrToFloat("NaN")));
    EXPECT_EQ(StrToFloat("-Inf"), -std::numeric_limits<double>::infinity());
}

TEST(StrToFloat, RejectsAnythingElseWithTheTextInTheMessage) {
    for (const char* text : {"abc", "", "   ", "1,5", "1.5.2", "--1", "+-1", "0x10", "1e", "e5",
                             "1 2", "1e999", "1.5abc"}) {
        try {
            StrToFloat(text);
            ADD_FAILURE() << "accepted " << text;
        } catch (const EConvertError& e) {
            // The message quotes the text as passed in, blanks included, not a trimmed form.
            EXPECT_EQ(std::string(e.what()), "\"" + std::string(text) + "\" is an invalid float");
        }
    }
}

TEST(StrToInt, WholeNumbersWithLeadingBlanksOnly) {
    // The lowest int is written as a subtraction because 2147483648 by itself does not fit an int.
    const std::pair<const char*, int> cases[] = {{"7", 7},
                                                 {"  7", 7},
                                                 {"-12", -12},
                                                 {"+5", 5},
                                                 {"2147483647", 2147483647},
                                                 {"-2147483648", -2147483647 - 1}};
    for (const auto& [text, value] : cases) EXPECT_EQ(StrToInt(text), value) << text;
    // A trailing blank is refused here although StrToFloat accepts one, and 2147483648 is one
    // above the largest int.
    for (const char* text : {"1.5", "7 ", "7.0", "", "abc", "2147483648", "1e3", "- 1"}) {
        try {
            StrToInt(text);
            ADD_FAILURE() << "accepted " << text;
        } catch (const EConvertError& e) {
            EXPECT_EQ(std::string(e.what()), "\"" + std::string(text) + "\" is an invalid integer");
        }
    }
}

TEST(NumberText, VeryLongTextIsCutShortInMessages) {
    const std::string text(5000, 'x');
    try {
        StrToFloat(text);
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_LT(std::string(e.what()).size(), 200u);
    }
}

// Under a locale whose decimal separator is the comma, the program's number text keeps the
// point. The machines that run the tests have such a locale (scripts/install-deps generates
// de_DE.UTF-8): without one this test fails rather than pass without checking anything.
TEST(NumberText, TheProcessLocaleChangesNothing) {
    const char* locales[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "de_DE"};
    const char* chosen = nullptr;
    for (const char* name : locales)
        if (std::setlocale(LC_ALL, name) != nullptr) {
            chosen = name;
            break;
        }
    ASSERT_NE(chosen, nullptr)
        << "no locale with a decimal comma is installed (scripts/install-deps "
           "generates de_DE.UTF-8)";
    // The destructor restores the "C" locale on every way out, including the early return of a
    // failed ASSERT; otherwise later tests in the process would run with a decimal comma.
    struct TBackToC {
        ~TBackToC() { std::setlocale(LC_ALL, "C"); }
    } backToC;
    // The locale is in force: the C library writes and reads the comma.
    ASSERT_STREQ(std::localeconv()->decimal_point, ",") << chosen;
    char printed[16];
    std::snprintf(printed, sizeof printed, "%.1f", 0.5);
    ASSERT_STREQ(printed, "0,5") << chosen;
    EXPECT_EQ(FormatGeneral(0.5, 15), "0.5");
    EXPECT_EQ(FormatExponent(1234.5), "1.23450000000000E+003");
    EXPECT_EQ(StrToFloat("0.5"), 0.5);
    EXPECT_THROW(StrToFloat("0,5"), EConvertError);
}

} // namespace
} // namespace orvane
