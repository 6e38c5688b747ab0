/*
 * Exercises the path of driver data from a file's bytes to the values of one time. OpenDriverFile
 * fills a TDriverList whose first two lines are headers; TDriverLookup walks the rows from index
 * 2, and GetCurrentDrivers writes the values into an array that counts from 1. A lookup holds its
 * position between calls and moves only forward, so a pass uses rising times and one array, and
 * Restart begins a new pass. Around that path the tests pin how a line splits, how the header is
 * matched against the model, which errors bad input raises and how a list is written back.
 */
#include "files/fileio.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace orvane {
namespace {

// The lookup reads data from index 2 on, so two lines have to stand before the rows; their text
// plays no part in the lookup tests.
const TDriverList Headers = {"Time, A, B", "days, u, v"};

// A driver list with two header lines and the given data rows.
TDriverList WithRows(const std::vector<std::string>& rows) {
    // The headers are copied first, so rows[k] ends up at index 2 + k. The out-of-bounds messages
    // and the CurrDLine values expected further down count in these list indexes.
    TDriverList list = Headers;
    list.insert(list.end(), rows.begin(), rows.end());
    return list;
}

// The message of the exception of type E that `action` raises ("" when it raises none).
template <typename E> std::string MessageOf(const std::function<void()>& action) {
    // Only E and types derived from it are caught. Another exception passes through and fails the
    // calling test, so the check covers the type as well as the text.
    try {
        action();
    } catch (const E& error) {
        // The text is copied as a C string, so a message that holds a NUL byte is cut there.
        return error.what();
    }
    return {};
}

// Stricter than ==: 0.0 and -0.0 differ here, while two NaNs with the same bytes are equal. It
// shows that the two array forms agree to the last bit.
bool SameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// ---------------------------------------------------------------------------------------
// Lookup sequences: one lookup, one array passed from call to call, as a run does.
// ---------------------------------------------------------------------------------------

struct TStep {
    // The times of a case must not fall from one step to the next, because a lookup does not step
    // back to an earlier row.
    double Time;
    // The vector counts from 0 and the drivers from 1, so driver i is compared with element i - 1.
    std::vector<double> Values; // drivers 1..n
};

struct TLookupCase {
    // Becomes part of the test's name through the lambda at the end of the instantiation, so it
    // may hold only letters, digits and underscores.
    const char* Name;
    std::vector<std::string> Rows;
    std::int32_t NumDrive;
    std::vector<TStep> Steps;
};

// GoogleTest finds this function by the type of its argument and prints the case by its name
// instead of dumping the bytes of the struct.
void PrintTo(const TLookupCase& c, std::ostream* os) {
    *os << c.Name;
}

class LookupSequence : public ::testing::TestWithParam<TLookupCase> {};

// Two lookups on the same list run side by side, one filling a plain value array and the other a
// driver table. Each keeps its own position, so neither call moves the other on. The expected
// numbers are checked against the value array, and the table is then held to that array bit for
// bit.
TEST_P(LookupSequence, GivesTheDriversOfEachTime) {
    const TLookupCase& c = GetParam();
    const TDriverList list = WithRows(c.Rows);
    TDriverLookup valueLookup(list, c.NumDrive);
    TDriverLookup tableLookup(list, c.NumDrive);
    DriveValueArray values;
    DriveArray table;
    for (std::int32_t i = 1; i <= MaxDrive; ++i) {
        table[i].Name = std::string("driver ").append(std::to_string(i));
        table[i].Symbol = std::string("d").append(std::to_string(i));
        // -5.0 is a marker that none of the cases expects as a value, so a driver that should have
        // been written but was not shows up, and so does a write beyond NumDrive.
        table[i].Value = -5.0;
        values[i] = -5.0;
    }
    // A full copy taken before the first lookup, against which the names and symbols are compared
    // after the last step.
    const DriveArray before = table;
    for (const TStep& step : c.Steps) {
        SCOPED_TRACE("time " + std::to_string(step.Time));
        valueLookup.GetCurrentDrivers(step.Time, values);
        tableLookup.GetCurrentDrivers(step.Time, table);
        for (std::int32_t i = 1; i <= c.NumDrive; ++i) {
            EXPECT_EQ(values[i], step.Values[static_cast<std::size_t>(i - 1)]) << "driver " << i;
            EXPECT_TRUE(SameBits(table[i].Value, values[i])) << "driver " << i;
        }
    }
    // Only the drivers in use are written, and only their values.
    for (std::int32_t i = 1; i <= MaxDrive; ++i) {
        EXPECT_EQ(table[i].Name, before[i].Name);
        EXPECT_EQ(table[i].Symbol, before[i].Symbol);
        if (i > c.NumDrive) {
            EXPECT_EQ(values[i], -5.0);
            EXPECT_EQ(table[i].Value, -5.0);
        }
    }
}

// The rows are given as file text, so each case runs through splitting, number conversion and
// lookup. In NegativeTimeMarksOnlyItsInterval, time 5 is half way from 0 to 10 and gives 50; time
// 15 holds 100, since the next row's time, 20, is positive; time 25 is half way from 40 at 20 to
// 80 at 30 and gives 60. In QuotesAndBlanks the field "2"0 joins up to the time 20.
INSTANTIATE_TEST_SUITE_P(
    DriverLookup, LookupSequence,
    ::testing::Values(
        // A step function: a row's values hold until the next row's time.
        TLookupCase{"Stepped",
                    {"0, 1", "10, 2", "20, 3"},
                    1,
                    {{0, {1}},
                     {5, {1}},
                     {9.99, {1}},
                     {10, {2}},
                     {19.5, {2}},
                     {20, {3}},
                     {20.01, {3}},
                     {1000, {3}}}},
        TLookupCase{"InterpolatedTowardsTheLastRow",
                    {"0, 0", "-10, 100"},
                    1,
                    {{0, {0}}, {2.5, {25}}, {5, {50}}, {10, {100}}, {11, {100}}, {500, {100}}}},
        // A negative time marks only the interval that ends at its row.
        TLookupCase{"NegativeTimeMarksOnlyItsInterval",
                    {"0, 0", "-10, 100", "20, 40", "-30, 80", "-40, 0"},
                    1,
                    {{5, {50}},
                     {10, {100}},
                     {15, {100}},
                     {20, {40}},
                     {25, {60}},
                     {30, {80}},
                     {35, {40}},
                     {40, {0}},
                     {50, {0}}}},
        TLookupCase{"FirstRowLaterThanTheTime",
                    {"5, 7", "10, 9"},
                    1,
                    {{0, {7}}, {4.99, {7}}, {5, {7}}, {10, {9}}}},
        TLookupCase{"FirstRowLaterThenInterpolated",
                    {"5, 10", "-15, 30"},
                    1,
                    {{0, {10}}, {5, {10}}, {10, {20}}, {15, {30}}, {16, {30}}}},
        TLookupCase{"SameTimeTwice",
                    {"0, 0", "-10, 100", "20, 5"},
                    1,
                    {{2.5, {25}}, {2.5, {25}}, {10, {100}}, {10, {100}}, {20, {5}}, {20, {5}}}},
        TLookupCase{"RowsWithEqualTimesGiveTheLastOfThem",
                    {"0, 1", "10, 2", "10, 3", "20, 4"},
                    1,
                    {{9, {1}}, {10, {3}}, {15, {3}}, {20, {4}}}},
        TLookupCase{"SingleRow", {"3, 4"}, 1, {{0, {4}}, {3, {4}}, {100, {4}}}},
        TLookupCase{"ExtraFieldsIgnored",
                    {"0, 1, 2, extra, \"x,y\"", "-10, 3, 6, more, \"unclosed"},
                    2,
                    {{5, {2, 4}}, {10, {3, 6}}}},
        // Quoted fields, leading blanks before a time, blanks around values, text after a
        // closing quote.
        TLookupCase{"QuotesAndBlanks",
                    {"  0,  1.5 ", "\"10\",\"2e0\"", "\"2\"0,\"3\"\t", "+30,-4"},
                    1,
                    {{0, {1.5}}, {10, {2}}, {20, {3}}, {30, {-4}}}},
        TLookupCase{"SeveralDriversInterpolatedTogether",
                    {"0, 0, 10, -8", "-4, 4, 6, 8"},
                    3,
                    {{1, {1, 9, -4}}, {3, {3, 7, 4}}}}),
    [](const ::testing::TestParamInfo<TLookupCase>& info) { return std::string(info.param.Name); });

// ---------------------------------------------------------------------------------------
// Moving only forward
// ---------------------------------------------------------------------------------------

TEST(DriverLookup, SteppedIntervalWritesOnlyTheArrayOfTheCallThatReachedTheRow) {
    const TDriverList list = WithRows({"0, 1", "10, 2", "20, 3"});
    TDriverLookup lookup(list, 1);
    DriveValueArray drivers;
    // Time 15 passes the row of time 10, so this call moves the lookup there and writes that row's
    // value, 2.
    lookup.GetCurrentDrivers(15, drivers);
    EXPECT_EQ(drivers[1], 2.0);

    // An earlier time does not step back; a later time in the same interval does not
    // write a fresh array either.
    for (const double time : {5.0, 0.0, 10.0, 16.0}) {
        DriveValueArray fresh;
        // The marker survives when the call writes nothing. This is why a run has to pass the same
        // array each time: inside a stepped interval the values stay in the array of the call that
        // reached the row.
        fresh[1] = -1.0;
        lookup.GetCurrentDrivers(time, fresh);
        EXPECT_EQ(fresh[1], -1.0) << "time " << time;
    }
    DriveValueArray fresh;
    lookup.GetCurrentDrivers(20, fresh);
    EXPECT_EQ(fresh[1], 3.0);
}

// In an interpolated interval the values are worked out at every call, also for times before the
// interval. From the row 10, 100 towards 20, 200 the line rises by 10 a day, so time 5 gives 100 -
// 5 * 10 = 50. The step between the first two rows would have given 0 there, which shows that the
// lookup did not go back.
TEST(DriverLookup, InterpolatedIntervalExtendsTheLineBackwards) {
    const TDriverList list = WithRows({"0, 0", "10, 100", "-20, 200"});
    TDriverLookup lookup(list, 1);
    DriveValueArray drivers;
    lookup.GetCurrentDrivers(15, drivers);
    EXPECT_EQ(drivers[1], 150.0);
    lookup.GetCurrentDrivers(5, drivers);
    EXPECT_EQ(drivers[1], 50.0);
    lookup.GetCurrentDrivers(0, drivers);
    EXPECT_EQ(drivers[1], 0.0);
    // The two times still frame the interval from 10 to 20 after the earlier times were asked for.
    // Next_Time keeps the minus sign of its row, and that sign is what marks the interval as
    // interpolated.
    EXPECT_EQ(lookup.Last_Time, 10.0);
    EXPECT_EQ(lookup.Next_Time, -20.0);
}

TEST(DriverLookup, RestartBeginsAgainAtTheFirstRow) {
    const TDriverList list = WithRows({"0, 1", "-10, 11", "20, 3"});
    // Pairs of time and expected value covering both kinds of interval: 5 lies half way from 1 to
    // 11 and gives 6, and 25 holds the 3 of the last row.
    const std::vector<std::pair<double, double>> pass = {{0, 1}, {5, 6}, {10, 11}, {25, 3}};
    TDriverLookup lookup(list, 1);
    DriveValueArray drivers;
    // Restart(), zeroing the two times by hand, and a new lookup all start the same pass.
    const std::vector<std::function<void()>> restarts = {
        [&] { lookup.Restart(); },
        [&] {
            // Both times at 0 stand for a lookup that has not started, so the next call reads from
            // the first row again. Setting only these two fields is enough; the position in the
            // list need not be reset by hand.
            lookup.Last_Time = 0;
            lookup.Next_Time = 0;
        },
    };
    for (const auto& [time, value] : pass) {
        lookup.GetCurrentDrivers(time, drivers);
        EXPECT_EQ(drivers[1], value) << "first pass, time " << time;
    }
    // The first pass ended beyond the last row, so a restart that left any of the position in
    // place would give 3 at time 0 instead of 1.
    for (std::size_t k = 0; k < restarts.size(); ++k) {
        restarts[k]();
        for (const auto& [time, value] : pass) {
            lookup.GetCurrentDrivers(time, drivers);
            EXPECT_EQ(drivers[1], value) << "restart " << k << ", time " << time;
        }
    }
}

// The calls are interleaved on one shared list. Time 15 lies half way between 2 at 10 and 4 at 20
// and gives 3, while the other lookup still stands on the first row; a position kept in the list
// or in a global would mix the two up.
TEST(DriverLookup, TwoLookupsKeepTheirOwnPositions) {
    const TDriverList list = WithRows({"0, 1", "10, 2", "-20, 4"});
    TDriverLookup ahead(list, 1);
    TDriverLookup behind(list, 1);
    DriveValueArray a;
    DriveValueArray b;
    ahead.GetCurrentDrivers(15, a);
    behind.GetCurrentDrivers(0, b);
    EXPECT_EQ(a[1], 3.0);
    EXPECT_EQ(b[1], 1.0);
    behind.GetCurrentDrivers(10, b);
    ahead.GetCurrentDrivers(20, a);
    EXPECT_EQ(b[1], 2.0);
    EXPECT_EQ(a[1], 4.0);
    // CurrDLine is the list index of the row that ends the current interval. Having reached the
    // row of time 10 at index 3, this lookup points at index 4; the other has reached the last row
    // and stands at 5, the size of the list.
    EXPECT_EQ(behind.CurrDLine, 4);
    EXPECT_EQ(ahead.CurrDLine, 5);
}

// The lookup works on the caller's list and not on a copy, so new contents assigned to the same
// list are seen. The list must therefore outlive the lookup, and Restart has to follow the change,
// because the position belongs to the old rows.
TEST(DriverLookup, FollowsANewlyLoadedListAfterRestart) {
    TDriverList list = WithRows({"0, 1"});
    TDriverLookup lookup(list, 1);
    DriveValueArray drivers;
    lookup.GetCurrentDrivers(0, drivers);
    EXPECT_EQ(drivers[1], 1.0);
    list = WithRows({"0, 7", "5, 8"});
    lookup.Restart();
    lookup.GetCurrentDrivers(5, drivers);
    EXPECT_EQ(drivers[1], 8.0);
}

// ---------------------------------------------------------------------------------------
// Failures
// ---------------------------------------------------------------------------------------

TEST(DriverLookup, MissingRowsAndFieldsRaiseTheListIndexError) {
    struct TCase {
        const char* What;
        TDriverList List;
        std::int32_t NumDrive;
        const char* Message;
    };
    const std::vector<TCase> cases = {
        {"headers only", Headers, 1, "List index out of bounds (2)"},
        {"one line", {"Time, A"}, 1, "List index out of bounds (2)"},
        {"empty list", {}, 1, "List index out of bounds (2)"},
        {"short first row", WithRows({"0, 1"}), 2, "List index out of bounds (2)"},
        {"time only", WithRows({"0"}), 1, "List index out of bounds (1)"},
        {"empty row", WithRows({""}), 1, "List index out of bounds (0)"},
        // The second row is read when the first is reached.
        {"short second row", WithRows({"0, 1, 2", "10, 3"}), 2, "List index out of bounds (2)"},
    };
    for (const TCase& c : cases) {
        // The lookup is built without complaint for each of these lists; the error comes from the
        // first call that reads a row.
        TDriverLookup lookup(c.List, c.NumDrive);
        DriveValueArray drivers;
        EXPECT_EQ(MessageOf<EListError>([&] { lookup.GetCurrentDrivers(0, drivers); }), c.Message)
            << c.What;
    }
}

// The time goes through an integer conversion that skips blanks before the number but takes none
// after it, and refuses a decimal point even in 7.0. Quotes are gone by then, since the splitting
// removes them.
TEST(DriverLookup, TimeFieldMustBeAWholeNumberWithoutTrailingBlanks) {
    struct TCase {
        const char* Text;
        const char* Message; // "" when the time is accepted as 7
    };
    const std::vector<TCase> cases = {
        {"7.0", "\"7.0\" is an invalid integer"},
        {"7 ", "\"7 \" is an invalid integer"},
        {"1.5", "\"1.5\" is an invalid integer"},
        {"seven", "\"seven\" is an invalid integer"},
        {"", "\"\" is an invalid integer"},
        {"  7", ""},
        {"\t7", ""},
        {"+7", ""},
        {"\"7\"", ""},
    };
    for (const TCase& c : cases) {
        const TDriverList list = WithRows({std::string(c.Text) + ", 1.25"});
        TDriverLookup lookup(list, 1);
        DriveValueArray drivers;
        const std::string message =
            MessageOf<EConvertError>([&] { lookup.GetCurrentDrivers(7, drivers); });
        EXPECT_EQ(message, c.Message) << "time field \"" << c.Text << "\"";
        if (message.empty()) {
            // An accepted time has to arrive as the number 7 and not merely pass without error,
            // and the value beside it has to be read as well.
            EXPECT_EQ(lookup.Last_Time, 7.0) << c.Text;
            EXPECT_EQ(drivers[1], 1.25) << c.Text;
        }
    }
}

// Values are less strict than times: blanks on both sides are dropped before the conversion. The
// message still quotes the field with its blanks, as in " abc".
TEST(DriverLookup, ValueFieldsMustBeNumbers) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"0, abc", "\" abc\" is an invalid float"}, // the field as it stands
        {"0,,1", "\"\" is an invalid float"},
        {"0, 1,5", ""}, // the comma separates: the value is 1 and "5" is an extra field
        {"0, \t 1 \t", ""},
    };
    for (const auto& [row, message] : cases) {
        const TDriverList list = WithRows({row});
        TDriverLookup lookup(list, 1);
        DriveValueArray drivers;
        EXPECT_EQ(MessageOf<EConvertError>([&] { lookup.GetCurrentDrivers(0, drivers); }), message)
            << row;
    }
}

