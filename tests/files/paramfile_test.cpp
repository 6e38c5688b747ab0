/*
 * Tests the fixed-column parameter file by writing a filled model with WriteParamFile, often
 * altering the text, and reading it into a fresh model with ReadParamFile. The lines are, by
 * index, the header at 0, 33 states at 1 to 33, 109 parameters at 34 to 142 and the residual at
 * 143, and the tests edit them by these indexes. S holds the expected values, while File is the
 * one path that the write and read helpers share, so a later write replaces an earlier one. Much
 * of the checking concerns what a failed read leaves behind, which depends on how far it got.
 */
#include "files/fileio.h"
#include "model/numtext.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>
#include <sstream>
#include <vector>

namespace orvane {
namespace {

// Ends the last line with a break too, so writing the lines from WrittenLines back unchanged gives
// the same bytes.
std::string JoinCrLf(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

std::string Pad(const std::string& text, std::size_t width = 25) {
    // The min keeps the unsigned subtraction from wrapping when the text is longer than the width:
    // 48 characters at width 25 are cut to 25 and get no blanks, while 7 characters get 18.
    return text.substr(0, width) + std::string(width - std::min(width, text.size()), ' ');
}

class ParamFile : public ::testing::Test {
protected:
    void SetUp() override {
        // The fixed seed makes the values repeat from run to run, so a failure can be reproduced.
        std::mt19937_64 rng(7);
        std::uniform_real_distribution<double> value(-1e3, 1e3);
        for (int i = 1; i <= S->ModelDef.NumState; ++i) {
            S->Stat[i].Value = value(rng);
            // The two remainders give every mix of flags: state 1 has only Reset, 2 has neither, 3
            // has only HoldConstant and 9 has both. A reader that swapped the columns would fail.
            S->Stat[i].HoldConstant = i % 3 == 0;
            S->Stat[i].Reset = i % 4 == 1;
        }
        for (int j = 1; j <= S->ModelDef.NumParam; ++j) S->Par[j].Value = value(rng);
        // Very small and very large values need three exponent digits, and zero has no leading
        // digit to normalise.
        S->Par[1].Value = 1.5e-300;
        S->Par[2].Value = -7.25e250;
        S->Par[3].Value = 0.0;
    }

    // Writes the state's tables and returns the file's lines.
    std::vector<std::string> WrittenLines(double residual = 999.0) {
        WriteParamFile(*S, File, residual);
        return test::SplitCrLf(test::ReadBytes(File));
    }

    // Reads `fileName` into a fresh state whose values are all 0.
    std::unique_ptr<TModelState> ReadInto(const std::string& fileName, double& residual) {
        // The model is lost if ReadParamFile throws, so tests that look at a partly filled model
        // create their own and call ReadParamFile directly.
        auto fresh = std::make_unique<TModelState>();
        ReadParamFile(*fresh, fileName, residual);
        return fresh;
    }

    std::unique_ptr<TModelState> S = std::make_unique<TModelState>();
    test::TTempDir Dir;
    std::string File = Dir.File("model.par");
};

TEST_F(ParamFile, LayoutIsFixedWidthWithCrLf) {
    S->Stat[1].Value = 1234.5;
    // Reverses what SetUp gave state 1, so the line shows True for the first flag and False for
    // the second.
    S->Stat[1].HoldConstant = true;
    S->Stat[1].Reset = false;
    S->Par[109].Value = -0.001;
    const std::vector<std::string> lines = WrittenLines();
    ASSERT_EQ(lines.size(), 144u);
    EXPECT_TRUE(test::ReadBytes(File).ends_with("\r\n"));
    // The last 77 characters are three fields of 25 with a blank between neighbours.
    EXPECT_EQ(lines[0], Pad("Fenwort") + " " + Pad("13.1") + " " +
                            Pad("Units                     Holdconstant              Reset", 77));
    EXPECT_EQ(lines[1], Pad("polyphenolic SOM") + " " + Pad("1.23450000000000E+003") + " " +
                            Pad("gCm-2") + " " + Pad("True") + " " + Pad("False"));
    EXPECT_EQ(lines[143 - 1],
              Pad("EnzMet C Cost") + " " + Pad("-1.00000000000000E-003") + " " + Pad("multiplier"));
    EXPECT_EQ(lines[143], Pad("Total Residual ") + " " + Pad("999"));
    // Five fields of 25 and four separating blanks make 129 characters, three fields and two
    // blanks make 77, and two fields and one blank make 51. Fields therefore start at columns 0,
    // 26, 52, 78 and 104, counted from 0.
    EXPECT_EQ(lines[0].size(), 129u);
    for (int i = 1; i <= 33; ++i) EXPECT_EQ(lines[i].size(), 129u) << i;
    for (int j = 34; j <= 142; ++j) EXPECT_EQ(lines[j].size(), 77u) << j;
    EXPECT_EQ(lines[143].size(), 51u);
    EXPECT_EQ(lines[0].substr(52, 5), "Units");
    EXPECT_EQ(lines[0].substr(78, 12), "Holdconstant");
    EXPECT_EQ(lines[0].substr(104, 5), "Reset");
}

TEST_F(ParamFile, ReadsBackEveryValueAndFlag) {
    for (const double residual : {999.0, 0.5, 1.5e-7, -3.0}) {
        WrittenLines(residual);
        double readResidual = 0;
        auto back = ReadInto(File, readResidual);
        EXPECT_EQ(readResidual, residual);
        for (int i = 1; i <= 33; ++i) {
            // The text keeps 15 significant digits, too few to restore every double exactly. The
            // exact comparison is therefore with the value of the written text, and the next one
            // bounds the loss against the original.
            EXPECT_EQ(back->Stat[i].Value, StrToFloat(FormatExponent(S->Stat[i].Value)));
            EXPECT_NEAR(back->Stat[i].Value, S->Stat[i].Value, 1e-13 * std::abs(S->Stat[i].Value));
            EXPECT_EQ(back->Stat[i].HoldConstant, S->Stat[i].HoldConstant);
            EXPECT_EQ(back->Stat[i].Reset, S->Stat[i].Reset);
        }
        for (int j = 1; j <= 109; ++j)
            EXPECT_EQ(back->Par[j].Value, StrToFloat(FormatExponent(S->Par[j].Value))) << j;
        EXPECT_EQ(back->ParamFileVersion, "13.1");
    }
}

TEST_F(ParamFile, AZeroResidualReadsAsUnknown) {
    WrittenLines(0.0);
    // Starts at 0 so that the 999 below can only have come from the read: a residual of 0 in the
    // file is treated as unknown.
    double residual = 0;
    ReadInto(File, residual);
    EXPECT_EQ(residual, 999.0);
}

TEST_F(ParamFile, ModelNameIgnoresCaseAndBlanksButVersionMustMatchExactly) {
    std::vector<std::string> lines = WrittenLines();
    // Begins at the version field, so a replaced name keeps the version and the headings in their
    // columns.
    const std::string rest = lines[0].substr(26);
    for (const char* name : {"fenwort", "FEN WORT", "  Fenwort"}) {
        lines[0] = Pad(name) + " " + rest;
        test::WriteBytes(File, JoinCrLf(lines));
        double residual = 0;
        EXPECT_NO_THROW(ReadInto(File, residual)) << name;
    }
    // Version 13.10 equals 13.1 as a number but is refused, because the version is compared as
    // text. The last header is an empty line.
    for (const std::string& header :
         {Pad("Fenwort") + " " + Pad("13.10") + rest.substr(25), Pad("Fenwort") + " " + Pad("13.2"),
          Pad("Otherwort") + " " + rest, std::string()}) {
        lines[0] = header;
        test::WriteBytes(File, JoinCrLf(lines));
        auto fresh = std::make_unique<TModelState>();
        // Together with the residual of 42, this copy shows that a refused header changes neither
        // the parameters nor the caller's residual.
        const auto before = fresh->Par;
        double residual = 42;
        try {
            ReadParamFile(*fresh, File, residual);
            // ADD_FAILURE lets the loop go on to the remaining headers, where FAIL would leave the
            // test.
            ADD_FAILURE() << "accepted header " << header;
        } catch (const EFileError& e) {
            EXPECT_STREQ(e.what(), IncompatibleParamFileMessage);
        }
        EXPECT_EQ(fresh->Par, before);
        EXPECT_EQ(residual, 42);
    }
    lines[0] = Pad("Otherwort") + " " + rest;
    test::WriteBytes(File, JoinCrLf(lines));
    auto fresh = std::make_unique<TModelState>();
    double residual = 0;
    EXPECT_THROW(ReadParamFile(*fresh, File, residual), EFileError);
    // The version in this header is the right one, yet it is not recorded, because the model name
    // was refused.
    EXPECT_EQ(fresh->ParamFileVersion, "Unknown");
}

TEST_F(ParamFile, BodyLineCountRules) {
    const std::vector<std::string> lines = WrittenLines(12.5);
    double residual = 0;

    // No residual line: complete, residual unknown.
    std::vector<std::string> noResidual(lines.begin(), lines.end() - 1);
    test::WriteBytes(File, JoinCrLf(noResidual));
    auto back = ReadInto(File, residual);
    EXPECT_EQ(residual, 999.0);
    EXPECT_EQ(back->Par[109].Value, StrToFloat(FormatExponent(S->Par[109].Value)));

    // One state or parameter line missing: the residual line would be read as the last
    // parameter, and every value after the gap would shift by one. Refused, with the counts.
    for (const std::size_t gap : {std::size_t{5}, std::size_t{50}, std::size_t{142}}) {
        std::vector<std::string> oneMissing(lines);
        oneMissing.erase(oneMissing.begin() + static_cast<std::ptrdiff_t>(gap));
        test::WriteBytes(File, JoinCrLf(oneMissing));
        auto fresh = std::make_unique<TModelState>();
        try {
            ReadParamFile(*fresh, File, residual);
            ADD_FAILURE() << "accepted a file without line " << gap + 1;
        } catch (const EFileError& e) {
            EXPECT_EQ(std::string(e.what()),
                      std::string(ParamCountMessage) +
                          " The file has 141 state and parameter lines; the model has 142 (33 "
                          "states and 109 parameters): line 143, read as the last parameter, is "
                          "the Total Residual line.")
                << gap;
        }
    }
    // The label is recognised whatever its letter case and blanks.
    std::vector<std::string> oneMissing(lines);
    oneMissing.erase(oneMissing.begin() + 50);
    // Only the label changes; the part from column 25 on keeps the blank and the number in place.
    oneMissing.back() = Pad("  TOTAL residual") + oneMissing.back().substr(25);
    test::WriteBytes(File, JoinCrLf(oneMissing));
    EXPECT_THROW(ReadInto(File, residual), EFileError);

    // Too few lines, or a further number line after the residual: a count error.
    for (const std::vector<std::string>& body :
         {std::vector<std::string>(lines.begin(), lines.begin() + 100),
          std::vector<std::string>(lines.begin(), lines.begin() + 34), [&] {
              auto more = lines;
              // The extra line holds a valid number, so the count is what fails. A blank line in
              // the same place fails earlier, as a conversion error.
              more.push_back(Pad("extra") + " " + Pad("1.0"));
              return more;
          }()}) {
        test::WriteBytes(File, JoinCrLf(body));
        auto fresh = std::make_unique<TModelState>();
        try {
            ReadParamFile(*fresh, File, residual);
            ADD_FAILURE() << "accepted " << body.size() << " lines";
        } catch (const EFileError& e) {
            // The whole text has to match, so these cases carry no added counts, unlike the
            // missing-line case above.
            EXPECT_STREQ(e.what(), ParamCountMessage);
        }
        // A count error is found only after values have been stored, so the caller's model is
        // already changed when the exception arrives. This differs from a refused header, which
        // changes nothing.
        if (body.size() > 40) {
            EXPECT_EQ(fresh->Stat[33].Value, StrToFloat(FormatExponent(S->Stat[33].Value)));
        }
    }
}

// A byte-order mark before the header, as some editors save a file, changes nothing.
TEST_F(ParamFile, AByteOrderMarkBeforeTheHeaderIsDropped) {
    // The comma operator writes the file first and then yields File as the path to read, so the
    // order inside the parentheses matters.
    const std::string text = test::ReadBytes((WrittenLines(12.5), File));
    // If the three bytes were kept, they would push the header's text three columns to the right
    // and the name and version would no longer match.
    test::WriteBytes(File, "\xEF\xBB\xBF" + text);
    double residual = 0;
    const auto back = ReadInto(File, residual);
    EXPECT_EQ(back->ParamFileVersion, "13.1");
    EXPECT_EQ(residual, 12.5);
    for (int j = 1; j <= S->ModelDef.NumParam; ++j)
        EXPECT_EQ(back->Par[j].Value, StrToFloat(FormatExponent(S->Par[j].Value))) << j;
    for (int i = 1; i <= S->ModelDef.NumState; ++i) {
        EXPECT_EQ(back->Stat[i].Value, StrToFloat(FormatExponent(S->Stat[i].Value))) << i;
        EXPECT_EQ(back->Stat[i].HoldConstant, S->Stat[i].HoldConstant) << i;
    }
}

TEST_F(ParamFile, ConversionFailuresKeepTheValuesReadBeforeThem) {
    std::vector<std::string> lines = WrittenLines();
    double residual = 0;

    // A blank line after the residual line is read as a further parameter line.
    test::WriteBytes(File, JoinCrLf(lines) + "\r\n");
    auto fresh = std::make_unique<TModelState>();
    try {
        ReadParamFile(*fresh, File, residual);
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "\"\" is an invalid float");
        // Line numbers in the error count from 1 and include the header: 144 written lines, then
        // the blank one.
        EXPECT_EQ(e.Line, 145) << "the blank line after the residual line";
    }
    EXPECT_EQ(fresh->Par[109].Value, StrToFloat(FormatExponent(S->Par[109].Value)));

    // A value that is not a number on the fifth parameter line.
    lines[33 + 5] = Pad("bad") + " " + Pad("12abc");
    test::WriteBytes(File, JoinCrLf(lines));
    fresh = std::make_unique<TModelState>();
    try {
        ReadParamFile(*fresh, File, residual);
        FAIL();
    } catch (const EConvertError& e) {
        // The message quotes the field with its trailing blanks, not the trimmed text.
        EXPECT_EQ(std::string(e.what()), "\"" + Pad("12abc") + "\" is an invalid float");
        EXPECT_EQ(e.Line, 39);
    }
    EXPECT_EQ(fresh->Par[4].Value, StrToFloat(FormatExponent(S->Par[4].Value)));
    // A parameter is stored only once its own text has converted, so the failing one keeps the 0
    // of the fresh model while parameter 4 is already set.
    EXPECT_EQ(fresh->Par[5].Value, 0.0);
    EXPECT_EQ(fresh->Stat[33].Value, StrToFloat(FormatExponent(S->Stat[33].Value)));

    // Only the header line: the first (empty) body line fails.
    test::WriteBytes(File, lines[0] + "\r\n");
    // An empty body is reported as a bad number and not as a wrong count, because the first
    // state's value is converted from an empty field.
    EXPECT_THROW(ReadInto(File, residual), EConvertError);
}

TEST_F(ParamFile, AResidualThatIsNotANumberIsAnInputError) {
    std::vector<std::string> lines = WrittenLines();
    lines[143] = Pad("Total Residual ") + " " + "lots";
    test::WriteBytes(File, JoinCrLf(lines));
    auto fresh = std::make_unique<TModelState>();
    double residual = 5;
    try {
        ReadParamFile(*fresh, File, residual);
        FAIL();
    } catch (const EInOutError& e) {
        // A bad residual raises a different exception type from a bad state or parameter value, so
        // callers that handle both need to catch both.
        EXPECT_STREQ(e.what(), "Invalid input");
    }
    // The residual is assigned only after it converts, while all the parameters have been stored
    // by then.
    EXPECT_EQ(residual, 5);
    EXPECT_EQ(fresh->Par[109].Value, StrToFloat(FormatExponent(S->Par[109].Value)));
}

TEST_F(ParamFile, ColumnsArePositional) {
    std::vector<std::string> lines = WrittenLines();
    double residual = 0;
    // Blanks around the number inside its 26 characters are ignored.
    lines[34] = Pad("p1") + " " + "   42.5                   " + "units";
    test::WriteBytes(File, JoinCrLf(lines));
    EXPECT_EQ(ReadInto(File, residual)->Par[1].Value, 42.5);
    // A number that starts one character early is cut.
    lines[34] = Pad("p1", 24) + "1234.5";
    test::WriteBytes(File, JoinCrLf(lines));
    EXPECT_EQ(ReadInto(File, residual)->Par[1].Value, 34.5);
    // A number that runs past the field is cut as well.
    lines[34] = Pad("p1") + " " + std::string(24, ' ') + "12345";
    test::WriteBytes(File, JoinCrLf(lines));
    EXPECT_EQ(ReadInto(File, residual)->Par[1].Value, 12.0);
}

TEST_F(ParamFile, FlagFieldsAreTrueWhenTheyStartWithT) {
    std::vector<std::string> lines = WrittenLines();
    const std::pair<const char*, bool> cases[] = {{"true", true}, {"T", true},     {"TRUE", true},
                                                  {"  t", true},  {"1", false},    {"yes", false},
                                                  {"", false},    {"False", false}};
    for (const auto& [text, expected] : cases) {
        // Keeps the first 78 characters, so both flags are rewritten at columns 78 and 104 in each
        // pass and nothing of the previous case remains.
        lines[5] = lines[5].substr(0, 78) + Pad(text) + " " + Pad(text);
        test::WriteBytes(File, JoinCrLf(lines));
        double residual = 0;
        auto back = ReadInto(File, residual);
        EXPECT_EQ(back->Stat[5].HoldConstant, expected) << text;
        EXPECT_EQ(back->Stat[5].Reset, expected) << text;
    }
    // A state line without flag fields clears both flags.
    lines[6] = lines[6].substr(0, 51);
    test::WriteBytes(File, JoinCrLf(lines));
    double residual = 0;
    auto back = ReadInto(File, residual);
    EXPECT_FALSE(back->Stat[6].HoldConstant);
    EXPECT_FALSE(back->Stat[6].Reset);
}

TEST_F(ParamFile, LongNamesAreCutAndLineFeedsAloneAreAccepted) {
    S->Stat[2].Name = "a state name of more than twenty-five characters";
    // This call also creates the file that the lines below read. The name is cut to 25 characters
    // and the 26th is the separating blank, so a long name cannot move the value out of its
    // column.
    EXPECT_EQ(WrittenLines()[2].substr(0, 26), "a state name of more than ");
    const std::string text = test::ReadBytes(File);
    std::string lf;
    for (char c : text)
        if (c != '\r') lf += c;
    test::WriteBytes(File, lf);
    double residual = 0;
    auto back = ReadInto(File, residual);
    EXPECT_EQ(back->Stat[2].Value, StrToFloat(FormatExponent(S->Stat[2].Value)));
    EXPECT_EQ(back->Par[109].Value, StrToFloat(FormatExponent(S->Par[109].Value)));
    EXPECT_EQ(residual, 999.0);
}

TEST_F(ParamFile, VeryLongLinesAndNulBytesReadByTheirColumns) {
    const std::vector<std::string> lines = WrittenLines(42.0);
    // The shift gives 8,388,608 blanks.
    const std::string far(8 << 20, ' '); // far more than any line keeps
    double residual = 0;

    // Text far beyond the fields is skipped, wherever it stands.
    std::vector<std::string> longer = lines;
    longer[0] += far + "x";
    longer[1] += far + "y";
    // The length-and-character constructor is needed because a "\0" literal would be taken as an
    // empty string.
    longer[34] += far + std::string(1, '\0');
    // The residual is not tied to the 26 value columns: its number is found after millions of
    // blanks, where a state or parameter value would be lost.
    longer[143] = longer[143].substr(0, 26) + far + "  42 " + far;
    test::WriteBytes(File, JoinCrLf(longer));
    auto back = ReadInto(File, residual);
    EXPECT_EQ(back->Stat[1].Value, StrToFloat(FormatExponent(S->Stat[1].Value)));
    EXPECT_EQ(back->Par[1].Value, StrToFloat(FormatExponent(S->Par[1].Value)));
    EXPECT_EQ(residual, 42.0);

    // A NUL byte is an ordinary character: it ends no line and converts to no number.
    std::vector<std::string> nul = lines;
    nul[35][30] = '\0';
    test::WriteBytes(File, JoinCrLf(nul));
    auto partly = std::make_unique<TModelState>();
    EXPECT_THROW(ReadParamFile(*partly, File, residual), EConvertError);
    EXPECT_EQ(partly->Par[1].Value, StrToFloat(FormatExponent(S->Par[1].Value)));
    EXPECT_EQ(partly->Par[2].Value, 0.0);
    // Restores the damaged parameter, so the error below can come only from the header, where the
    // NUL replaces the w of the model name.
    nul = lines;
    nul[0][3] = '\0';
    test::WriteBytes(File, JoinCrLf(nul));
    auto fresh = std::make_unique<TModelState>();
    EXPECT_THROW(ReadParamFile(*fresh, File, residual), EFileError);
    EXPECT_EQ(fresh->ParamFileVersion, "Unknown");
}

TEST_F(ParamFile, FileErrors) {
    auto fresh = std::make_unique<TModelState>();
    double residual = 0;
    EXPECT_THROW(ReadParamFile(*fresh, Dir.File("missing.par"), residual), EInOutError);
    // A folder given as the input file raises the same error type as a missing file.
    EXPECT_THROW(ReadParamFile(*fresh, Dir.Path().string(), residual), EInOutError);
    // A file that opens but fails to read: this process's memory file, read from its start.
    if (std::filesystem::exists("/proc/self/mem")) {
        EXPECT_THROW(ReadParamFile(*fresh, "/proc/self/mem", residual), EInOutError);
    }
    try {
        WriteParamFile(*S, Dir.File("no/such/folder/x.par"), 999);
        FAIL();
    } catch (const EInOutError& e) {
        // Looks only for the file name, because the rest of the message is not fixed by this test.
        EXPECT_NE(std::string(e.what()).find("x.par"), std::string::npos) << e.what();
    }
}

TEST_F(ParamFile, RewritingReplacesTheFileWholeAndLeavesNoTemporaryFiles) {
    WrittenLines();
    const std::string first = test::ReadBytes(File);
    S->Par[7].Value = 123.0;
    WrittenLines();
    EXPECT_NE(test::ReadBytes(File), first);
    int files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(Dir.Path()))
        ++files;
    // Only model.par is left after two writes, so no helper file stays beside it.
    EXPECT_EQ(files, 1);
    // A failed write (the target is a folder) leaves what was there.
    std::filesystem::create_directory(Dir.File("folder.par"));
    EXPECT_THROW(WriteParamFile(*S, Dir.File("folder.par"), 999), EInOutError);
    EXPECT_TRUE(std::filesystem::is_directory(Dir.File("folder.par")));
    files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(Dir.Path()))
        ++files;
    // The two entries are model.par and the folder, so the failed write has also left nothing
    // behind.
    EXPECT_EQ(files, 2);
}

} // namespace
} // namespace orvane
