/*
 * Checks how observed values get from text or a table into TObservations, matched to the model's
 * output columns. A catalogue built once from the model state resolves the headings by symbol or
 * name; ReadObservationFile, ReadObservationFiles and ObservationsFromTable use it and return one
 * entry per variable, sorted by time and without missing values. Input that breaks a rule raises
 * EObservationError with the line and the reason, and the tests compare those texts in full nearly
 * throughout. The good and bad files are tables of cases run by parameterised tests, each in its
 * own temporary folder.
 */
#include "files/observations.h"
#include "run/outputtable.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace orvane {
namespace {

const TModelState& State() {
    // Built at the first call and kept until the program ends, so that all tests share one model
    // state.
    static const auto state = std::make_unique<TModelState>();
    return *state;
}

const TColumnCatalogue& Catalogue() {
    // The initialiser calls State(), so the state is complete before the catalogue and is
    // destroyed after it. The tests compare pointers to entries, which works because they all get
    // this one object.
    static const TColumnCatalogue catalogue(State());
    return catalogue;
}

std::int32_t ColumnOf(const char* symbol) {
    const TColumnEntry* entry = Catalogue().Find(symbol);
    // -1 cannot be mistaken for a column, not even for column 0, which exists in the output table
    // but belongs to no variable.
    return entry == nullptr ? -1 : entry->Column;
}

constexpr double NA = std::numeric_limits<double>::quiet_NaN();

// ---------------------------------------------------------------------------------------
// The catalogue
// ---------------------------------------------------------------------------------------

TEST(ColumnCatalogue, NamesTheOutputTablesColumnsBySymbolAndByName) {
    const TModelState& s = State();
    // The output table is the reference: row 1 of each column holds its name, and the catalogue
    // has to give the same name for the same column.
    const TOutputTable table(s.ModelDef, s.Drive, s.Stat, s.Proc);
    ASSERT_EQ(Catalogue().ColCount(), table.ColCount());
    for (const TColumnEntry& e : Catalogue().Entries()) {
        EXPECT_EQ(table.Cell(e.Column, 1), e.Name);
        // The address is compared, not the contents, so a symbol or name that also fits another
        // entry would be noticed.
        EXPECT_EQ(Catalogue().Find(e.Symbol), &e) << e.Symbol;
        EXPECT_EQ(Catalogue().Find(e.Name), &e) << e.Name;
        EXPECT_EQ(Catalogue().AtColumn(e.Column), &e);
    }
    // Letter case does not matter; the derivatives and parameters are not output columns.
    EXPECT_EQ(ColumnOf("MC"), 18);
    EXPECT_EQ(ColumnOf("mc"), 18);
    EXPECT_EQ(ColumnOf("MICROBEC"), 18);
    EXPECT_EQ(ColumnOf("t"), 1);
    EXPECT_EQ(ColumnOf("km_nr"), 40);
    EXPECT_EQ(ColumnOf("dMCdt"), -1);
    EXPECT_EQ(ColumnOf("rUDOC"), -1);
    EXPECT_EQ(ColumnOf("Time"), -1);
    // Find takes the text as it stands and does not trim it; dropping blanks around a heading is
    // up to the readers.
    EXPECT_EQ(ColumnOf(" MC"), -1);
    // Column 0 and the column just past the last are the two edges outside the variables, and both
    // give null instead of an entry.
    EXPECT_EQ(Catalogue().AtColumn(0), nullptr);
    EXPECT_EQ(Catalogue().AtColumn(Catalogue().ColCount()), nullptr);
}

TEST(ColumnCatalogue, SuggestsTheNearestNamesOfAnUnknownOne) {
    auto nearest = [](const char* text) {
        std::vector<std::string> described;
        for (const TColumnEntry* e : Catalogue().Nearest(text))
            described.push_back(TColumnCatalogue::Describe(*e));
        return described;
    };
    // "microbC" lacks one letter of microbeC, which comes first; microbeN and microbeP need one
    // more change. Describe puts the symbol in brackets after the name here, whereas leafC below
    // stands alone.
    EXPECT_EQ(nearest("microbC"),
              (std::vector<std::string>{"microbeC (MC)", "microbeN (MN)", "microbeP (MP)"}));
    EXPECT_EQ(nearest("LEAFCC"), (std::vector<std::string>{"leafC", "leafCN", "leafN"}));
    EXPECT_EQ(nearest("Temprature"), (std::vector<std::string>{"Temperature (T)"}));
    // Text far from every name gives an empty list instead of a poor guess, and so does a very
    // long one. The message for an unknown column then ends without its "nearest" part.
    EXPECT_TRUE(nearest("something else entirely").empty());
    EXPECT_TRUE(nearest(std::string(1000, 'M').c_str()).empty());
}

// ---------------------------------------------------------------------------------------
// Files that read
// ---------------------------------------------------------------------------------------

struct TExpectedVariable {
    const char* Symbol;
    const char* Heading;
    // Only the times at which this variable has a value. It can be shorter than the times of the
    // whole file.
    std::vector<double> Times;
    std::vector<double> Values;
    // Runs parallel to Values, with NaN where a value has no standard deviation.
    std::vector<double> Sd; // empty: no sd column
};

struct TGoodCase {
    const char* Name;
    std::string Text;
    // The times of all rows, also of a row in which every value is missing, in rising order.
    std::vector<double> Times;
    std::vector<TExpectedVariable> Variables;
};

void PrintTo(const TGoodCase& c, std::ostream* os) {
    *os << c.Name;
}

// Equal, NaN equal to NaN.
bool SameValues(const std::vector<double>& a, const std::vector<double>& b) {
    // Checked first, because the loop below indexes both vectors by the length of a.
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k)
        if (!(a[k] == b[k] || (std::isnan(a[k]) && std::isnan(b[k])))) return false;
    return true;
}