// The range is checked in the constructor, before a row is read. That is why MaxDrive itself
// passes here, although the only row holds a single value and a lookup for so many drivers would
// fail.
TEST(DriverLookup, RejectsMoreDriversThanATableHolds) {
    const TDriverList list = WithRows({"0, 1"});
    EXPECT_THROW({ TDriverLookup lookup(list, MaxDrive + 1); }, ERangeError);
    EXPECT_THROW({ TDriverLookup lookup(list, -1); }, ERangeError);
    EXPECT_NO_THROW({ TDriverLookup lookup(list, MaxDrive); });
}

// ---------------------------------------------------------------------------------------
// Splitting a line
// ---------------------------------------------------------------------------------------

TEST(SplitDriverLine, CommaIsTheOnlySeparatorAndQuotesGroup) {
    using Fields = std::vector<std::string>;
    // Blanks are kept, and only a quote in the first position of a field opens a quoted part. So
    // the line that begins with a blank before its quote is split at the comma inside the quotes.
    // After a closing quote the rest is taken as it stands, later quotes included. An empty line
    // gives no field at all, whereas a pair of quotes gives one empty field. The last case passes
    // its length, since the NUL would end the text otherwise.
    const std::vector<std::pair<std::string, Fields>> cases = {
        {"", {}},
        {"a", {"a"}},
        {"a,b,c", {"a", "b", "c"}},
        {"a,,b", {"a", "", "b"}},
        {"a,", {"a", ""}},
        {",", {"", ""}},
        {" a , b\t", {" a ", " b\t"}},
        {"a b;c", {"a b;c"}},
        {"\"a,b\",c", {"a,b", "c"}},
        {"\"a\"\"b\",c", {"a\"b", "c"}},
        {"\"\"", {""}},
        {"\"\",", {"", ""}},
        {"a,\"\"", {"a", ""}},
        {"\"\"\"\"", {"\""}},
        // No closing quote: the field runs to the end of the line.
        {"\"abc", {"abc"}},
        {"x,\"a,b", {"x", "a,b"}},
        {"\"a\"\"", {"a\""}},
        // Text after the closing quote belongs to the field.
        {"\"ab\"cd,e", {"abcd", "e"}},
        {"\"a\" \"b\",c", {"a \"b\"", "c"}},
        // A quote that does not begin the field is an ordinary character.
        {"x\"y\",z", {"x\"y\"", "z"}},
        {" \"a,b\"", {" \"a", "b\""}},
        {std::string("a\0b,c", 5), {std::string("a\0b", 3), "c"}},
    };
    for (const auto& [line, fields] : cases) EXPECT_EQ(SplitDriverLine(line), fields) << line;
}

