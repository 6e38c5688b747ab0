/*
 * Exercises TOutputFile on small comma-separated text files made up of two header lines followed
 * by data lines. A test writes raw text through Open, then calls Read, which stores the numbers of
 * one line in the shared S and Time; Values gathers them for comparison. Reader keeps its place in
 * the file between calls, so the order of Read calls within a test matters. The parameterised
 * fixture reuses the same set-up for malformed lines, and the last test covers the header lines
 * that writing produces.
 */
#include "files/outputfile.h"
#include "model/stypes.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

namespace orvane {
namespace {

// A small model: 2 drivers, 2 states, 4 processes, so a data line holds the time,
// 2 drivers, 2 states and processes 3 and 4.
class OutputFileReader : public ::testing::Test {
protected:
    // Takes its argument by value, so S->ModelDef keeps its own counts and only the copy is
    // shrunk.
    static TModelDef SmallModel(TModelDef def) {
        def.NumDrive = 2;
        def.NumState = 2;
        def.NumProcess = 4;
        return def;
    }

    void SetUp() override {
        // Marks the two entries that a data line must not touch; a reader that stored its first
        // process in Proc[1] would overwrite the mark.
        for (int j = 1; j <= 2; ++j) S->Proc[j].Value = -999.0;
    }

    void Open(const std::string& text) {
        test::WriteBytes(File, text);
        Reader.OpenOutputFile(File, 2, S->Drive, 2, S->Stat, 4, S->Proc, TAction::flRead);
    }

    bool Read() { return Reader.ReadOutputFile(Time, 2, S->Drive, 2, S->Stat, 4, S->Proc); }

    // The values a line set, in file order.
    std::vector<double> Values() const {
        return {Time,
                S->Drive[1].Value,
                S->Drive[2].Value,
                S->Stat[1].Value,
                S->Stat[2].Value,
                S->Proc[3].Value,
                S->Proc[4].Value};
    }

    // Members are initialised in declaration order: S has to come before Def, Def before Reader,
    // and Dir before File.
    std::unique_ptr<TModelState> S = std::make_unique<TModelState>();
    TModelDef Def = SmallModel(S->ModelDef);
    TOutputFile Reader{Def};
    test::TTempDir Dir;
    std::string File = Dir.File("run.out");
    // No data line in these tests has -1 as its time, so a Time still at -1 shows that nothing was
    // stored.
    double Time = -1.0;
};

constexpr const char* Header = "Time, a, b\r\ndays, x, y\r\n";

// The first header line has 3,000,000 characters, more than the 1048576 that a data line's fields
// may take, so that limit does not apply to header lines.
TEST_F(OutputFileReader, ReadsEachFieldIntoItsEntryAndSkipsTheHeaderUnexamined) {
    // Header lines of any content and length, a line feed alone and blanks anywhere
    // around the numbers.
    Open(std::string(3'000'000, 'h') + "\n\r\n1.5, 2,3 ,  -4E-3, 5e2, 0.25, 7\n8,9,10,11,12,13,14");
    // Copied after opening, so the comparison at the end shows that reading leaves the definition
    // unchanged.
    TModelDef original = Def;
    ASSERT_TRUE(Read());
    EXPECT_EQ(Values(), (std::vector<double>{1.5, 2, 3, -4e-3, 500, 0.25, 7}));
    // The process entries that stand for the states' derivatives are not in the file.
    EXPECT_EQ(S->Proc[1].Value, -999.0);
    EXPECT_EQ(S->Proc[2].Value, -999.0);
    // The name does not come from the header, which here is only a run of one letter.
    EXPECT_EQ(S->Drive[1].Name, "Temperature");
    ASSERT_TRUE(Read()); // the last line has no line break
    EXPECT_EQ(Values(), (std::vector<double>{8, 9, 10, 11, 12, 13, 14}));
    EXPECT_TRUE(Reader.AtEnd());
    EXPECT_FALSE(Read());
    // A Read that returns false at the end of the file leaves the values of the previous line in
    // place.
    EXPECT_EQ(Time, 8.0);
    EXPECT_EQ(Def, original);
}

TEST_F(OutputFileReader, ReadsNonFiniteValuesAsWritten) {
    Open(std::string(Header) + "0, NaN, Inf, -Inf, 0, 0, 0\r\n");
    ASSERT_TRUE(Read());
    // NaN compares unequal even to itself, so it needs isnan, while the infinities can be compared
    // directly.
    EXPECT_TRUE(std::isnan(S->Drive[1].Value));
    EXPECT_EQ(S->Drive[2].Value, HUGE_VAL);
    EXPECT_EQ(S->Stat[1].Value, -HUGE_VAL);
}

TEST_F(OutputFileReader, IgnoresFieldsAfterTheLastProcess) {
    // The second line is also over the length limit, but the comma after the 7 closes the last
    // needed field early, so the excess is skipped without an error.
    Open(std::string(Header) + "1, 2, 3, 4, 5, 6, 7, junk, more\r\n1, 2, 3, 4, 5, 6, 7," +
         std::string(2'000'000, 'x') + "\r\n");
    ASSERT_TRUE(Read());
    EXPECT_EQ(Values(), (std::vector<double>{1, 2, 3, 4, 5, 6, 7}));
    ASSERT_TRUE(Read());
    EXPECT_FALSE(Read());
}

struct TBadLine {
    // Becomes the suffix of the test's name, so it has to be unique and made of letters, digits or
    // underscores.
    const char* Name;
    const char* Line;
    const char* Message;
};

class OutputFileBadLine : public OutputFileReader,
                          public ::testing::WithParamInterface<TBadLine> {};

TEST_P(OutputFileBadLine, RaisesTheConversionErrorAndChangesNothing) {
    Open(std::string(Header) + GetParam().Line + "\r\n");
    try {
        Read();
        FAIL() << "no error";
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), GetParam().Message);
    }
    // These are the starting values. Even in BadLastField, where six fields convert before the
    // seventh fails, none of the six is stored, so a line is taken whole or not at all.
    EXPECT_EQ(Values(), (std::vector<double>{-1, 0, 0, 0, 0, 0, 0}));
}