// A line of separators and blanks alone counts as empty. In the case of missing values, time 2 has
// no value in either column and still stands among the file's times. In the case of standard
// deviations, row 3 gives MC a deviation of 1 but no value, so both are dropped, whereas row 2
// keeps its value 51 with NaN for the empty deviation. An sd column may stand before its variable
// and does not become a variable itself.
const TGoodCase GoodCases[] = {
    {"symbols and names in any case, comments and blank lines",
     "# microbes, sampled monthly\n"
     "\n"
     ",, \t,\n"
     "time,mc,MICROBEN\n"
     "  # a comment between rows\n"
     "31,50.5,6.5\n"
     "\n"
     "59, 52 ,6.25\n",
     {31, 59},
     {{"MC", "mc", {31, 59}, {50.5, 52}, {}}, {"MN", "MICROBEN", {31, 59}, {6.5, 6.25}, {}}}},
    {"byte-order mark, tabs and CR LF",
     "\xEF\xBB\xBF"
     "Day\tmicrobeC\tT\r\n"
     "1\t40\t8.5\r\n"
     "2\t41.5\t-1E-1\r\n",
     {1, 2},
     {{"MC", "microbeC", {1, 2}, {40, 41.5}, {}}, {"T", "T", {1, 2}, {8.5, -0.1}, {}}}},
    {"a byte-order mark before a comment",
     "\xEF\xBB\xBF# first line\r\ntime,DOC\r\n3,1\r\n",
     {3},
     {{"DOC", "DOC", {3}, {1}, {}}}},
    {"missing values: empty fields and NA",
     "time,MC,NH4\n"
     "1,,0.5\n"
     "2,NA,na\n"
     "3,48,\n",
     {1, 2, 3},
     {{"MC", "MC", {3}, {48}, {}}, {"NH4", "NH4", {1}, {0.5}, {}}}},
    {"standard deviations by name or symbol, before or after their variable",
     "time,microbeC sd,MC,NH4,nh4   SD\n"
     "1,2.5,50,0.5,0\n"
     "2,,51,0.6,NA\n"
     "3,1,NA,0.7,0.1\n",
     {1, 2, 3},
     {{"MC", "MC", {1, 2}, {50, 51}, {2.5, NA}},
      {"NH4", "NH4", {1, 2, 3}, {0.5, 0.6, 0.7}, {0, NA, 0.1}}}},
    {"rows in any order come out in time order",
     "time,MC\n"
     "10,3\n"
     "-1,1\n"
     "2.5,2\n",
     {-1, 2.5, 10},
     {{"MC", "MC", {-1, 2.5, 10}, {1, 2, 3}, {}}}},
    {"a last line without a line break, a carriage return alone",
     "time,MC\r5,1\r6,2",
     {5, 6},
     {{"MC", "MC", {5, 6}, {1, 2}, {}}}},
};