// ---------------------------------------------------------------------------------------
// The names header against the model's drivers
// ---------------------------------------------------------------------------------------

TEST(CheckDriverHeader, NamesTheModelsDriversInOrderIgnoringCaseAndBlanks) {
    const auto s = std::make_unique<TModelState>();
    const std::string names =
        "Temperature, Julian day, DON driver, DIN driver, plantDOC driver, PO4driver";
    // A wrong name and a missing field raise different exception types, EFileError and EListError,
    // so the two outcomes are told apart.
    enum TOutcome { Passes, Mismatch, TooFewFields };
    // Fields are compared from 1 upwards and the first difference ends the check. With "Time; "
    // the first name becomes part of field 0, so Julian day is compared with Temperature and the
    // outcome is a mismatch, although the line is also one field short. Blanks around a name and
    // letter case are ignored, but two blanks inside "Julian  day" are a difference.
    const std::vector<std::pair<std::string, TOutcome>> cases = {
        {"Time, " + names, Passes},
        {"TIME, TEMPERATURE, JULIAN DAY, DON DRIVER, DIN DRIVER, PLANTDOC DRIVER, PO4DRIVER",
         Passes},
        {"Time,Temperature,   Julian day  ,DON driver,DIN driver,plantDOC driver,\tPO4driver ",
         Passes},
        // Field 0 is not looked at, and fields after the drivers are ignored.
        {"Anything, " + names + ", notes, more", Passes},
        {"Time, Temperature, Julian day,\"DON driver\", DIN driver, plantDOC driver, PO4driver",
         Passes},
        {"Time, Temperature, Julain day, DON driver, DIN driver, plantDOC driver, PO4driver",
         Mismatch},
        {"Time, Julian day, Temperature, DON driver, DIN driver, plantDOC driver, PO4driver",
         Mismatch},
        {"Time, Temperature, Julian  day, DON driver, DIN driver, plantDOC driver, PO4driver",
         Mismatch},
        {"Time; " + names, Mismatch},
        {"Time, Temperature, Julian day, DON driver, DIN driver, plantDOC driver", TooFewFields},
        {"", TooFewFields},
        {"   ", TooFewFields},
    };
    for (const auto& [line, outcome] : cases) {
        SCOPED_TRACE(line);
        const auto check = [&] { CheckDriverHeader(line, s->ModelDef, s->Drive); };
        switch (outcome) {
        case Passes:
            EXPECT_NO_THROW(check());
            break;
        case Mismatch:
            EXPECT_EQ(MessageOf<EFileError>(check),
                      "Drivers in the driver file do not match model drivers.");
            break;
        case TooFewFields:
            EXPECT_THROW(check(), EListError);
            break;
        }
    }
    // The template of a new driver file passes its own check.
    EXPECT_NO_THROW(
        CheckDriverHeader(DriverFileTemplate(s->ModelDef, s->Drive)[0], s->ModelDef, s->Drive));
}

