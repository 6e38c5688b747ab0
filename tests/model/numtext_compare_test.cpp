// Number text against its reference copy (numtext_reference.h): the same text for every
// double, at every precision the program uses, and the same double for every text read. Random
// doubles of every kind, values as the output table holds them, and the hard cases of the
// conversion: exact ties, powers of ten and their neighbours, the bounds of fixed notation,
// subnormals and the largest values.
//
// ORVANE_NUMTEXT_DOUBLES sets the count of random doubles (and texts) of each kind (default 1 000
// 000); a long check, e.g. ORVANE_NUMTEXT_DOUBLES=50000000, runs the same cases at length.
#include "model/numtext.h"
#include "model/numtext_reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace orvane {
namespace {

constexpr int Precisions[] = {8, 15, 1, 2, 5, 9, 10, 17};

std::int64_t RandomCount() {
    const char* text = std::getenv("ORVANE_NUMTEXT_DOUBLES");
    if (text == nullptr) return 1000000;
    return std::max<std::int64_t>(1, std::atoll(text));
}

// Compares the two conversions of one value at one precision; returns false (and reports the
// value) when they differ.
bool Same(double value, int precision) {
    char mine[MaxNumberText];
    char theirs[MaxNumberText];
    const std::string a(mine, FormatGeneralTo(mine, value, precision));
    const std::string b(theirs, reference::FormatGeneralTo(theirs, value, precision));
    if (a == b) return true;
    ADD_FAILURE() << "value " << std::bit_cast<std::uint64_t>(value) << " (bits), precision "
                  << precision << ": \"" << a << "\", reference \"" << b << "\"";
    return false;
}

// Every precision, both signs.
int Differences(double value) {
    int differences = 0;
    for (const int p : Precisions)
        for (const double v : {value, -value}) differences += Same(v, p) ? 0 : 1;
    return differences;
}

// Random doubles of one kind; stops at the tenth difference.
template <typename Next> void CompareRandom(Next next, int precisionsPerValue) {
    std::mt19937_64 rng(20261215);
    const std::int64_t count = RandomCount();
    int differences = 0;
    for (std::int64_t k = 0; k < count && differences < 10; ++k) {
        const double value = next(rng);
        for (int j = 0; j < precisionsPerValue; ++j)
            differences += Same(value, Precisions[j]) ? 0 : 1;
    }
}

TEST(GeneralFormAgainstReference, RandomBitPatterns) {
    CompareRandom(
        [](std::mt19937_64& rng) {
            double v;
            do {
                v = std::bit_cast<double>(rng());
            } while (!std::isfinite(v));
            return v;
        },
        std::size(Precisions));
}

// As a run's output: magnitudes from 1e-9 to 1e9 with full-precision mantissas, both signs.
TEST(GeneralFormAgainstReference, RandomOutputValues) {
    std::uniform_real_distribution<double> exponent(-9.0, 9.0);
    CompareRandom(
        [&exponent](std::mt19937_64& rng) {
            const double v = std::pow(10.0, exponent(rng));
            return (rng() & 1) != 0 ? -v : v;
        },
        2);
}

// Short decimals (few significant digits), which lie on or very near the rounding
// boundaries of the precisions: a.bcd x 10^e and the doubles next to them.
TEST(GeneralFormAgainstReference, RandomShortDecimals) {
    std::uniform_int_distribution<int> digits(1, 999999999);
    std::uniform_int_distribution<int> exponent(-30, 30);
    CompareRandom(
        [&](std::mt19937_64& rng) {
            const std::string text =
                std::to_string(digits(rng)) + "e" + std::to_string(exponent(rng));
            double v = std::strtod(text.c_str(), nullptr);
            const int step = static_cast<int>(rng() % 3) - 1;
            if (step != 0) v = std::nextafter(v, step * std::numeric_limits<double>::infinity());
            return v;
        },
        std::size(Precisions));
}

TEST(GeneralFormAgainstReference, ExactTies) {
    int differences = 0;
    // Whole numbers with one digit more than the precision that end in 5, and halves of
    // whole numbers: exactly half-way between two candidates.
    for (const int p : Precisions) {
        if (p > 15) continue;
        const double first = std::pow(10.0, p);
        for (double v = first + 5; v < first + 2000; v += 10) differences += Differences(v);
        for (double v = first / 10 + 0.5; v < first / 10 + 200; v += 1)
            differences += Differences(v);
        differences += Differences(first - 0.5);
        differences += Differences(first * 10 - 5);
    }
    // Binary fractions that are exact ties at some precision: k / 2^j.
    for (int j = 1; j <= 40; ++j)
        for (int k = 1; k < 400; k += 2) differences += Differences(std::ldexp(k, -j));
    EXPECT_EQ(differences, 0);
}

TEST(GeneralFormAgainstReference, PowersOfTenAndTheirNeighbours) {
    int differences = 0;
    for (int e = -324; e <= 308; ++e) {
        const double v = std::strtod(("1e" + std::to_string(e)).c_str(), nullptr);
        if (v == 0) continue;
        double below = v;
        double above = v;
        differences += Differences(v);
        for (int k = 0; k < 4; ++k) {
            below = std::nextafter(below, 0.0);
            above = std::nextafter(above, std::numeric_limits<double>::infinity());
            differences += Differences(below) + Differences(above);
        }
        // Just below a power of ten by half a unit of each precision: rounds up to it.
        for (const int p : Precisions) {
            const std::string nines =
                "0." + std::string(static_cast<std::size_t>(p), '9') + "5e" + std::to_string(e);
            const double n = std::strtod(nines.c_str(), nullptr);
            differences += Differences(n) + Differences(std::nextafter(n, 0.0)) +
                           Differences(std::nextafter(n, 1e308));
        }
    }
    EXPECT_EQ(differences, 0);
}

// Where the form changes between fixed and scientific notation: E = -5 and E = P.
TEST(GeneralFormAgainstReference, BoundsOfFixedNotation) {
    int differences = 0;
    for (const char* text :
         {"1e-5", "9.99999995e-6", "9.999999949999e-6", "1e-6", "0.00001234", "0.000001234",
          "99999999.5", "99999999.49999", "12345678", "123456789", "99999999999999.95",
          "999999999999999.5", "999999999999999.4", "1e15", "1e8", "9.9999999e7"}) {
        double v = std::strtod(text, nullptr);
        differences += Differences(v);
        for (int k = 0; k < 3; ++k) {
            v = std::nextafter(v, 0.0);
            differences += Differences(v);
        }
    }
    EXPECT_EQ(differences, 0);
}

TEST(GeneralFormAgainstReference, SubnormalsAndTheSmallestNormals) {
    int differences = 0;
    const double denormMin = std::numeric_limits<double>::denorm_min();
    const double normMin = std::numeric_limits<double>::min();
    for (std::uint64_t k = 1; k < 2000; ++k) differences += Differences(denormMin * k);
    double v = normMin;
    for (int k = 0; k < 2000; ++k) {
        differences += Differences(v);
        v = std::nextafter(v, 0.0);
    }
    v = normMin;
    for (int k = 0; k < 2000; ++k) {
        differences += Differences(v);
        v = std::nextafter(v, 1.0);
    }
    std::mt19937_64 rng(5);
    for (int k = 0; k < 20000; ++k)
        differences += Differences(std::bit_cast<double>(rng() & ((std::uint64_t{1} << 52) - 1)));
    EXPECT_EQ(differences, 0);
}

TEST(GeneralFormAgainstReference, LargestValuesZeroAndNonFinite) {
    int differences = 0;
    double v = std::numeric_limits<double>::max();
    for (int k = 0; k < 2000; ++k) {
        differences += Differences(v);
        v = std::nextafter(v, 0.0);
    }
    for (const double w : {0.0, -0.0, std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN(), 1.0, -999.0, 365.0, 0.1})
        differences += Differences(w);
    EXPECT_EQ(differences, 0);
}

// A row of values written in one call, as the output table writes the fields of a line: the
// same text as the reference writes value by value, within the room the call may use.
bool SameFields(const std::vector<double>& values, int precision) {
    const std::string_view separator = ", ";
    const std::size_t room = values.size() * (separator.size() + MaxNumberText);
    constexpr std::size_t guard = 64;
    std::vector<char> mine(room + guard, '#');
    const std::string a(mine.data(), FormatGeneralFieldsTo(mine.data(), values.data(),
                                                           values.size(), precision, separator));
    std::string b;
    for (const double v : values) {
        char text[MaxNumberText];
        b += separator;
        b.append(text, reference::FormatGeneralTo(text, v, precision));
    }
    const bool guardIntact = std::all_of(mine.begin() + static_cast<std::ptrdiff_t>(room),
                                         mine.end(), [](char c) { return c == '#'; });
    if (a == b && guardIntact) return true;
    ADD_FAILURE() << "a row of " << values.size() << " values, precision " << precision << ": \""
                  << a << "\", reference \"" << b << "\""
                  << (guardIntact ? "" : " (written past its room)");
    return false;
}

// Values of every kind side by side in rows of every length around the block of values the
// quick form takes at once, and of the output table's length.
TEST(GeneralFormAgainstReference, FieldsOfARow) {
    std::mt19937_64 rng(20261216);
    std::uniform_real_distribution<double> exponent(-9.0, 9.0);
    auto next = [&]() -> double {
        switch (rng() % 8) {
        case 0:
            return 0.0;
        case 1:
            return -999.0;
        case 2: {
            double v;
            do {
                v = std::bit_cast<double>(rng());
            } while (!std::isfinite(v));
            return v;
        }
        case 3: // short decimals, on or next to the rounding boundaries
            return std::nextafter(std::strtod((std::to_string(rng() % 1000000000) + "e" +
                                               std::to_string(static_cast<int>(rng() % 40) - 25))
                                                  .c_str(),
                                              nullptr),
                                  (rng() & 1) != 0 ? 0.0 : 1e300);
        case 4:
            return std::bit_cast<double>(rng() & ((std::uint64_t{1} << 52) - 1)); // subnormal
        case 5:
            return -std::pow(10.0, exponent(rng));
        default:
            return std::pow(10.0, exponent(rng));
        }
    };
    const std::int64_t count = RandomCount();
    int differences = 0;
    std::int64_t done = 0;
    for (std::size_t length = 0; done < count && differences < 10; length = (length + 1) % 41) {
        std::vector<double> values(length == 40 ? 207 : length);
        for (double& v : values) v = next();
        for (const int p : {8, 15}) differences += SameFields(values, p) ? 0 : 1;
        done += static_cast<std::int64_t>(values.size()) + 1;
    }
    // The hard cases of one value, in rows.
    std::vector<double> hard;
    for (const char* text : {"99999999.5", "99999999.49999", "9999999.5", "9999999.499999", "1e-5",
                             "9.99999995e-6", "1e-6", "0.00001234", "0.000001234", "8388608",
                             "8388607.99999", "1e-300", "1e-301", "2.5", "0.125"})
        for (double v = std::strtod(text, nullptr), k = 0; k < 3; ++k) {
            hard.push_back(v);
            hard.push_back(-v);
            v = std::nextafter(v, 0.0);
        }
    for (std::size_t length = 1; length <= hard.size(); ++length)
        for (const int p : {8, 15})
            differences +=
                SameFields(std::vector<double>(hard.end() - length, hard.end()), p) ? 0 : 1;
    EXPECT_EQ(differences, 0);
}

// Text to number: the same verdict and the same double, bit for bit (the sign of zero too).
bool SameReading(const std::string& text) {
    double mine = 0.0;
    double theirs = 0.0;
    const bool a = TryStrToFloat(text, mine);
    const bool b = reference::TryStrToFloat(text, theirs);
    if (a == b &&
        (!a || std::bit_cast<std::uint64_t>(mine) == std::bit_cast<std::uint64_t>(theirs)))
        return true;
    ADD_FAILURE() << "\"" << text << "\": " << (a ? "read" : "refused") << " as "
                  << std::bit_cast<std::uint64_t>(mine) << " (bits), reference "
                  << (b ? "read" : "refused") << " as " << std::bit_cast<std::uint64_t>(theirs);
    return false;
}

// The texts the program writes, read back: random doubles of every kind and as a run's output,
// in the general form of every precision.
TEST(TextToNumberAgainstReference, TheProgramsOwnNumberText) {
    std::mt19937_64 rng(77);
    std::uniform_real_distribution<double> exponent(-9.0, 9.0);
    const std::int64_t count = RandomCount();
    int differences = 0;
    for (std::int64_t k = 0; k < count && differences < 10; ++k) {
        double v = (k & 1) != 0 ? std::pow(10.0, exponent(rng)) : std::bit_cast<double>(rng());
        if ((rng() & 1) != 0) v = -v;
        char text[MaxNumberText];
        const int p = Precisions[k % std::size(Precisions)];
        differences += SameReading(std::string(text, FormatGeneralTo(text, v, p))) ? 0 : 1;
    }
}

// Decimal texts of every shape near the limits of the quick path: 14 to 17 significant
// digits, leading and trailing zeros, scales around 10^-22 and 10^22, exponents with and
// without sign, blanks around, and the malformed ones.
TEST(TextToNumberAgainstReference, DecimalShapes) {
    std::mt19937_64 rng(78);
    const std::int64_t count = RandomCount();
    int differences = 0;
    for (std::int64_t k = 0; k < count && differences < 10; ++k) {
        const bool blanks = rng() % 16 == 0;
        std::string text;
        if (blanks) text += ' ';
        if (rng() % 8 == 0) text += '-';
        const int zeros = rng() % 4 == 0 ? static_cast<int>(rng() % 4) : 0;
        const int n = zeros + 1 + static_cast<int>(rng() % 18);
        const int point = rng() % 3 != 0 ? static_cast<int>(rng() % (n + 2)) : -1;
        for (int j = 0; j < n; ++j) {
            if (j == point) text += '.';
            text += j < zeros ? '0' : static_cast<char>('0' + rng() % 10);
        }
        if (point == n) text += '.';
        switch (rng() % 4) {
        case 0:
            break;
        case 1:
            text += 'E';
            text += std::to_string(static_cast<int>(rng() % 60) - 30);
            break;
        case 2:
            text += rng() % 2 != 0 ? "e+" : "e-";
            text += std::to_string(rng() % 30);
            break;
        default:
            text += 'E';
            text += std::to_string(static_cast<int>(rng() % 800) - 400);
        }
        if (blanks) text += ' ';
        differences += SameReading(text) ? 0 : 1;
    }
    for (const char* text : {"0",
                             "-0",
                             "0.0",
                             "00",
                             ".5",
                             "5.",
                             "1e",
                             "1e+",
                             "1E5",
                             "1e-22",
                             "1e22",
                             "1e23",
                             "9007199254740993",
                             "999999999999999",
                             "999999999999999e22",
                             "0.000000000000000000000001",
                             "1.5E",
                             "1..5",
                             "1e1e1",
                             "+5",
                             "+-5",
                             "--5",
                             "",
                             " ",
                             "1 2",
                             "1e00022",
                             "123456789012345.6",
                             "0.1",
                             "1.7976931348623157E308",
                             "1E-400"})
        differences += SameReading(text) ? 0 : 1;
    EXPECT_EQ(differences, 0);
}

// The quick reading of a line of fields: every field it reads is read as the reference reads
// the field's text, and it stops at the start of the first field it leaves to StrToFloat.
// Returns the number of differences (reported).
int LineDifferences(const std::vector<std::string>& fields) {
    std::string line;
    for (std::size_t k = 0; k < fields.size(); ++k) {
        if (k > 0) line += ',';
        line += fields[k];
    }
    const std::size_t size = line.size();
    line.append(FieldPadding, ',');
    const char* const end = line.data() + size;
    std::vector<double> values(fields.size(), 0.0);
    int differences = 0;
    std::size_t k = 0;
    const char* p = line.data();
    std::size_t fieldStart = 0; // where field k starts in the line
    while (k < fields.size()) {
        const std::size_t read =
            QuickFieldsToFloat(p, end, ',', values.data() + k, fields.size() - k);
        for (std::size_t j = k; j < k + read; ++j) {
            double theirs = 0.0;
            const bool accepted = reference::TryStrToFloat(fields[j], theirs);
            if (!accepted ||
                std::bit_cast<std::uint64_t>(values[j]) != std::bit_cast<std::uint64_t>(theirs)) {
                ADD_FAILURE() << "\"" << fields[j] << "\": read as "
                              << std::bit_cast<std::uint64_t>(values[j]) << " (bits), reference "
                              << (accepted ? "reads " : "refuses ")
                              << std::bit_cast<std::uint64_t>(theirs);
                ++differences;
            }
            fieldStart += fields[j].size() + 1;
        }
        k += read;
        const std::size_t expected = std::min(fieldStart, size);
        if (static_cast<std::size_t>(p - line.data()) != expected) {
            ADD_FAILURE() << "after " << k << " fields the reading stands at " << (p - line.data())
                          << ", not at " << expected;
            return differences + 1;
        }
        if (k == fields.size()) break;
        // The field left to StrToFloat, skipped here.
        fieldStart += fields[k].size() + 1;
        p = line.data() + std::min(fieldStart, size);
        ++k;
    }
    return differences;
}

// Lines of the fields the program writes (the general form of every precision), of decimal texts
// of every shape near the limits of the quick reading (sixteen characters, 2^53, scales of
// 10^22), and of malformed ones.
TEST(TextToNumberAgainstReference, QuickReadingOfFields) {
    std::mt19937_64 rng(79);
    std::uniform_real_distribution<double> exponent(-9.0, 9.0);
    auto field = [&]() -> std::string {
        std::string text;
        switch (rng() % 4) {
        case 0: { // as the program writes it, after the blank of the separator
            double v =
                (rng() & 1) != 0 ? std::pow(10.0, exponent(rng)) : std::bit_cast<double>(rng());
            if ((rng() & 3) == 0) v = 0.0;
            if ((rng() & 1) != 0) v = -v;
            char buffer[MaxNumberText + 1] = {' '};
            return std::string(
                buffer, FormatGeneralTo(buffer + 1, v, Precisions[rng() % std::size(Precisions)]));
        }
        case 1: { // digits, point and exponent in every arrangement
            if (rng() % 2 == 0) text += ' ';
            if (rng() % 4 == 0) text += rng() % 2 == 0 ? "-" : "+";
            const int n = 1 + static_cast<int>(rng() % 18);
            const int point = rng() % 3 != 0 ? static_cast<int>(rng() % (n + 1)) : -1;
            for (int j = 0; j < n; ++j) {
                if (j == point) text += '.';
                text += static_cast<char>('0' + rng() % 10);
            }
            if (rng() % 3 == 0) {
                text += rng() % 2 == 0 ? 'E' : 'e';
                const int sign = static_cast<int>(rng() % 3);
                if (sign > 0) text += sign == 1 ? '-' : '+';
                text += std::to_string(rng() % (rng() % 2 == 0 ? 30 : 100000));
            }
            if (rng() % 16 == 0) text += ' ';
            return text;
        }
        case 2: { // whole numbers around 2^53 with a scale around 10^22
            const std::string digits = std::to_string((std::uint64_t{1} << 53) - 2 + rng() % 4);
            const std::size_t point = 1 + rng() % digits.size();
            text.append(digits, 0, point);
            text += '.';
            text.append(digits, point);
            text += 'E';
            text += std::to_string(static_cast<int>(rng() % 10) + 14);
            return text;
        }
        default: {
            static const char* const odd[] = {"",    " ",   "-",   " -",   ".5",    "5.",
                                              "1e",  "1E-", "--1", "1..2", "1e1e1", "NaN",
                                              "Inf", "1 2", "\t1", "0x10", "1,5",   " 00001"};
            return odd[rng() % std::size(odd)];
        }
        }
    };
    const std::int64_t count = RandomCount();
    int differences = 0;
    for (std::int64_t done = 0; done < count && differences < 10;) {
        std::vector<std::string> fields(1 + rng() % 40);
        for (auto& f : fields) f = field();
        if (std::any_of(fields.begin(), fields.end(),
                        [](const std::string& f) { return f.find(',') != std::string::npos; }))
            continue;
        differences += LineDifferences(fields);
        done += static_cast<std::int64_t>(fields.size());
    }
    EXPECT_EQ(differences, 0);
}

} // namespace
} // namespace orvane