class GoodObservationFile : public ::testing::TestWithParam<TGoodCase> {};

TEST_P(GoodObservationFile, ReadsEveryValueInTimeOrder) {
    const TGoodCase& c = GetParam();
    test::TTempDir dir;
    const std::string file = dir.File("obs.csv");
    test::WriteBytes(file, c.Text);
    const TObservations obs = ReadObservationFile(file, Catalogue());
    EXPECT_EQ(obs.FileName, file);
    EXPECT_EQ(obs.Times, c.Times);
    ASSERT_EQ(obs.Variables.size(), c.Variables.size());
    // Adds up the expected values over the variables. Standard deviations do not count: the case
    // with two sd columns has 2 + 3 = 5 values.
    std::size_t count = 0;
    for (std::size_t k = 0; k < c.Variables.size(); ++k) {
        const TExpectedVariable& e = c.Variables[k];
        const TObservedVariable& v = obs.Variables[k];
        SCOPED_TRACE(e.Symbol);
        // The expected column comes from the catalogue by symbol, so the case tables hold no
        // column numbers that would change with the model.
        EXPECT_EQ(v.Variable.Column, ColumnOf(e.Symbol));
        EXPECT_EQ(v.Variable.Symbol, e.Symbol);
        // The heading keeps the spelling of the file, such as MICROBEN, while the symbol above is
        // the catalogue's own MN.
        EXPECT_EQ(v.Heading, e.Heading);
        EXPECT_EQ(v.Times, e.Times);
        EXPECT_EQ(v.Values, e.Values);
        EXPECT_EQ(v.HasSd, !e.Sd.empty());
        // A plain == on the vectors would fail wherever a deviation is missing, since NaN is not
        // equal to itself.
        EXPECT_TRUE(SameValues(v.Sd, e.Sd));
        // Find has to return the element inside obs.Variables and not another object with the same
        // contents.
        EXPECT_EQ(obs.Find(v.Variable.Column), &v);
        count += e.Values.size();
    }
    EXPECT_EQ(obs.ValueCount(), count);
}

// No name generator is given, so the tests are numbered. The case names hold blanks and commas,
// which GoogleTest does not accept in a test's name; PrintTo shows them instead.
INSTANTIATE_TEST_SUITE_P(Cases, GoodObservationFile, ::testing::ValuesIn(GoodCases));

TEST(ObservationFile, QuotedFieldsLoseTheirQuotes) {
    test::TTempDir dir;
    const std::string file = dir.File("obs.csv");
    // Here a blank before the opening quote does not keep the quotes in the field, as the third
    // heading shows, and blanks inside quotes do not spoil a number: " 2.5" is read as 2.5.
    test::WriteBytes(file, "\"time\",\"Julian day\", \"TotalN\" \n"
                           ",,\n"
                           "\"7\",\"180\",\" 2.5\"\n");
    const TObservations obs = ReadObservationFile(file, Catalogue());
    EXPECT_EQ(obs.Times, std::vector<double>{7});
    ASSERT_EQ(obs.Variables.size(), 2u);
    EXPECT_EQ(obs.Variables[0].Variable.Symbol, "Jday");
    EXPECT_EQ(obs.Variables[0].Heading, "Julian day");
    EXPECT_EQ(obs.Variables[1].Variable.Symbol, "TotalN");
    EXPECT_EQ(obs.Variables[1].Values, std::vector<double>{2.5});
    // MC is known to the catalogue but has no column in this file, so the search gives null.
    EXPECT_EQ(obs.Find(ColumnOf("MC")), nullptr);
}