// ---------------------------------------------------------------------------------------
// The file
// ---------------------------------------------------------------------------------------

class DriverFile : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so each one starts with a folder of its own.
    // This member must stay above File, whose initial value is built from it.
    test::TTempDir Dir;
    std::string File = Dir.File("drivers.drr");
};

TEST_F(DriverFile, LoadDropsBlankLinesAndAcceptsEveryLineBreak) {
    // A line break is CR LF, LF or CR alone, and a line goes when it holds nothing above the blank
    // character. The line of control characters stays because of its last byte, 7F. In " 20, 3 "
    // the blanks at both ends stay too: loading drops whole lines and trims none.
    test::WriteBytes(File, std::string("\xEF\xBB\xBFTime, A\r\ndays, u\n\n  \t \r\n0, 1\r"
                                       "10, 2\r\n\x01\x02\x7f\r\n \n 20, 3 \r\r\n"
                                       "\"\",x\n30, 4\r\n\r\n \r\n\n"));
    // The old entry must be gone afterwards, as a successful load replaces the list and does not
    // append to it.
    TDriverList list = {"old"};
    ASSERT_TRUE(OpenDriverFile(File, list));
    const TDriverList expected = {"Time, A",      "days, u", "0, 1",   "10, 2",
                                  "\x01\x02\x7f", " 20, 3 ", "\"\",x", "30, 4"};
    EXPECT_EQ(list, expected);
}