// Fields are split at commas and quoted in the message with their leading blank, hence " x". A
// missing field reads as empty: in NoComma the 17 converts as the time and the first driver then
// fails on "".
INSTANTIATE_TEST_SUITE_P(
    Lines, OutputFileBadLine,
    ::testing::Values(
        TBadLine{"TooFewFields", "1, 2, 3, 4, 5, 6", "\"\" is an invalid float"},
        TBadLine{"EmptyLastField", "1, 2, 3, 4, 5, 6,", "\"\" is an invalid float"},
        TBadLine{"NotANumber", "1, 2, x, 4, 5, 6, 7", "\" x\" is an invalid float"},
        TBadLine{"BadTime", "1.2.3, 2, 3, 4, 5, 6, 7", "\"1.2.3\" is an invalid float"},
        TBadLine{"BadLastField", "1, 2, 3, 4, 5, 6, 7x", "\" 7x\" is an invalid float"},
        TBadLine{"NoComma", "17", "\"\" is an invalid float"},
        TBadLine{"EmptyLine", "", "\"\" is an invalid float"}),
    [](const auto& info) { return info.param.Name; });

TEST_F(OutputFileReader, AnEmptyLastLineIsAnError) {
    // The second line break makes an empty third field line after the headers' two, which is data
    // and not the end of the file.
    Open(std::string(Header) + "1, 2, 3, 4, 5, 6, 7\r\n\r\n");
    ASSERT_TRUE(Read());
    EXPECT_THROW(Read(), EConvertError);
    EXPECT_EQ(Values(), (std::vector<double>{1, 2, 3, 4, 5, 6, 7}));
}

TEST_F(OutputFileReader, RejectsALineTooLongToHoldTheModelsFields) {
    Open(std::string(Header) + "1, 2, 3, 4, 5, 6, " + std::string(MaxOutputLineLength, '7') +
         "\r\n1, 2, 3, 4, 5, 6, 7\r\n");
    try {
        Read();
        FAIL() << "no error";
    } catch (const EInOutError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Line 3 of \"" + File + "\" is longer than 1048576 characters");
    }
    // The reader has left that line behind.
    ASSERT_TRUE(Read());
    EXPECT_EQ(Values(), (std::vector<double>{1, 2, 3, 4, 5, 6, 7}));
}

TEST_F(OutputFileReader, AFileWithoutDataLinesHasNothingToRead) {
    // Reader is opened again in each pass without being closed first, and a file with fewer than
    // two header lines still opens.
    for (const char* text : {"", "Time\r\n", "Time, a\r\ndays, x\r\n"}) {
        Open(text);
        EXPECT_FALSE(Read()) << text;
        EXPECT_EQ(Time, -1.0);
    }
}

TEST_F(OutputFileReader, FailsClearlyOnAFileThatCannotBeRead) {
    EXPECT_THROW(Reader.OpenOutputFile(Dir.File("missing.out"), 2, S->Drive, 2, S->Stat, 4, S->Proc,
                                       TAction::flRead),
                 EInOutError);
    // Reading with no file open raises an error, unlike the end of a file, where Read returns
    // false.
    EXPECT_THROW(Read(), EInOutError);
    Open(Header);
    Reader.CloseOutputFile();
    EXPECT_THROW(Read(), EInOutError);
    // A file that opens but fails to read: this process's memory file, read from its start.
    if (std::filesystem::exists("/proc/self/mem")) {
        EXPECT_THROW(Reader.OpenOutputFile("/proc/self/mem", 2, S->Drive, 2, S->Stat, 4, S->Proc,
                                           TAction::flRead),
                     EInOutError);
    }
}

TEST_F(OutputFileReader, WritingCreatesTheHeaderLinesOrAppendsNothing) {
    test::WriteBytes(File, "old text\r\n");
    // The final true asks for appending, which leaves the existing text alone; without it, the
    // call below replaces that text with names and units.
    Reader.OpenOutputFile(File, 2, S->Drive, 2, S->Stat, 4, S->Proc, TAction::flWrite, true);
    Reader.CloseOutputFile();
    EXPECT_EQ(test::ReadBytes(File), "old text\r\n");

    Reader.OpenOutputFile(File, 2, S->Drive, 2, S->Stat, 4, S->Proc, TAction::flWrite);
    Reader.CloseOutputFile();
    // Processes 1 and 2 are absent from both header lines, matching the fields of a data line. S
    // can supply the time unit because Def was copied from its ModelDef.
    const std::string expected = "Time, " + S->Drive[1].Name + ", " + S->Drive[2].Name + ", " +
                                 S->Stat[1].Name + ", " + S->Stat[2].Name + ", " + S->Proc[3].Name +
                                 ", " + S->Proc[4].Name + "\r\n" + S->ModelDef.TimeUnit + ", " +
                                 S->Drive[1].Units + ", " + S->Drive[2].Units + ", " +
                                 S->Stat[1].Units + ", " + S->Stat[2].Units + ", " +
                                 S->Proc[3].Units + ", " + S->Proc[4].Units + "\r\n";
    EXPECT_EQ(test::ReadBytes(File), expected);
}

} // namespace
} // namespace orvane