// ---------------------------------------------------------------------------------------
// Files that do not
// ---------------------------------------------------------------------------------------

struct TBadCase {
    const char* Name;
    std::string Text;
    // Counted from 1 over all lines of the file, comments and blank ones included. 0 stands for a
    // fault of the file as a whole, and the message then names no line.
    std::int64_t Line;
    std::string Reason;
};

void PrintTo(const TBadCase& c, std::ostream* os) {
    *os << c.Name;
}

const TBadCase BadCases[] = {
    {"an empty file", "", 0, "the file has no line naming the columns"},
    {"comments only", "# nothing\n\n  # yet\n", 0, "the file has no line naming the columns"},
    {"no data row", "# header only\ntime,MC\n# none\n", 0, "the file has no data row"},
    {"the time column alone", "time\n1\n", 1,
     "the line names no observed variable after the time column"},
    {"an unknown column", "# x\ntime,MC,microbC\n1,2,3\n", 2,
     "column 3, \"microbC\", names no driver, state or process of Fenwort 13.1 (by symbol or "
     "output file name); nearest: microbeC (MC), microbeN (MN), microbeP (MP)"},
    {"an unknown column without near names", "time,soil moisture\n", 1,
     "column 2, \"soil moisture\", names no driver, state or process of Fenwort 13.1 (by "
     "symbol or output file name)"},
    {"an sd column of an unknown name", "time,MC,microbC sd\n", 1,
     "column 3, \"microbC sd\", names no driver, state or process of Fenwort 13.1 (by symbol or "
     "output file name); nearest: microbeC (MC), microbeN (MN), microbeP (MP)"},
    {"a derivative", "time,dMCdt\n", 1,
     "column 2, \"dMCdt\", names no driver, state or process of Fenwort 13.1 (by symbol or "
     "output file name)"},
    {"a column without a name", "time,MC,,NH4\n1,2,3,4\n", 1, "column 3 has no name"},
    {"a variable by symbol and by name", "time,MC,microbeC\n1,2,3\n", 1,
     "columns 2 and 3 both name microbeC (MC)"},
    {"two sd columns of one variable", "time,MC,mc sd,microbeC sd\n", 1,
     "columns 3 and 4 both give standard deviations of microbeC (MC)"},
    {"an sd column without its variable", "time,NH4,MC sd\n1,2,3\n", 1,
     "column 3 gives standard deviations of microbeC (MC), which has no column of its own"},
    {"too few fields", "time,MC,NH4\n1,2,3\n2,4\n", 3,
     "the row has 2 fields; the line naming the columns has 3"},
    {"too many fields", "time,MC\n1,2\n2,3,4\n", 3,
     "the row has 3 fields; the line naming the columns has 2"},
    {"one field", "time,MC\r\n1,2\r\n#\r\n2\r\n", 4,
     "the row has 1 field; the line naming the columns has 2"},
    {"a comma in a tab-separated file", "time\tMC\n1\t2,5\n", 2,
     "column 2 (\"MC\"): \"2,5\" is not a number"},
    {"a time that is not a number", "time,MC\n1,2\nday 2,3\n", 3,
     "the time \"day 2\" is not a number"},
    {"a missing time", "time,MC\n1,2\n,3\n", 3, "the time is missing"},
    {"a time NA", "time,MC\nNA,3\n", 2, "the time is missing"},
    {"a time that is not finite", "time,MC\nInf,3\n", 2, "the time \"Inf\" is not a finite number"},
    {"a value that is not a number", "time,MC\n1,2\n2,abc\n", 3,
     "column 2 (\"MC\"): \"abc\" is not a number"},
    {"a value NaN", "time,NH4,MC\n1,2,NaN\n", 2,
     "column 3 (\"MC\"): \"NaN\" is not a finite number; a missing value is written NA or left "
     "empty"},
    // Beyond the range of a double: not a number to the program's conversions.
    {"a value too large", "time,MC\n1,1e999\n", 2, "column 2 (\"MC\"): \"1e999\" is not a number"},
    {"a negative standard deviation", "time,MC,MC sd\n1,2,0.5\n2,3,-0.5\n", 3,
     "column 3 (\"MC sd\"): \"-0.5\" is negative; a standard deviation is 0 or more"},
    {"a standard deviation that is not finite", "time,MC,MC sd\n1,2,inf\n", 2,
     "column 3 (\"MC sd\"): \"inf\" is not a finite number; a missing value is written NA or "
     "left empty"},
    {"duplicate times", "time,MC\n5,1\n6,2\n7,3\n6.0,4\n5,5\n", 5,
     "the time 6 stands on line 3 too; every row needs a time of its own"},
    {"zero twice", "time,MC\n0,1\n-0,2\n", 3,
     "the time 0 stands on line 2 too; every row needs a time of its own"},
    {"a long line", "time,MC\n1," + std::string(MaxObservationLineLength, '1') + "\n", 2,
     "the line is longer than 1048576 characters"},
};