// Messages name a kept line by its place in the file: the line numbers follow the lines the
// load keeps, past a byte-order mark alone on the first line and past long lines of blanks.
TEST_F(DriverFile, LineNumbersAreThoseOfTheKeptLines) {
    // The file has six lines. The first holds only the byte-order mark, the third is empty and the
    // fifth is 5000 blanks, so the kept ones are 2, 4 and 6.
    test::WriteBytes(File, "\xEF\xBB\xBF\r\nTime, A\r\n\r\n" + std::string(5000, ' ') +
                               "days, u\r\n" + std::string(5000, ' ') + "\r\n0, 1\r\n");
    TDriverList list;
    ASSERT_TRUE(OpenDriverFile(File, list));
    EXPECT_EQ(list.size(), 3U);
    EXPECT_EQ(DriverFileLineNumbers(File), (std::vector<std::int64_t>{2, 4, 6}));
}

// An empty file and one of bare line breaks both count as loaded: the result is true and the old
// lines are cleared, unlike a missing file, which leaves them.
TEST_F(DriverFile, LoadKeepsTheLastLineWithoutLineBreakAndEmptyFileGivesNoLines) {
    const std::vector<std::pair<std::string, TDriverList>> cases = {
        {"a\r\nb", {"a", "b"}},
        {"a\rb\r", {"a", "b"}},
        {"", {}},
        {"\r\n\n\r", {}},
    };
    for (const auto& [bytes, lines] : cases) {
        test::WriteBytes(File, bytes);
        TDriverList list = {"old"};
        ASSERT_TRUE(OpenDriverFile(File, list));
        EXPECT_EQ(list, lines);
    }
}

