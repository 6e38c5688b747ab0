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
    static const auto state = std::make_unique<TModelState>();
    return *state;
}

const TColumnCatalogue& Catalogue() {
    static const TColumnCatalogue catalogue(State());
    return catalogue;
}

std::int32_t ColumnOf(const char* symbol) {
    const TColumnEntry* entry = Catalogue().Find(symbol);
    return entry == nullptr ? -1 : entry->Column;
}

constexpr double NA = std::numeric_limits<double>::quiet_NaN();

// ---------------------------------------------------------------------------------------
// The catalogue
// ---------------------------------------------------------------------------------------

TEST(ColumnCatalogue, NamesTheOutputTablesColumnsBySymbolAndByName) {
    const TModelState& s = State();
    const TOutputTable table(s.ModelDef, s.Drive, s.Stat, s.Proc);
    ASSERT_EQ(Catalogue().ColCount(), table.ColCount());
    for (const TColumnEntry& e : Catalogue().Entries()) {
        EXPECT_EQ(table.Cell(e.Column, 1), e.Name);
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
    EXPECT_EQ(ColumnOf(" MC"), -1);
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
    EXPECT_EQ(nearest("microbC"),
              (std::vector<std::string>{"microbeC (MC)", "microbeN (MN)", "microbeP (MP)"}));
    EXPECT_EQ(nearest("LEAFCC"), (std::vector<std::string>{"leafC", "leafCN", "leafN"}));
    EXPECT_EQ(nearest("Temprature"), (std::vector<std::string>{"Temperature (T)"}));
    EXPECT_TRUE(nearest("something else entirely").empty());
    EXPECT_TRUE(nearest(std::string(1000, 'M').c_str()).empty());
}

// ---------------------------------------------------------------------------------------
// Files that read
// ---------------------------------------------------------------------------------------

struct TExpectedVariable {
    const char* Symbol;
    const char* Heading;
    std::vector<double> Times;
    std::vector<double> Values;
    std::vector<double> Sd; // empty: no sd column
};

struct TGoodCase {
    const char* Name;
    std::string Text;
    std::vector<double> Times;
    std::vector<TExpectedVariable> Variables;
};

void PrintTo(const TGoodCase& c, std::ostream* os) {
    *os << c.Name;
}

// Equal, NaN equal to NaN.
bool SameValues(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k)
        if (!(a[k] == b[k] || (std::isnan(a[k]) && std::isnan(b[k])))) return false;
    return true;
}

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
    std::size_t count = 0;
    for (std::size_t k = 0; k < c.Variables.size(); ++k) {
        const TExpectedVariable& e = c.Variables[k];
        const TObservedVariable& v = obs.Variables[k];
        SCOPED_TRACE(e.Symbol);
        EXPECT_EQ(v.Variable.Column, ColumnOf(e.Symbol));
        EXPECT_EQ(v.Variable.Symbol, e.Symbol);
        EXPECT_EQ(v.Heading, e.Heading);
        EXPECT_EQ(v.Times, e.Times);
        EXPECT_EQ(v.Values, e.Values);
        EXPECT_EQ(v.HasSd, !e.Sd.empty());
        EXPECT_TRUE(SameValues(v.Sd, e.Sd));
        EXPECT_EQ(obs.Find(v.Variable.Column), &v);
        count += e.Values.size();
    }
    EXPECT_EQ(obs.ValueCount(), count);
}

INSTANTIATE_TEST_SUITE_P(Cases, GoodObservationFile, ::testing::ValuesIn(GoodCases));

TEST(ObservationFile, QuotedFieldsLoseTheirQuotes) {
    test::TTempDir dir;
    const std::string file = dir.File("obs.csv");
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
    EXPECT_EQ(obs.Find(ColumnOf("MC")), nullptr);
}

// ---------------------------------------------------------------------------------------
// Files that do not
// ---------------------------------------------------------------------------------------

struct TBadCase {
    const char* Name;
    std::string Text;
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
        ReadObservationFile(dir.Path().string(), Catalogue());
        FAIL();
    } catch (const EObservationError& e) {
        EXPECT_EQ(e.Line, 0);
        EXPECT_NE(e.Reason.find("Cannot open file"), std::string::npos) << e.Reason;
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
    EXPECT_EQ(obs.Variables[0].Sd.size(), 2u);
    EXPECT_EQ(obs.Variables[1].Times, std::vector{10.0});
    EXPECT_EQ(obs.Variables[1].Lines, std::vector<std::int64_t>{2});

    struct TCase {
        std::vector<std::string> Headings;
        std::vector<double> Times;
        std::vector<double> Values;
        std::string Message;
    };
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
            EXPECT_EQ(std::string(e.what()), c.Message);
        }
    }
}

} // namespace
} // namespace orvane