class BadObservationFile : public ::testing::TestWithParam<TBadCase> {};

TEST_P(BadObservationFile, IsRefusedWithItsLineAndReason) {
    const TBadCase& c = GetParam();
    test::TTempDir dir;
    const std::string file = dir.File("obs.csv");
    test::WriteBytes(file, c.Text);
    try {
        ReadObservationFile(file, Catalogue());
        // Reached only when the read raised nothing. FAIL records the failure and returns from the
        // test; it throws nothing, so the handler below does not see it.
        FAIL() << "read without error";
    } catch (const EObservationError& e) {
        EXPECT_EQ(e.Line, c.Line);
        EXPECT_EQ(e.Reason, c.Reason);
        const std::string where = c.Line > 0 ? ", line " + std::to_string(c.Line) : "";
        EXPECT_EQ(std::string(e.what()),
                  "observation file \"" + file + "\"" + where + ": " + c.Reason);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BadObservationFile, ::testing::ValuesIn(BadCases));

TEST(ObservationFile, AFileThatCannotBeOpenedIsNamed) {
    test::TTempDir dir;
    const std::string missing = dir.File("none.csv");
    try {
        ReadObservationFile(missing, Catalogue());
        FAIL();
    } catch (const EObservationError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "observation file \"" + missing + "\": the file does not exist");
    }
    try {
        // A folder exists, so the message cannot be the one for a missing file. Only the fragment
        // about opening is compared, and the rest of the reason is left free.
        ReadObservationFile(dir.Path().string(), Catalogue());
        FAIL();
    } catch (const EObservationError& e) {
        EXPECT_EQ(e.Line, 0);
        EXPECT_NE(e.Reason.find("Cannot open file"), std::string::npos) << e.Reason;
    }
}

// ---------------------------------------------------------------------------------------
// Files as spreadsheets and loggers write them
// ---------------------------------------------------------------------------------------

TObservations ReadText(const test::TTempDir& dir, const std::string& name, const std::string& text,
                       const TObservationOptions& options = {}) {
    // Writes the text under the given name and reads it back. The name matters to callers, because
    // Formats and Summary show it without its folder.
    const std::string file = dir.File(name);
    test::WriteBytes(file, text);
    return ReadObservationFile(file, Catalogue(), options);
}