// A missing file, a missing folder and an empty name are reported by false and not by an
// exception. A caller can so tell a file that is not there from one that cannot be read.
TEST_F(DriverFile, MissingFileReturnsFalseAndKeepsThePreviousLines) {
    const TDriverList previous = WithRows({"0, 1"});
    for (const std::string& name :
         {Dir.File("none.drr"), Dir.File("no-folder/none.drr"), std::string()}) {
        TDriverList list = previous;
        EXPECT_FALSE(OpenDriverFile(name, list)) << name;
        EXPECT_EQ(list, previous) << name;
    }
}

// A folder exists under the name but cannot be read as a file, so this is an error and not the
// false of a missing file. The list changes only when a load succeeds.
TEST_F(DriverFile, UnreadableFileRaisesTheReadErrorAndKeepsThePreviousLines) {
    const TDriverList previous = WithRows({"0, 1"});
    TDriverList list = previous;
    EXPECT_EQ(MessageOf<EInOutError>([&] { OpenDriverFile(Dir.Path().string(), list); }),
              "Unable to read driver file.");
    EXPECT_EQ(list, previous);
}

TEST_F(DriverFile, AFileThatOpensButFailsToReadRaisesTheReadError) {
    // Reading this process's memory file from its start fails with an input/output error.
    const std::string unreadable = "/proc/self/mem";
    // The path belongs to Linux; elsewhere the test is skipped and not failed.
    if (!std::filesystem::exists(unreadable)) GTEST_SKIP() << "no " << unreadable;
    TDriverList list = {"old"};
    EXPECT_EQ(MessageOf<EInOutError>([&] { OpenDriverFile(unreadable, list); }),
              "Unable to read driver file.");
    EXPECT_EQ(list, TDriverList{"old"});
}

TEST_F(DriverFile, GarbageLoadsAsOddLinesAndFailsOnlyWithTheProgramsErrors) {
    // The fixed seed gives the same bytes at each run with the same standard library, so a failure
    // can be repeated.
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int trial = 0; trial < 20; ++trial) {
        std::string bytes(static_cast<std::size_t>(1000 * (trial + 1)), '\0');
        for (char& c : bytes) c = static_cast<char>(byte(rng));
        // Every other trial gets two headers and a full row for six drivers, so that the lookup
        // gets past the first row before it meets the noise.
        if (trial % 2 == 1) bytes.insert(0, "Time, A\r\ndays, u\r\n0, 1, 2, 3, 4, 5, 6\r\n");
        test::WriteBytes(File, bytes);
        TDriverList list;
        ASSERT_TRUE(OpenDriverFile(File, list));
        for (const std::string& line : list) {
            EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos);
            // The cast matters where char is signed: a byte such as E9 would be negative there and
            // would count as a blank.
            EXPECT_TRUE(std::any_of(line.begin(), line.end(),
                                    [](char c) { return static_cast<unsigned char>(c) > ' '; }));
        }
        TDriverLookup lookup(list, 6);
        DriveValueArray drivers;
        // A conversion error and a missing line or field are the accepted ends of a lookup on
        // noise, and so is no error at all. Any other exception leaves the try block and fails the
        // test.
        try {
            for (double t = 0; t < 50; t += 0.5) lookup.GetCurrentDrivers(t, drivers);
        } catch (const EConvertError&) {
        } catch (const EListError&) {
        }
    }
}

TEST_F(DriverFile, LongLinesLoadWhole) {
    // The line is 3,000,004 characters long and ends without a line break, so it has to come
    // through whole both in length and at the end of the file.
    const std::string line = "0" + std::string(3'000'000, ' ') + ", 1";
    test::WriteBytes(File, "Time, A\r\ndays, u\r\n" + line);
    TDriverList list;
    ASSERT_TRUE(OpenDriverFile(File, list));
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[2], line);
}

TEST_F(DriverFile, NulBytesAreBlanksAtTheEndsOfALineAndNoNumberInside) {
    using namespace std::string_literals;
    // The s suffix takes the length from the literal; a plain C string would end at the first NUL.
    // The line of two NULs is dropped as blank, while NULs in kept lines stay.
    test::WriteBytes(File, "Time, A\r\ndays, u\r\n\0\0\r\n0, 1\0\r\n10, 2\0x\r\n\0 20, 3\r\n"s);
    TDriverList list;
    ASSERT_TRUE(OpenDriverFile(File, list));
    EXPECT_EQ(list, (TDriverList{"Time, A", "days, u", "0, 1\0"s, "10, 2\0x"s, "\0 20, 3"s}));
    // A trailing NUL is ignored like a blank; inside a number it is not a digit. (The
    // messages hold the NUL too, so what() ends there.)
    TDriverLookup lookup(list, 1);
    DriveValueArray drivers;
    // Reaching the first row stores its value and then reads the next row, where the 2, NUL, x
    // field fails. The exception therefore comes after driver 1 has been set to 1.
    EXPECT_THROW(lookup.GetCurrentDrivers(0, drivers), EConvertError);
    EXPECT_EQ(drivers[1], 1.0);
    // Taking out the failing row brings up the one that begins with a NUL. The time conversion
    // does not skip it as it would a blank, so the lookup fails again, and Next_Time stays 0
    // because the row's time never became a number.
    list.erase(list.begin() + 3);
    lookup.Restart();
    EXPECT_THROW(lookup.GetCurrentDrivers(0, drivers), EConvertError);
    EXPECT_EQ(lookup.Next_Time, 0.0);
}

TEST_F(DriverFile, LineLongerThanTheLimitMakesTheFileUnreadable) {
    const TDriverList previous = WithRows({"0, 1"});
    // The text "0, 1" takes four characters, so the blanks bring the line to exactly the limit.
    // One more character of any kind, even a blank, makes the load fail.
    const std::string longest = "0, 1" + std::string(MaxDriverLineLength - 4, ' ');
    struct Case {
        std::string What;
        std::string Bytes;
        bool Loads;
    };
    // The limit holds for each line as it is read, before blank lines are dropped, so an overlong
    // line of blanks fails as well. Line breaks do not count towards the length.
    const std::vector<Case> cases = {
        {"a row of the longest length", "Time, A\r\ndays, u\r\n" + longest + "\r\n", true},
        {"a row one character longer", "Time, A\r\ndays, u\r\n" + longest + " \r\n", false},
        {"the last line without line break", "Time, A\r\n" + longest + "1", false},
        {"a blank line one character longer",
         "Time, A\r\n" + std::string(MaxDriverLineLength + 1, ' ') + "\r\ndays, u", false},
    };
    for (const Case& c : cases) {
        test::WriteBytes(File, c.Bytes);
        TDriverList list = previous;
        if (c.Loads) {
            ASSERT_TRUE(OpenDriverFile(File, list)) << c.What;
            EXPECT_EQ(list.back(), longest) << c.What;
        } else {
            EXPECT_EQ(MessageOf<EInOutError>([&] { OpenDriverFile(File, list); }),
                      "Unable to read driver file.")
                << c.What;
            EXPECT_EQ(list, previous) << c.What;
        }
    }
}

TEST_F(DriverFile, WriteEndsEveryLineWithCrLfAndReadsBack) {
    const std::vector<TDriverList> cases = {
        WithRows({"0, 1", " 10, \"2\" "}),
        {},
        {"only"},
    };
    // All rounds write to the same file, so the empty list has to replace the four lines written
    // before it and not leave them standing. Reading back gives the same list only because none of
    // the lines is blank; a blank one would be dropped by the load.
    for (const TDriverList& lines : cases) {
        ASSERT_TRUE(WriteDriverFile(File, lines));
        std::string expected;
        for (const std::string& line : lines) expected += line + "\r\n";
        EXPECT_EQ(test::ReadBytes(File), expected);
        TDriverList back = {"old"};
        ASSERT_TRUE(OpenDriverFile(File, back));
        EXPECT_EQ(back, lines);
    }
}

// Neither failed write may leave anything in the folder, neither a partial file nor the missing
// folder of the first attempt.
TEST_F(DriverFile, WriteFailureNamesTheFileAndLeavesNothingBehind) {
    const std::string target = Dir.File("no-folder/drivers.drr");
    const std::string message =
        MessageOf<EInOutError>([&] { WriteDriverFile(target, WithRows({"0, 1"})); });
    EXPECT_NE(message.find(target), std::string::npos) << message;

    // A folder in the file's place stays as it was.
    const std::string folder = Dir.File("folder.drr");
    std::filesystem::create_directory(folder);
    EXPECT_THROW(WriteDriverFile(folder, WithRows({"0, 1"})), EInOutError);
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    // The one entry left is the folder made by the test itself.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Dir.Path()),
                            std::filesystem::directory_iterator()),
              1);
}

// ---------------------------------------------------------------------------------------
// The model's driver file
// ---------------------------------------------------------------------------------------