TEST(ObservationFile, ReadsDatesSemicolonsDecimalCommasUnitsAndMissingCodes) {
    test::TTempDir dir;
    // The semicolons leave the comma free as a decimal mark, so 55,5 is 55.5. The origin is day 1
    // and not day 0: 2012-02-14 is 31 + 14 = 45, and 12:00 makes it 45.5; 2012-03-15 is 31 + 29 +
    // 15 = 75 in the leap year. The declared code -9999 removes the MC value of the second row,
    // while -999 was not declared and stays a value.
    const TObservations obs = ReadText(dir, "semi.csv",
                                       "# origin: 2012-01-01\n# missing: -9999\n"
                                       "date;MC [gC m-2];DOC (mg m-2)\n"
                                       "2012-01-15;55,5;2,25\n"
                                       "2012-02-14T12:00;-9999;2,5\n"
                                       "2012-03-15;-999;3\n");
    ASSERT_EQ(obs.Variables.size(), 2u);
    const TObservedVariable& mc = obs.Variables[0];
    // 2012-01-15 is day 15 of the origin 2012-01-01; noon is half a day.
    EXPECT_EQ(mc.Times, (std::vector{15.0, 75.0}));
    EXPECT_EQ(mc.Values, (std::vector{55.5, -999.0}));
    EXPECT_EQ(mc.Units, "gC m-2");
    EXPECT_EQ(obs.Variables[1].Times, (std::vector{15.0, 45.5, 75.0}));
    EXPECT_EQ(obs.MissingCodes, std::vector{-9999.0});
    ASSERT_EQ(obs.Formats.size(), 1u);
    EXPECT_EQ(obs.Formats[0], "semi.csv: semicolon-separated with decimal commas, dates from the "
                              "origin 2012-01-01");
    // Units other than the model's, and an undeclared usual code, are said.
    ASSERT_EQ(obs.Warnings.size(), 2u);
    EXPECT_EQ(obs.Warnings[0], "column 3 (\"DOC (mg m-2)\"): the file gives DOC in mg m-2; the "
                               "model's units are gCm-2: the values are compared as they stand");
    EXPECT_NE(obs.Warnings[1].find("column 2 (\"MC [gC m-2]\"): -999 on line 6 looks like a "
                                   "missing-value code"),
              std::string::npos)
        << obs.Warnings[1];
    // The caller's origin takes the place of the file's, and its codes add to the file's.
    TObservationOptions options;
    // With this origin 2012-01-16 is day 2; by the origin in the file it would be day 16. The row
    // of day 1 disappears because its value, -999, is now a missing code.
    options.Origin = ParseIsoDate("2012-01-15");
    options.MissingCodes = {-999.0};
    const TObservations again = ReadText(dir, "semi2.csv",
                                         "# origin: 2012-01-01\ndate;MC\n2012-01-15;-999\n"
                                         "2012-01-16;7\n",
                                         options);
    EXPECT_EQ(again.Variables[0].Times, std::vector{2.0});
}