class SeattleDrivers : public ::testing::Test {
protected:
    void SetUp() override {
        // The macro is a string literal that joins with the file's name at compile time. A failure
        // here in SetUp keeps the test body from running on an empty list.
        ASSERT_TRUE(OpenDriverFile(ORVANE_TEST_DATA "/seattle_2012_2015.drr", List));
    }

    std::unique_ptr<TModelState> S = std::make_unique<TModelState>();
    TDriverList List;
};

TEST_F(SeattleDrivers, TemplateMatchesTheFilesHeaders) {
    const TDriverList header = DriverFileTemplate(S->ModelDef, S->Drive);
    ASSERT_EQ(header.size(), 2u);
    EXPECT_EQ(header[0],
              "Time, Temperature, Julian day, DON driver, DIN driver, plantDOC driver, PO4driver");
    EXPECT_EQ(header[1].substr(0, 6), "days, ");
    // The two header lines of the shipped file must equal the template character for character,
    // units included.
    EXPECT_EQ(TDriverList(List.begin(), List.begin() + 2), header);
    // 2012 to 2015 are 366 + 3 * 365 = 1461 days, one row a day after the two headers.
    EXPECT_EQ(List.size(), 2u + 1461u);

    // A file written from the template has no data row.
    test::TTempDir dir;
    const std::string file = dir.File("new.drr");
    ASSERT_TRUE(WriteDriverFile(file, header));
    TDriverList fresh;
    ASSERT_TRUE(OpenDriverFile(file, fresh));
    TDriverLookup lookup(fresh, S->ModelDef.NumDrive);
    // The template loads back without error, but its list ends before index 2, so the first lookup
    // raises the list error.
    EXPECT_THROW(lookup.GetCurrentDrivers(0, S->Drive), EListError);
}

TEST_F(SeattleDrivers, LooksUpTheDaysRows) {
    // The times rise, as one lookup serves them all. Time 0 lies before the first row and takes
    // its values; 2.99 still holds the row of day 2; 731 is 366 + 365, the last day of 2013; and
    // 5000 lies past the end and holds the last row.
    const std::vector<std::pair<double, std::vector<double>>> cases = {
        {0, {8.90, 1, 0, 0, 0, 0}},
        {1, {8.90, 1, 0, 0, 0, 0}},
        {2, {6.70, 2, 0.001635, 0.00545, 0.0218, 0.000109}},
        {2.99, {6.70, 2, 0.001635, 0.00545, 0.0218, 0.000109}},
        {3, {9.45, 3, 0.00012, 0.0004, 0.0016, 8e-06}},
        {366.5, {1.10, 366, 0, 0, 0, 0}},
        {731, {6.65, 365, 7.5e-05, 0.00025, 0.001, 5e-06}},
        {1461, {1.75, 365, 0, 0, 0, 0}},
        {5000, {1.75, 365, 0, 0, 0, 0}},
    };
    TDriverLookup lookup(List, S->ModelDef.NumDrive);
    for (const auto& [time, values] : cases) {
        lookup.GetCurrentDrivers(time, S->Drive);
        for (std::int32_t i = 1; i <= 6; ++i)
            EXPECT_EQ(S->Drive[i].Value, values[static_cast<std::size_t>(i - 1)])
                << "time " << time << ", driver " << i;
    }
}

TEST_F(SeattleDrivers, BothArrayFormsFollowTheCalendarDayByDay) {
    TDriverLookup tableLookup(List, S->ModelDef.NumDrive);
    TDriverLookup valueLookup(List, S->ModelDef.NumDrive);
    // A copy of the whole table, since the lookups write into S->Drive itself.
    const DriveArray catalogue = S->Drive;
    DriveValueArray values;
    int day = 0;
    int year = 2012;
    for (int time = 1; time <= 1461; ++time) {
        ++day;
        // Dividing by four is enough for 2012 to 2015, of which only 2012 is a leap year.
        const int daysInYear = year % 4 == 0 ? 366 : 365;
        if (day > daysInYear) {
            day = 1;
            ++year;
        }
        // The times rise across rounds too: 1.25 is followed by 1.5. Each round begins with half a
        // day before the row, where the previous row still holds, and ends a quarter of a day
        // after it.
        for (const double t : {time - 0.5, double(time), time + 0.25}) {
            tableLookup.GetCurrentDrivers(t, S->Drive);
            valueLookup.GetCurrentDrivers(t, values);
            for (std::int32_t i = 1; i <= 6; ++i)
                ASSERT_TRUE(SameBits(S->Drive[i].Value, values[i])) << "time " << t;
        }
        // Driver 2 is the day of the year. By now the array holds the values of time + 0.25, so it
        // must show the row of this very day; time 367, for example, is day 1 of 2013.
        ASSERT_EQ(values[2], day) << "time " << time;
    }
    for (std::int32_t i = 1; i <= MaxDrive; ++i) {
        EXPECT_EQ(S->Drive[i].Name, catalogue[i].Name);
        EXPECT_EQ(S->Drive[i].Units, catalogue[i].Units);
        EXPECT_EQ(S->Drive[i].Symbol, catalogue[i].Symbol);
    }
}

} // namespace
} // namespace orvane