TEST(ObservationFile, ReadsYearsAndDaysOfTheYearAndMergesFilesByVariable) {
    test::TTempDir dir;
    TObservationOptions options;
    options.Origin = ParseIsoDate("2012-01-01");
    // The day of the year is counted on from the origin's day 1, so 2012 day 45 stays 45 and the
    // year's 366 days are added for 2013.
    const TObservations obs =
        ReadText(dir, "plant.csv", "year,doy,leafC\n2012,45,400\n2013,10,380\n", options);
    // 2012 is a leap year: 2013-01-10 is day 366 + 10.
    EXPECT_EQ(obs.Variables[0].Times, (std::vector{45.0, 376.0}));
    test::WriteBytes(dir.File("soil.csv"), "time\tMC\n30\t50\n");
    // The second file has plain times and tabs. Files of different forms can be merged because all
    // times have become days of the run by then; the variables keep the order of the files and the
    // times are one sorted list.
    const TObservations merged = ReadObservationFiles(
        {dir.File("plant.csv"), dir.File("soil.csv")}, Catalogue(), options);
    ASSERT_EQ(merged.Variables.size(), 2u);
    EXPECT_EQ(merged.Times, (std::vector{30.0, 45.0, 376.0}));
    EXPECT_EQ(merged.Variables[1].File, dir.File("soil.csv"));
    EXPECT_EQ(merged.Summary(), "2 variables, 3 values, times 30 to 376; plant.csv: "
                                "comma-separated, years and days of the year from the origin "
                                "2012-01-01; soil.csv: tab-separated");
    test::WriteBytes(dir.File("again.csv"), "time,leafC\n5,1\n");
    try {
        // A variable may come from one file only. The error names the file that gave it first,
        // which shows that two series of leafC are neither joined nor overwritten.
        ReadObservationFiles({dir.File("plant.csv"), dir.File("again.csv")}, Catalogue(), options);
        FAIL();
    } catch (const EObservationError& e) {
        EXPECT_NE(std::string(e.what()).find("leafC is observed in \"" + dir.File("plant.csv") +
                                             "\" too"),
                  std::string::npos)
            << e.what();
    }
}

TEST(ObservationFile, RefusesDatesWithoutAnOriginAndWhatIsNoDate) {
    // The line is that of the text at fault. Dates without an origin are refused at the line
    // naming the columns, before a row is read, whereas a bad origin is reported at its own
    // comment line. 2013 has 365 days, so neither 29 February nor day 366 exists in it.
    const TBadCase cases[] = {
        {"dates without an origin", "date,MC\n2012-01-15,3\n", 1,
         "the times are dates: give the date of day 1 (a \"# origin: 2012-01-01\" line before "
         "this one, orvane-run --origin 2012-01-01, origin= in Python)"},
        {"a date that does not exist", "# origin: 2012-01-01\ndate,MC\n2013-02-29,3\n", 3,
         "the date \"2013-02-29\" is not a date (YYYY-MM-DD, such as 2012-01-15, with a time of "
         "day hh:mm after it if wished)"},
        {"an origin that is no date", "# origin: 1st of May\ndate,MC\n2013-02-28,3\n", 1,
         "the origin \"1st of May\" is not a date (YYYY-MM-DD, such as 2012-01-01)"},
        {"a directive after the names", "time,MC\n# missing: -9999\n1,2\n", 2,
         "a \"# missing:\" line must stand before the line naming the columns"},
        {"a day of the year past the year's end",
         "# origin: 2013-01-01\nyear,doy,MC\n2013,366,3\n", 3,
         "the day of the year \"366\" is not a day of 2013 (1 to 365)"},
    };
    test::TTempDir dir;
    for (const TBadCase& c : cases) {
        // Each case overwrites the same file, which is enough because it is read at once.
        test::WriteBytes(dir.File("obs.csv"), c.Text);
        try {
            ReadObservationFile(dir.File("obs.csv"), Catalogue());
            // Unlike FAIL, this records the failure and lets the loop go on to the remaining
            // cases.
            ADD_FAILURE() << c.Name;
        } catch (const EObservationError& e) {
            EXPECT_EQ(e.Line, c.Line) << c.Name;
            EXPECT_EQ(e.Reason, c.Reason) << c.Name;
        }
    }
}

TEST(ObservationFile, ObservationsThatNoRunReachesAreRefusedOrNamed) {
    test::TTempDir dir;
    const TObservations obs =
        ReadText(dir, "far.csv", "time,MC,DOC\n100,1,NA\n4000,2,3\n5000,NA,4\n");
    // MC has one time inside the run, 100, and brings no warning although its other time, 4000,
    // lies outside. DOC has only 4000 and 5000, so it is named as left out.
    const std::vector<std::string> warnings = CheckObservationsCover(obs, 0.0, 3650.0);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "DOC: no observation lies within the run's days 0 to 3650 (its times "
                           "run from 4000 to 5000), so it is left out");
    try {
        // With the run ending at day 50 no variable has a time left to compare, and this is an
        // error instead of a list of warnings. The range in the message, 100 to 5000, spans all
        // variables.
        CheckObservationsCover(obs, 0.0, 50.0);
        FAIL();
    } catch (const EObservationError& e) {
        EXPECT_NE(std::string(e.what()).find("no observation lies within the run's days 0 to 50: "
                                             "the observations' times run from 100 to 5000"),
                  std::string::npos)
            << e.what();
    }
}

TEST(ObservationTable, IsReadByTheRulesAndWithTheMessagesOfAFile) {
    const double nan = std::nan("");
    // Headings by symbol or name in any case, blanks around them dropped; rows in any order,
    // NaN missing; an sd column.
    const TObservations obs =
        ObservationsFromTable("frame", {" microbec ", "MC sd", "DOC"}, std::vector{30.0, 10.0},
                              std::vector{2.0, 0.1, nan, 1.0, nan, 0.5}, Catalogue());
    ASSERT_EQ(obs.Variables.size(), 2u);
    EXPECT_EQ(obs.Variables[0].Variable.Symbol, "MC");
    EXPECT_EQ(obs.Variables[0].Times, (std::vector{10.0, 30.0}));
    // The deviation at time 10 is missing but keeps its place, so that Sd still runs parallel to
    // the two values.
    EXPECT_EQ(obs.Variables[0].Sd.size(), 2u);
    EXPECT_EQ(obs.Variables[1].Times, std::vector{10.0});
    // Lines holds the row's number in the table as it was given, counted from 1. Time 10 was the
    // second row and stays 2 although sorting puts it first.
    EXPECT_EQ(obs.Variables[1].Lines, std::vector<std::int64_t>{2});

    struct TCase {
        std::vector<std::string> Headings;
        std::vector<double> Times;
        std::vector<double> Values;
        std::string Message;
    };
    // The rules are those of a file, but the messages say "observations" and "row" and name a
    // column by its heading instead of its number. There is no text to quote for a number, so
    // infinity is written as "Inf".
    const TCase cases[] = {
        {{"microbC"},
         {1.0},
         {1.0},
         "observations \"frame\": column \"microbC\" names no driver, state or process of "
         "Fenwort 13.1 (by symbol or output file name); nearest: microbeC (MC), microbeN (MN), "
         "microbeP (MP)"},
        {{"MC", "microbeC"},
         {1.0},
         {1.0, 2.0},
         "observations \"frame\": columns \"MC\" and \"microbeC\" both name microbeC (MC)"},
        {{"MC sd"},
         {1.0},
         {1.0},
         "observations \"frame\": column \"MC sd\" gives standard deviations of microbeC (MC), "
         "which has no column of its own"},
        {{"MC"},
         {1.0, 2.0},
         {1.0, std::numeric_limits<double>::infinity()},
         "observations \"frame\", row 2: column \"MC\": \"Inf\" is not a finite number; a "
         "missing value is written NA or left empty"},
        {{"MC"},
         {5.0, 5.0},
         {1.0, 2.0},
         "observations \"frame\", row 2: the time 5 stands on row 1 too; every row needs a time "
         "of its own"},
        {{"MC"}, {}, {}, "observations \"frame\": the table has no row"},
    };
    for (const TCase& c : cases) {
        try {
            ObservationsFromTable("frame", c.Headings, c.Times, c.Values, Catalogue());
            ADD_FAILURE() << "read without error: " << c.Message;
        } catch (const EObservationError& e) {
            // The whole message is compared, because a table has no separate cases for its line
            // and reason here.
            EXPECT_EQ(std::string(e.what()), c.Message);
        }
    }
}

} // namespace
} // namespace orvane
