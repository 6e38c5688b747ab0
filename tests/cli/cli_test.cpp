// orvane-run as a user meets it: the program is started with a command line, and what it
// prints, its exit code and the files it leaves are checked.
#include "analysis/fit.h"
#include "files/fileio.h"
#include "model/numtext.h"
#include "run/outputtable.h"
#include "session/session.h"
#include "support/fenwort_fixture.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <sys/wait.h>

namespace orvane {
namespace {

// Drives the command-line program as a child process and compares what it leaves behind with
// expected text, exit codes and files. A test writes input files into a temporary folder, RunCli
// starts the program through the shell, and the TResult it gives back carries the exit code and
// both output streams. Cli supplies a small parameter file and generated drivers, while
// CliAnalysis first makes synthetic observations with a run of the program itself. Snapshots taken
// before and after a command show whether it touched the folder. Several tests also compute the
// expected numbers through the library, so that the printed text can be compared digit for digit.
struct TResult {
    // Stays -1 when the pipe cannot be opened or the shell did not exit normally, so such a
    // failure is not mistaken for one of the codes 0, 1 and 2 the tests expect.
    int ExitCode = -1;
    std::string Out;
    std::string Err;
};

// Makes one shell word of any argument. Nothing is special to the shell inside single quotes
// except the quote itself, so that one closes the word, adds an escaped quote and opens it again:
// it's becomes 'it'\''s'. An empty argument becomes '' and still reaches the program, which the
// test with an empty output name needs.
std::string Quote(const std::string& arg) {
    std::string quoted = "'";
    for (char c : arg) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

// Runs the program to its end and collects what it printed. Standard output comes through the pipe
// and standard error through a file in the test's folder, so there is only one pipe to drain and
// the two texts stay apart. The call blocks until the program ends.
TResult RunCli(const std::vector<std::string>& args, const test::TTempDir& dir) {
    std::string command = Quote(ORVANE_RUN_PATH);
    for (const std::string& a : args) {
        command += ' ';
        command += Quote(a);
    }
    const std::string errFile = dir.File("stderr.txt");
    command += " 2>";
    command += Quote(errFile);
    TResult result;
    FILE* pipe = popen(command.c_str(), "r");
    // ExitCode is still -1 here and both texts are empty, so a test that expects a real exit code
    // fails.
    if (pipe == nullptr) return result;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.Out.append(buffer, n);
    // Called only after the reading loop has met the end of the output. Closing the pipe earlier
    // could end a program that is still writing. The status is a wait status, not the exit code
    // itself, hence the macros on the next line.
    const int status = pclose(pipe);
    result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.Err = test::ReadBytes(errFile);
    // The error file lies in the same folder that Snapshot reads. Left there, it would show up as
    // a new file and break each comparison of the folder before and after a command.
    std::filesystem::remove(errFile);
    return result;
}

// Every file in the folder with its content.
std::map<std::string, std::string> Snapshot(const test::TTempDir& dir) {
    // Keyed by path with the content as value, so comparing two maps notices a file that was
    // added, removed or changed. Folders are not recorded: a new empty folder would go unnoticed.
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.Path()))
        if (entry.is_regular_file())
            files[entry.path().string()] = test::ReadBytes(entry.path().string());
    return files;
}

// Gives a driver file of two heading lines and one row of seven fields per day, from day 1 on.
// Only the time and the Julian day change: day 5 reads "5, 12, 175, ...". Because the Julian day
// is 170 plus the day, a test can tell from an output row which driver row it was computed with.
std::string GoodDrivers(int days) {
    std::string text =
        "Time, Temperature, Julian day, DON driver, DIN driver, plantDOC driver, PO4driver\r\n"
        "days, oC, Jul, gNm-2, gNm-2, gCm-2, gPm-2\r\n";
    for (int d = 1; d <= days; ++d)
        text += std::to_string(d) + ", 12, " + std::to_string(170 + d) +
                ", 0.001, 0.002, 0.01, 0.0005\r\n";
    return text;
}

class Cli : public ::testing::Test {
protected:
    // Writes a valid parameter file and 20 days of drivers. It does not touch Output, so no output
    // file exists until a test makes one. One test calls it again within its loop to restore both
    // inputs, so it has to go on working when the files already exist.
    void SetUp() override {
        auto state = std::make_unique<TModelState>();
        test::FillFenwortFixture(*state);
        WriteParamFile(*state, Params, 999.0);
        GoodParams = test::ReadBytes(Params);
        test::WriteBytes(Drivers, GoodDrivers(20));
    }

    // Must stay the first member: the paths below are built from it, and members are initialised
    // in the order of their declaration.
    test::TTempDir Dir;
    std::string Params = Dir.File("site.par");
    std::string Drivers = Dir.File("site.drr");
    std::string Output = Dir.File("site.out");
    // The bytes of the parameter file as SetUp wrote it. Tests use them to show that the file was
    // left alone, and as the start for damaged variants.
    std::string GoodParams;
};

TEST_F(Cli, ARunWritesTheOutputAndSaysWhatItDid) {
    const TResult r = RunCli(
        {"run", "-p", Params, "-d", Drivers, "-o", Output, "--start", "1", "--stop", "5"}, Dir);
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Err, "");
    // Days 1 to 5 give six rows because the initial state is written as time 0, and the clock
    // stands at 6 once day 5 is done.
    EXPECT_NE(r.Out.find("Finished at time 6: 6 rows written to " + Output), std::string::npos)
        << r.Out;
    const std::string out = test::ReadBytes(Output);
    EXPECT_TRUE(out.starts_with("Time, Temperature, Julian day, DON driver"));
    // The initial row carries the drivers of day 1, Julian day 171, since the file has no day 0.
    // Row 5 carries 170 + 5 = 175. The leading line break ties the match to the start of a row.
    EXPECT_NE(out.find("\r\n0, 12, 171, "), std::string::npos);
    EXPECT_NE(out.find("\r\n5, 12, 175, "), std::string::npos);
}

TEST_F(Cli, PeriodicWritesLeaveEveryRowInTheFile) {
    // SetUp's 20 days would not cover a run to day 100.
    test::WriteBytes(Drivers, GoodDrivers(110));
    // Neither 100 days nor 101 rows is a multiple of 30, so rows are left over after the last
    // periodic write and have to reach the file when the run ends.
    const TResult r = RunCli({"run", "-p", Params, "-d", Drivers, "-o", Output, "--start", "1",
                              "--stop", "100", "--write-every", "30"},
                             Dir);
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Err, "");
    EXPECT_NE(r.Out.find("Finished at time 101: 101 rows written to " + Output), std::string::npos)
        << r.Out;
    // The header lines and the rows 0..100, each once and in order.
    const std::vector<std::string> lines = test::SplitCrLf(test::ReadBytes(Output));
    // An assertion rather than an expectation, because the loop below indexes up to lines[102].
    ASSERT_EQ(lines.size(), 2u + 101u);
    EXPECT_TRUE(lines[0].starts_with("Time, Temperature, "));
    // The comma and blank after the number belong to the check: without them the row of day 10
    // would pass for day 1.
    for (int day = 0; day <= 100; ++day)
        EXPECT_TRUE(lines[2 + day].starts_with(std::to_string(day) + ", ")) << lines[2 + day];
}

TEST_F(Cli, SetOverridesAParameterOrAnInitialState) {
    // Evaluates the same inputs without any override, to show that the unchanged files are
    // accepted.
    const TResult a = RunCli({"eval", "-p", Params, "-d", Drivers, "-t", "3", "-f", "csv"}, Dir);
    const TResult b = RunCli({"run", "-p", Params, "-d", Drivers, "-o", Output, "--start", "1",
                              "--stop", "2", "--set", "MC=60", "--set", "rUDOC=0.06"},
                             Dir);
    EXPECT_EQ(a.ExitCode, 0) << a.Err;
    EXPECT_EQ(b.ExitCode, 0) << b.Err;
    const std::string out = test::ReadBytes(Output);
    // The initial row (time 0) holds microbial carbon 60.
    const std::size_t row = out.find("\r\n0, ");
    ASSERT_NE(row, std::string::npos);
    // Skips the line break, so that field points at the first character of the time column.
    std::size_t field = row + 2;
    // Each step moves past one separator, so 18 steps lead from column 0 to column 18. Time and
    // the six drivers take columns 0 to 6, which makes this the twelfth column after them. A
    // column added or moved ahead of it changes the count.
    for (int k = 0; k < 6 + 12; ++k) field = out.find(", ", field) + 2;
    // The separator is compared too, so 60.5 or 600 would not pass.
    EXPECT_EQ(out.substr(field, 4), "60, ");
    EXPECT_EQ(test::ReadBytes(Params), GoodParams) << "the parameter file is never written";
}

TEST_F(Cli, EvalPrintsEveryProcessValue) {
    const TResult json =
        RunCli({"eval", "-p", Params, "-d", Drivers, "-t", "3", "-f", "json"}, Dir);
    EXPECT_EQ(json.ExitCode, 0) << json.Err;
    // The JSON is searched as text, so the order of the keys and the spacing between them are part
    // of what is checked.
    EXPECT_NE(json.Out.find("\"symbol\": \"TotalN\""), std::string::npos);
    EXPECT_NE(
        json.Out.find("\"symbol\": \"kmuptake_DOC\", \"name\": \"kmuptake_DOC\", \"value\": -999"),
        std::string::npos);
    // Every bit, the sign of a zero included.
    test::WriteBytes(
        Drivers,
        "Time, a, b, c, d, e, f\r\ndays, u, u, u, u, u, u\r\n1, 12, 180, -0, 0, 0.01, 0\r\n");
    const TResult zero =
        RunCli({"eval", "-p", Params, "-d", Drivers, "-t", "3", "-f", "json"}, Dir);
    // The third value after the time is -0 and the fourth is 0. Both compare equal as numbers, so
    // only the printed text can show that the sign survived reading and writing.
    EXPECT_NE(zero.Out.find("\"symbol\": \"DONinput\", \"name\": \"DON driver\", \"value\": -0,"),
              std::string::npos)
        << zero.Out.substr(0, 800);
    EXPECT_NE(zero.Out.find("\"symbol\": \"DINinput\", \"name\": \"DIN driver\", \"value\": 0,"),
              std::string::npos);
    const TResult table = RunCli({"eval", "-p", Params, "-d", Drivers, "-t", "3"}, Dir);
    EXPECT_EQ(table.ExitCode, 0);
    EXPECT_NE(table.Out.find("dppSOMdt"), std::string::npos);
    const TResult csv = RunCli({"eval", "-p", Params, "-d", Drivers, "-t", "3", "-f", "csv"}, Dir);
    // Counts line ends, so the last row must end with one too: one heading line and 201 values.
    int lines = 0;
    for (char c : csv.Out) lines += c == '\n';
    EXPECT_EQ(lines, 1 + 201);
}

// Options the options window would correct are refused with its message.
TEST_F(Cli, OptionsThatWouldBeCorrectedAreRefused) {
    // Options are added to a command that is valid without them, and Message needs to be only a
    // part of the error text. The first option labels a failure, so a case needs at least one.
    struct Case {
        std::vector<std::string> Options;
        const char* Message;
    };
    // The run goes from 0 to 10, which is why an output step of 12 and an offset of 11 are too
    // large. With the default integrator step, 0.5 is too small an output step and 2.5 is no
    // multiple. An integrator step of 2 is refused from the other side: the untouched output step
    // is then the smaller one.
    const Case cases[] = {
        {{"--output-step", "0.5"}, "Output time step is less than integrator time step."},
        {{"--output-step", "2.5"}, "Output time step must be a multiple of integrator time step."},
        {{"--output-step", "12"}, "Output time step is greater than run length."},
        {{"--time-step", "2"}, "Output time step is less than integrator time step."},
        {{"--time-step", "0.5", "--discrete-step", "0.75"},
         "Discrete time step must be a multiple"},
        {{"--output-offset", "2.5"}, "Invalid output offset. \"2.5\" is an invalid integer"},
        {{"--output-offset", "11"}, "Output offset is greater than simulation length."},
        {{"--set", "nosuch=1"}, "nosuch is neither a parameter nor a state"},
        {{"--set", "MC=abc"}, "\"abc\" is an invalid float"},
        {{"--time-step", "0"}, "--time-step must be a number greater than 0"},
        {{"--repeat-drivers", "1.5"}, "--repeat-drivers must be a whole number"},
        {{"--error-multiplier", "0"}, "--error-multiplier must be a whole number of 1 or more"},
        {{"--bogus"}, "--bogus"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"run",  "-p",      Params, "-d",     Drivers, "-o",
                                         Output, "--start", "0",    "--stop", "10"};
        args.insert(args.end(), c.Options.begin(), c.Options.end());
        const TResult r = RunCli(args, Dir);
        EXPECT_EQ(r.ExitCode, 2) << c.Options[0];
        EXPECT_NE(r.Err.find(c.Message), std::string::npos) << r.Err;
        // Output is never created by an earlier case either, so its absence shows that the refusal
        // comes before the file is opened.
        EXPECT_FALSE(std::filesystem::exists(Output)) << c.Options[0];
    }
    // An equal start and stop is refused as well: the stop time has to be strictly greater.
    const TResult r = RunCli(
        {"run", "-p", Params, "-d", Drivers, "-o", Output, "--start", "5", "--stop", "5"}, Dir);
    EXPECT_EQ(r.ExitCode, 2);
    EXPECT_NE(r.Err.find("the stop time must be greater than the start time"), std::string::npos);
}

// Malformed input files: one line naming the file, exit code 1 or 2, and no file changed.
TEST_F(Cli, BadFilesGiveOneLineNamingTheFileAndChangeNothing) {
    std::string binary;
    // 7919 is odd, so any 256 consecutive steps give every byte value once, zero bytes and line
    // breaks included. The content is the same in each run of the test.
    for (int i = 0; i < 3000; ++i) binary += static_cast<char>((i * 7919) % 256);
    // Cut at half the bytes, without regard to where a line ends.
    std::string truncatedParams = GoodParams.substr(0, GoodParams.size() / 2);
    std::string hugeParams = GoodParams;
    // Parameter lines have fixed columns: the value begins 26 characters into the line and is 25
    // wide. The new text is padded to the same 25 so that the rest of the line keeps its place.
    // 1e999 is well formed but beyond the range of a double, whose largest value is about 1.8e308.
    hugeParams.replace(hugeParams.find("\r\n") + 2 + 26, 25, "1e999                    ");
    std::string otherModel = GoodParams;
    // The file begins with the seven letters of the model's name. Seven others take their place,
    // so nothing else in the file moves.
    otherModel.replace(0, 7, "Otherwo");
    // Repeats up to 200 bytes from the second line on, so the surplus looks like genuine parameter
    // lines rather than noise.
    std::string extraLines = GoodParams + GoodParams.substr(GoodParams.find("\r\n") + 2, 200);
    std::string oneLineMissing = GoodParams;
    // Steps over 50 line breaks and so finds the start of the 51st line, well inside the file.
    const std::size_t line50 = [&] {
        std::size_t at = 0;
        for (int k = 0; k < 50; ++k) at = oneLineMissing.find("\r\n", at) + 2;
        return at;
    }();
    // The length runs from the start of the line through its own line break, so no empty line
    // remains and everything below moves up by one.
    oneLineMissing.erase(line50, oneLineMissing.find("\r\n", line50) + 2 - line50);
    const std::string drivers = GoodDrivers(20);
    // Four fields where the names line has seven. The row follows 20 good ones, so the fault is
    // met only at the end of the file.
    std::string fewFields = drivers + "21, 12, 191, 0.001\r\n";
    // 21.0 equals a whole number, but the time must also be written as one.
    std::string wholeTime = drivers + "21.0, 12, 191, 0.001, 0.002, 0.01, 0.0005\r\n";
    std::string hugeValue = drivers + "21, 1e999, 191, 0.001, 0.002, 0.01, 0.0005\r\n";
    // Cuts in front of day 1 and keeps the line break that ends the units line, which leaves two
    // complete heading lines and no data.
    std::string headersOnly = drivers.substr(0, drivers.find("\r\n1,") + 2);
    // The headings have two columns and the row has four.
    std::string outputFewFields = "Time, a\r\nunits, b\r\n0, 1, 2, 3\r\n";
    // The oversized number stands in the time column. The 621 commas after it make a row of 622
    // fields.
    std::string outputHuge =
        "Time\r\ndays\r\n" + std::string("1e999") + std::string(207 * 3, ',') + "\r\n";

    struct Case {
        // Used only in failure messages, to tell which case went wrong.
        const char* Name;
        const char* Kind; // which file gets the bad content: params, drivers, output
        std::string Content;
    };
    const Case cases[] = {
        {"empty parameter file", "params", ""},
        {"truncated parameter file", "params", truncatedParams},
        {"binary parameter file", "params", binary},
        {"huge parameter value", "params", hugeParams},
        {"parameter file of another model", "params", otherModel},
        {"parameter file with extra lines", "params", extraLines},
        {"parameter file with one line missing", "params", oneLineMissing},
        {"empty driver file", "drivers", ""},
        {"driver file with headers only", "drivers", headersOnly},
        {"binary driver file", "drivers", binary},
        {"driver row with too few fields", "drivers", fewFields},
        {"driver time that is not whole", "drivers", wholeTime},
        {"huge driver value", "drivers", hugeValue},
        {"output file with too few fields", "output", outputFewFields},
        {"binary output file", "output", "h\r\nu\r\n" + binary},
        {"huge output value", "output", outputHuge},
    };
    for (const Case& c : cases) {
        // Restores the good parameter and driver files that the previous case overwrote, so that
        // only one file is bad at a time. Output is not restored, which does no harm because the
        // cases that use it come last and each replaces its whole content.
        SetUp();
        // Made a string so that the comparisons below look at the text and not at the addresses of
        // two literals.
        const std::string kind = c.Kind;
        // Bound to one of the fixture's paths, which is both the file to damage and the name the
        // error message must contain.
        const std::string& target = kind == "params"    ? Params
                                    : kind == "drivers" ? Drivers
                                                        : Output;
        test::WriteBytes(target, c.Content);
        const auto before = Snapshot(Dir);
        std::vector<std::vector<std::string>> commands;
        if (kind == "output") {
            // Among the commands used here only check reads an output file, so this kind has a
            // single command. A bad parameter or driver file is tried with run, eval and check,
            // which have to refuse it alike.
            commands.push_back({"check", "-o", Output});
        } else {
            commands.push_back({"run", "-p", Params, "-d", Drivers, "-o", Dir.File("new.out"),
                                "--start", "1", "--stop", "10"});
            commands.push_back({"eval", "-p", Params, "-d", Drivers, "-t", "3"});
            commands.push_back({"check", kind == "params" ? "-p" : "-d", target});
        }
        for (const auto& args : commands) {
            const TResult r = RunCli(args, Dir);
            EXPECT_TRUE(r.ExitCode == 1 || r.ExitCode == 2)
                << c.Name << " / " << args[0] << ": " << r.ExitCode;
            EXPECT_NE(r.Err.find(target), std::string::npos)
                << c.Name << " / " << args[0] << ": " << r.Err;
            // One line break in the whole error text means exactly one finished line, with no
            // usage text or second message after it.
            EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << c.Name << ": " << r.Err;
            // The run command names new.out as its output, so this also shows that no partly
            // written output stays behind.
            EXPECT_EQ(Snapshot(Dir), before) << c.Name << " / " << args[0];
        }
    }
}

TEST_F(Cli, MissingFilesAndFoldersAreNamed) {
    // Named is the part of the error text that identifies the culprit. Apart from files and
    // folders that do not exist, the cases give the parameter file as its own output, and a folder
    // where a parameter file belongs.
    const struct {
        std::vector<std::string> Args;
        std::string Named;
    } cases[] = {
        {{"run", "-p", Dir.File("none.par"), "-d", Drivers, "-o", Output, "--start", "1", "--stop",
          "2"},
         "none.par"},
        {{"run", "-p", Params, "-d", Dir.File("none.drr"), "-o", Output, "--start", "1", "--stop",
          "2"},
         "none.drr"},
        {{"run", "-p", Params, "-d", Drivers, "-o", Dir.File("no/such/x.out"), "--start", "1",
          "--stop", "2"},
         "x.out"},
        {{"run", "-p", Params, "-d", Drivers, "-o", Params, "--start", "1", "--stop", "2"},
         "site.par"},
        {{"eval", "-p", Dir.Path().string(), "-d", Drivers, "-t", "1"}, Dir.Path().string()},
    };
    for (const auto& c : cases) {
        const auto before = Snapshot(Dir);
        const TResult r = RunCli(c.Args, Dir);
        EXPECT_TRUE(r.ExitCode == 1 || r.ExitCode == 2) << r.Err;
        EXPECT_NE(r.Err.find(c.Named), std::string::npos) << r.Err;
        // In the case where the output is the parameter file, this proves that the input was not
        // overwritten.
        EXPECT_EQ(Snapshot(Dir), before);
    }
}

// The observations of the fit tests: microbial carbon by symbol and nitrogen by name (in
// other letter case), with standard deviations, a missing value, one time before the run's
// rows and one after them.
constexpr const char* Observations = "# site A\r\n"
                                     "time,MC,MICROBEN,microben sd\r\n"
                                     "2.5,49.5,6.4,0.2\r\n"
                                     "-3,50,6.5,\r\n"
                                     "4,50.2,NA,\r\n"
                                     "9,51,6.6,0.1\r\n"
                                     "1,50.1,6.45,0.1\r\n";

TEST_F(Cli, FitPrintsTheCoresResultsInEveryFormat) {
    // Makes the output file that the fit reads, with rows for times 0 to 5. Nothing below makes
    // sense without it, so a failure ends the test here.
    ASSERT_EQ(RunCli({"run", "-p", Params, "-d", Drivers, "-o", Output, "--start", "1", "--stop",
                      "5", "-q"},
                     Dir)
                  .ExitCode,
              0);
    const std::string obsFile = Dir.File("obs.csv");
    test::WriteBytes(obsFile, Observations);
    // What the core gives, the output file loaded as the command loads it.
    auto state = std::make_unique<TModelState>();
    // Names the model definition and the state arrays for the table and the catalogue below. The
    // state must outlive the table that was built on them.
    const TModelState& s = *state;
    TOutputTable table(s.ModelDef, s.Drive, s.Stat, s.Proc);
    table.LoadFromFile(Output);
    // The expected statistics come from the same library calls on the same files. What is tested
    // is therefore how the command loads, prints and rounds, not the arithmetic of the fit.
    const std::vector<TVariableFit> fits =
        FitObservations(table, ReadObservationFile(obsFile, TColumnCatalogue(s)));
    ASSERT_EQ(fits.size(), 2u);
    // Carbon has observations at 2.5, -3, 4, 9 and 1. Those at -3 and 9 lie outside the rows and
    // count as left out, and 2.5 is used although it falls between two rows.
    EXPECT_EQ(fits[0].Fit.N, 3); // rows 0 to 5: 1, 2.5 and 4
    EXPECT_EQ(fits[0].Fit.LeftOut, 2);
    // Nitrogen is NA at time 4, so only 2.5 and 1 remain. The missing value counts neither as a
    // pair nor as left out, which keeps the latter at 2.
    EXPECT_EQ(fits[1].Fit.N, 2);
    EXPECT_EQ(fits[1].Fit.LeftOut, 2);

    const TResult csv = RunCli({"fit", "--observations", obsFile, Output, "-f", "csv"}, Dir);
    EXPECT_EQ(csv.ExitCode, 0) << csv.Err;
    EXPECT_EQ(csv.Err, "");
    const std::vector<std::string> lines = test::SplitCrLf(csv.Out);
    ASSERT_EQ(lines.size(), 3u) << csv.Out;
    EXPECT_EQ(lines[0], "symbol,name,units,n,left_out,bias,rmse,nrmse,nse,kge,r2");
    const TResult json = RunCli({"fit", "--observations", obsFile, Output, "-f", "json"}, Dir);
    EXPECT_EQ(json.ExitCode, 0) << json.Err;
    for (std::size_t v = 0; v < fits.size(); ++v) {
        const TVariableFit& f = fits[v];
        // Every statistic at full precision: read back, the same double.
        const double values[] = {f.Fit.Bias, f.Fit.Rmse, f.Fit.Nrmse,
                                 f.Fit.Nse,  f.Fit.Kge,  f.Fit.R2};
        // Builds the whole CSV row, so a column that is missing, added or moved makes the
        // comparison fail.
        std::string row = f.Variable.Symbol + "," + f.Variable.Name + "," + f.Variable.Units + "," +
                          std::to_string(f.Fit.N) + "," + std::to_string(f.Fit.LeftOut);
        std::string object = "{\"symbol\": \"" + f.Variable.Symbol + "\", \"name\": \"" +
                             f.Variable.Name + "\", \"units\": \"" + f.Variable.Units +
                             "\", \"n\": " + std::to_string(f.Fit.N) +
                             ", \"left_out\": " + std::to_string(f.Fit.LeftOut);
        const char* names[] = {"bias", "rmse", "nrmse", "nse", "kge", "r2"};
        for (int k = 0; k < 6; ++k) {
            // 17 significant digits are enough to bring any double back unchanged.
            const std::string text = FormatGeneral(values[k], 17);
            // Confirms that the text reads back as the same double before it is used as the
            // expected value. A NaN equals nothing, not even itself, so every statistic must also
            // be defined here.
            ASSERT_EQ(StrToFloat(text), values[k]) << text;
            row += "," + (std::isnan(values[k]) ? std::string("NA") : text);
            object += std::string(", \"") + names[k] +
                      "\": " + (std::isnan(values[k]) ? std::string("null") : text);
        }
        EXPECT_EQ(lines[1 + v], row);
        // The closing brace shows that r2 is the last key of the object.
        EXPECT_NE(json.Out.find(object + "}"), std::string::npos) << object << "\n" << json.Out;
    }
    // Microbial nitrogen has two pairs: its NSE is defined, and so is everything else.
    EXPECT_NE(json.Out.find("\"rows\": 6,\n  \"first_time\": 0,\n  \"last_time\": 5,"),
              std::string::npos)
        << json.Out;

    const TResult text = RunCli({"fit", "--observations", obsFile, Output}, Dir);
    EXPECT_EQ(text.ExitCode, 0) << text.Err;
    EXPECT_TRUE(text.Out.starts_with("Fit of output file \"" + Output +
                                     "\" (6 rows, times 0 to 5) to observation file \"" + obsFile +
                                     "\"\n"))
        << text.Out;
    EXPECT_NE(text.Out.find("\nVariable  Symbol  Units  n  Left out"), std::string::npos)
        << text.Out;
    // The blanks are the padding of the text table, which depends on the widest entry in each
    // column.
    EXPECT_NE(text.Out.find("\nmicrobeC  MC      gCm-2  3         2  "), std::string::npos)
        << text.Out;
}

TEST_F(Cli, FitShowsWhatIsNotDefinedAsNA) {
    ASSERT_EQ(RunCli({"run", "-p", Params, "-d", Drivers, "-o", Output, "--start", "1", "--stop",
                      "5", "-q"},
                     Dir)
                  .ExitCode,
              0);
    const std::string obsFile = Dir.File("obs.csv");
    // One observation within the rows, another outside.
    test::WriteBytes(obsFile, "time\tT\n3\t12\n30\t11\n");
    const TResult text = RunCli({"fit", "--observations", obsFile, Output}, Dir);
    EXPECT_EQ(text.ExitCode, 0) << text.Err;
    // With a single pair, bias and errors are 0, but there is no variation to compare with, so
    // NSE, KGE and r2 have no value. They are printed as NA instead of a number.
    EXPECT_NE(text.Out.find(
                  "\nTemperature  T       oC     1         1     0     0      0   NA   NA  NA\n"),
              std::string::npos)
        << text.Out;
    const TResult csv = RunCli({"fit", "--observations", obsFile, Output, "-f", "csv"}, Dir);
    EXPECT_NE(csv.Out.find("\r\nT,Temperature,oC,1,1,0,0,0,NA,NA,NA\r\n"), std::string::npos)
        << csv.Out;
}

TEST_F(Cli, FitRefusesBadInputWithOneLineAndTheExitCodes) {
    ASSERT_EQ(RunCli({"run", "-p", Params, "-d", Drivers, "-o", Output, "--start", "1", "--stop",
                      "5", "-q"},
                     Dir)
                  .ExitCode,
              0);
    const std::string obsFile = Dir.File("obs.csv");
    const std::string badObs = Dir.File("bad.csv");
    test::WriteBytes(obsFile, Observations);
    test::WriteBytes(badObs, "time,MC\n1,2\n1,3\n");
    const std::string badOutput = Dir.File("bad.out");
    test::WriteBytes(badOutput, "Time\r\ndays\r\n0, x\r\n");
    const std::string backwards = Dir.File("backwards.out");
    {
        // The two headings come first, so lines[3] is the row of time 1 and lines[4] that of time
        // 2. Written in reverse they give an output whose second row goes back from 2 to 1.
        // SplitCrLf takes the line breaks off, so they are added again.
        const auto lines = test::SplitCrLf(test::ReadBytes(Output));
        test::WriteBytes(backwards, lines[0] + "\r\n" + lines[1] + "\r\n" + lines[4] + "\r\n" +
                                        lines[3] + "\r\n");
    }
    // In these cases exit code 1 goes with a file that is missing or cannot be used, and 2 with a
    // wrong command line. An empty Message leaves the wording open, but the error must still be a
    // single line.
    const struct {
        std::vector<std::string> Args;
        int ExitCode;
        std::string Message;
    } cases[] = {
        {{"fit", "--observations", badObs, Output},
         1,
         "orvane-run: observation file \"" + badObs +
             "\", line 3: the time 1 stands on line 2 too; every row needs a time of its own\n"},
        {{"fit", "--observations", Dir.File("none.csv"), Output},
         1,
         "orvane-run: observation file \"" + Dir.File("none.csv") +
             "\": the file does not exist\n"},
        {{"fit", "--observations", obsFile, Dir.File("none.out")},
         1,
         "orvane-run: output file \"" + Dir.File("none.out") + "\": the file does not exist\n"},
        {{"fit", "--observations", obsFile, badOutput},
         1,
         "orvane-run: output file \"" + badOutput + "\", line 3: \" x\" is an invalid float\n"},
        {{"fit", "--observations", obsFile, backwards},
         1,
         "orvane-run: output file \"" + backwards +
             "\": the time of row 2, 1, lies before the time of the row above it, 2; the rows "
             "must be in time order\n"},
        {{"fit", Output},
         2,
         "orvane-run: error: --observations is required (see orvane-run --help)\n"},
        {{"fit", "--observations", obsFile},
         2,
         "orvane-run: error: OUTPUT_FILE is required, or --params, --drivers, --start and "
         "--stop to run the model first\n"},
        {{"fit", "--observations", obsFile, Output, "--start", "1"},
         2,
         "orvane-run: error: give either OUTPUT_FILE or the run's options (--params, --drivers, "
         "--start, --stop, ...), not both\n"},
        {{"fit", "--observations", obsFile, "-p", Params, "-d", Drivers, "--start", "1"},
         2,
         "orvane-run: error: --stop is required to run the model first\n"},
        {{"fit", "--observations", obsFile, "-p", Params, "-d", Drivers, "--start", "1", "--stop",
          "5", "--time-step", "0"},
         2,
         ""},
        {{"fit", "--observations", obsFile, Output, "-f", "xml"}, 2, ""},
    };
    for (const auto& c : cases) {
        const auto before = Snapshot(Dir);
        const TResult r = RunCli(c.Args, Dir);
        EXPECT_EQ(r.ExitCode, c.ExitCode) << r.Err;
        // Refused input must leave standard output empty, so that a caller reading CSV or JSON
        // from it never receives half a result.
        EXPECT_EQ(r.Out, "");
        if (!c.Message.empty()) {
            EXPECT_EQ(r.Err, c.Message);
        }
        EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << r.Err;
        EXPECT_EQ(Snapshot(Dir), before);
    }
}

// fit with the options of run: the run is made first, exactly as run makes it, and its rows
// are fitted at full precision; no output file is written unless one is named.
TEST_F(Cli, FitRunsTheModelFirstWithTheOptionsOfRun) {
    const std::string obsFile = Dir.File("obs.csv");
    test::WriteBytes(obsFile, Observations);
    // Shared options, appended after the command's own. The session further down has to be set up
    // with the same files, times and value of MC, or its statistics would differ.
    const std::vector<std::string> run{"-p",     Params, "-d",    Drivers, "--start", "1",
                                       "--stop", "5",    "--set", "MC=55", "-q"};
    std::vector<std::string> args{"fit", "--observations", obsFile, "-f", "json"};
    args.insert(args.end(), run.begin(), run.end());
    // Taken after the observation file is written, so that this file is part of both snapshots.
    const auto before = Snapshot(Dir);
    const TResult fitted = RunCli(args, Dir);
    EXPECT_EQ(fitted.ExitCode, 0) << fitted.Err;
    EXPECT_EQ(fitted.Err, "");
    EXPECT_EQ(Snapshot(Dir), before) << "no output file";
    EXPECT_NE(fitted.Out.find("\"output_file\": null,\n  \"parameter_file\": \"" + Params + "\""),
              std::string::npos)
        << fitted.Out;

    // The same run by the session, as run makes it: the same statistics to the bit.
    TSession session;
    // The overrides go in after the parameter file because they replace values that come from it.
    // The run settings are applied last, just before the run.
    session.OpenParamFile(Params);
    session.ApplySets({"MC=55"});
    session.OpenDriverFile(Drivers);
    TRunSettings settings;
    settings.Time_Start = 1;
    settings.Time_Stop = 5;
    // Starts from the session's own options so that only the output file is switched off and the
    // rest keeps its values.
    settings.RunOptions = session.Options();
    settings.RunOptions.OutputFile = false;
    session.ApplyRunSettings(settings);
    ASSERT_FALSE(session.Run().Failed);
    const std::vector<TVariableFit> fits = FitObservations(
        session.Table(), ReadObservationFile(obsFile, TColumnCatalogue(session.State())));
    ASSERT_EQ(fits.size(), 2u);
    // The command and the session compute independently, so agreement at 17 digits means the same
    // double. One statistic of each variable is compared, and the comma shows that the number ends
    // there.
    EXPECT_NE(fitted.Out.find("\"rmse\": " + FormatGeneral(fits[0].Fit.Rmse, 17) + ","),
              std::string::npos)
        << fitted.Out;
    EXPECT_NE(fitted.Out.find("\"bias\": " + FormatGeneral(fits[1].Fit.Bias, 17) + ","),
              std::string::npos)
        << fitted.Out;

    // With --output the rows are written as run writes them.
    args.insert(args.end(), {"-o", Output});
    const TResult written = RunCli(args, Dir);
    EXPECT_EQ(written.ExitCode, 0) << written.Err;
    ASSERT_EQ(RunCli({"run", "-p", Params, "-d", Drivers, "-o", Dir.File("run.out"), "--start", "1",
                      "--stop", "5", "--set", "MC=55", "-q"},
                     Dir)
                  .ExitCode,
              0);
    // Compared byte for byte with the file that run writes from the same options.
    EXPECT_EQ(test::ReadBytes(Output), test::ReadBytes(Dir.File("run.out")));

    // A run that cannot be made gives no fit.
    test::WriteBytes(Drivers, GoodDrivers(3) + "4, x, 174, 0.001, 0.002, 0.01, 0.0005\r\n");
    const TResult failed = RunCli(args, Dir);
    EXPECT_EQ(failed.ExitCode, 1);
    EXPECT_EQ(failed.Out, "");
    EXPECT_NE(failed.Err.find("driver file \"" + Drivers + "\", line 6"), std::string::npos)
        << failed.Err;
}

TEST_F(Cli, TemplateWritesANewParameterFileOnlyWhenAsked) {
    const std::string file = Dir.File("new.par");
    EXPECT_EQ(RunCli({"template", "--params", file}, Dir).ExitCode, 0);
    // A new parameter file begins with the name of the model.
    EXPECT_EQ(test::ReadBytes(file).substr(0, 7), "Fenwort");
    // The file exists already, so the command must fail and leave the content as it was. With
    // --force the same command succeeds.
    const TResult again = RunCli({"template", "--params", Params}, Dir);
    EXPECT_EQ(again.ExitCode, 1);
    EXPECT_EQ(test::ReadBytes(Params), GoodParams);
    EXPECT_EQ(RunCli({"template", "--params", Params, "--force"}, Dir).ExitCode, 0);
    // The template's content differs from what the fixture wrote, so a difference shows that the
    // file really was replaced.
    EXPECT_NE(test::ReadBytes(Params), GoodParams);
}

TEST_F(Cli, AFailedRunReportsTheModelsMessage) {
    // Without microbial nitrogen the equations divide by zero: the run fails at once, with
    // the model's own message, which names the process and the time.
    const TResult r = RunCli({"run", "-p", Params, "-d", Drivers, "-o", Output, "--start", "1",
                              "--stop", "5", "--set", "MN=0"},
                             Dir);
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_EQ(r.Err, "orvane-run: the run failed at time 1: Floating point division by zero in "
                     "process MCtoMN (microbialC:N) at day 1\n");
    std::string params = GoodParams;
    // The line break in front and the blank behind the name make sure that a whole name at the
    // start of a line is found, not part of a longer one.
    const std::size_t mn = params.find("\r\nmicrobeN ");
    ASSERT_NE(mn, std::string::npos);
    // Skips the line break and the 26 characters before the value, then overwrites the value's 25
    // columns with a padded 0. eval is given its zero through the file here, whereas the run above
    // got it through --set.
    params.replace(mn + 2 + 26, 25, "0                        ");
    test::WriteBytes(Params, params);
    const TResult e = RunCli({"eval", "-p", Params, "-d", Drivers, "-t", "3.5"}, Dir);
    EXPECT_EQ(e.ExitCode, 1);
    // The same cause, reported with the time that was asked for, 3.5, and not with a whole day.
    EXPECT_EQ(e.Err, "orvane-run: the model's equations failed at time 3.5: Floating point "
                     "division by zero in process MCtoMN (microbialC:N) at day 3.5\n");
}

// A run past the driver file's last day holds that day's drivers: one line on standard error
// says so after the run. The last row holds for its own day, and drivers repeated with the
// file's period start again at its first row.
TEST_F(Cli, ARunPastTheLastDriverDaySaysSo) {
    const std::string warning =
        "orvane-run: warning: The run went past the last day of the driver file (day 20): from "
        "there on the drivers of that day were held. Repeat the drivers (--repeat-drivers 20) "
        "to run the series again.\n";
    // The drivers cover 20 days. Stopping at 20 needs nothing more, while 21 needs one day too
    // many. Repeated every 20 days they never run out, but with a period of 25 the days 21 to 25
    // of each round have no row and hold day 20. The last case shows that the warning does not
    // depend on an output file being written.
    const struct {
        std::vector<std::string> Options;
        bool Warned;
    } cases[] = {
        {{"--stop", "20"}, false},
        {{"--stop", "21"}, true},
        {{"--stop", "60", "--repeat-drivers", "20"}, false},
        {{"--stop", "60", "--repeat-drivers", "25"}, true},
        {{"--stop", "21", "--no-output-file"}, true},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"run",   "-q", "-p",   Params,    "-d",
                                         Drivers, "-o", Output, "--start", "1"};
        args.insert(args.end(), c.Options.begin(), c.Options.end());
        const TResult r = RunCli(args, Dir);
        EXPECT_EQ(r.ExitCode, 0) << r.Err;
        // Compares all of standard error: the warning appears once although -q is given, and
        // nothing else stands beside it. The label is the stop time, the second entry of Options,
        // so a case needs at least two.
        EXPECT_EQ(r.Err, c.Warned ? warning : "") << c.Options[1];
    }
}

// --no-output-file needs no output file and writes none; the summary counts the rows
// computed. It cannot go with periodic writes, which write to the output file.
TEST_F(Cli, WithoutAnOutputFileNothingIsWrittenOrSaidToBe) {
    const auto before = Snapshot(Dir);
    const TResult r = RunCli({"run", "-q", "-p", Params, "-d", Drivers, "--no-output-file",
                              "--start", "1", "--stop", "5"},
                             Dir);
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Err, "");
    // The summary goes to standard output even with -q. It counts the same six rows as a run with
    // a file, times 0 to 5.
    EXPECT_TRUE(r.Out.starts_with("Finished at time 6: 6 rows computed, no output file in "))
        << r.Out;
    EXPECT_EQ(r.Out.find("written"), std::string::npos) << r.Out;
    EXPECT_EQ(Snapshot(Dir), before);

    // An output name is given here as well, so the refusal is about --write-every together with
    // --no-output-file and not about a missing name.
    const TResult periodic =
        RunCli({"run", "-q", "-p", Params, "-d", Drivers, "-o", Output, "--no-output-file",
                "--write-every", "2", "--start", "1", "--stop", "5"},
               Dir);
    EXPECT_EQ(periodic.ExitCode, 2);
    EXPECT_EQ(periodic.Err, "orvane-run: error: --write-every appends the output to the output "
                            "file during the run, and --no-output-file asks for none: give one "
                            "of the two\n");
    // Neither an output name nor --no-output-file: the choice must be made, and the message
    // mentions both ways.
    const TResult unnamed =
        RunCli({"run", "-q", "-p", Params, "-d", Drivers, "--start", "1", "--stop", "5"}, Dir);
    EXPECT_EQ(unnamed.ExitCode, 2);
    EXPECT_NE(unnamed.Err.find("--output is required (or --no-output-file"), std::string::npos)
        << unnamed.Err;
    EXPECT_EQ(Snapshot(Dir), before);
}

// An output file that cannot be written is refused before the run: nothing is computed.
TEST_F(Cli, AnOutputFileThatCannotBeWrittenIsRefusedFirst) {
    // No ordinary file can be created directly in /proc, whatever rights the user has, so the
    // first case also works for a privileged user. The second passes an empty name, which is told
    // apart from giving no -o at all: exit code 1 here, 2 for the missing option.
    const struct {
        std::string Output;
        std::string Message;
    } cases[] = {
        {"/proc/orvane-cli-test.out",
         "orvane-run: output file \"/proc/orvane-cli-test.out\": cannot be written: no file can "
         "be created in its folder (No such file or directory)\n"},
        {"", "orvane-run: no output file is named\n"},
    };
    for (const auto& c : cases) {
        const TResult r = RunCli({"run", "-q", "-p", Params, "-d", Drivers, "-o", c.Output,
                                  "--start", "1", "--stop", "5"},
                                 Dir);
        EXPECT_EQ(r.ExitCode, 1);
        EXPECT_EQ(r.Err, c.Message);
        // The summary of a finished run would stand here, so empty output shows that none was
        // made.
        EXPECT_EQ(r.Out, "");
    }
}

// check reads what a run reads and warns of what a run would read silently: values that are
// not numbers in a parameter file, driver rows with another number of fields than the names
// line.
TEST_F(Cli, CheckWarnsOfWhatARunWouldReadSilently) {
    std::string params = GoodParams;
    // Changes one value in the text of the parameter file through the reference it captures. The
    // name should end in a blank so that it matches completely. A value may have at most 25
    // characters: with more, the subtraction that gives the padding would wrap around. A name that
    // is not found ends only this lambda, not the test.
    const auto putValue = [&params](const std::string& name, const std::string& value) {
        const std::size_t line = params.find("\r\n" + name);
        ASSERT_NE(line, std::string::npos) << name;
        params.replace(line + 2 + 26, 25, value + std::string(25 - value.size(), ' '));
    };
    putValue("microbeN ", "-Inf");
    putValue("kmtempresponse ", "NaN");
    test::WriteBytes(Params, params);
    std::string drivers = GoodDrivers(20);
    const std::size_t day3 = drivers.find("\r\n3, ");
    drivers.replace(day3 + 2, drivers.find("\r\n", day3 + 2) - day3 - 2, "3, 8,9, 3, 0,0,0,0");
    test::WriteBytes(Drivers, drivers);
    const TResult r = RunCli({"check", "-p", Params, "-d", Drivers}, Dir);
    // Warnings do not make the check fail: the exit code is 0, and they go to standard output with
    // the rest of the report.
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Err, "");
    // The line numbers are those of the two parameters in the file the fixture writes, so they
    // change if lines are added or moved there.
    EXPECT_NE(r.Out.find("\n  warning: line 14: MN (microbeN) is -Inf: a run with it fails or "
                         "computes NaN\n  warning: line 35: kmslope (kmtempresponse) is NaN: a run "
                         "with it fails or computes NaN\n"),
              std::string::npos)
        << r.Out;
    EXPECT_NE(r.Out.find("\n  warning: driver file \"" + Drivers +
                         "\": 1 data row has another number of fields than the names line, "
                         "which has 7: line 5 has 8. "),
              std::string::npos)
        << r.Out;
}

// ---------------------------------------------------------------------------------------
// calibrate and sensitivity
// ---------------------------------------------------------------------------------------

// The example forest under the Seattle weather for 200 days, and observations of microbial
// carbon and DOC every 20 days made by a run of it with two parameters changed.
class CliAnalysis : public ::testing::Test {
protected:
    // Makes observations whose right answer is known: a run with two changed parameters is
    // sampled, and the tests then start from the unchanged parameter file. An assertion that fails
    // here keeps the test body from running.
    void SetUp() override {
        const TResult truth = RunCli(
            Args({"run", "-o", Output, "--set", "resp_mic=0.0215", "--set", "rUDOC=0.95", "-q"}),
            Dir);
        ASSERT_EQ(truth.ExitCode, 0) << truth.Err;
        auto state = std::make_unique<TModelState>();
        TOutputTable table(state->ModelDef, state->Drive, state->Stat, state->Proc);
        table.LoadFromFile(Output);
        // The columns are looked up by the names of the variables, while the observation file's
        // heading uses the symbols MC and DOC.
        const std::int32_t mc = table.GetColumnNumber("microbeC");
        const std::int32_t doc = table.GetColumnNumber("DOC");
        std::string text = "# made by a run with resp_mic 0.0215 and rUDOC 0.95\ntime,MC,DOC\n";
        // Keeps the times that leave 10 when divided by 20: 10, 30 and so on to 190, ten
        // observations in all. Cell gives the text of the output, so the observations have just
        // the digits the file holds.
        for (std::int32_t row = TOutputTable::FirstRow; row < table.RowCount(); ++row)
            if (static_cast<int>(table.Value(0, row)) % 20 == 10)
                text += table.Cell(0, row) + "," + table.Cell(mc, row) + "," +
                        table.Cell(doc, row) + "\n";
        test::WriteBytes(Obs, text);
        // The tests start without the true output, so the name can be used again and only the
        // observations carry the answer.
        std::filesystem::remove(Output);
    }

    // The files and times of the example with `args` after the command.
    std::vector<std::string> Args(std::vector<std::string> args) const {
        // The command has to come first, so it is taken out of args and the rest follows the files
        // and times. args must therefore hold at least the command.
        std::vector<std::string> all = {args[0],
                                        "-p",
                                        ORVANE_EXAMPLES "/temperate-forest.par",
                                        "-d",
                                        ORVANE_EXAMPLES "/seattle_2012_2015.drr",
                                        "--start",
                                        "1",
                                        "--stop",
                                        "200"};
        all.insert(all.end(), args.begin() + 1, args.end());
        return all;
    }

    // Declared before the two paths because they are built from it.
    test::TTempDir Dir;
    std::string Output = Dir.File("truth.out");
    std::string Obs = Dir.File("obs.csv");
};

// The number after "key": in a JSON text.
double JsonValue(const std::string& json, const std::string& key, std::size_t from = 0) {
    // The search begins at from: given the position of a symbol, it finds the first such key after
    // it, which is how one value's entry is picked out of several. The quotation marks are part of
    // the search, so "objective" does not match "objective_before".
    const std::size_t at = json.find("\"" + key + "\": ", from);
    // A missing key gives NaN, which fails any comparison a test makes with it.
    if (at == std::string::npos) return std::nan("");
    // The 4 stands for the two quotation marks, the colon and the blank. For runs, a key of four
    // letters, the number starts 8 characters after the opening mark.
    const std::size_t start = at + key.size() + 4;
    // The number ends at a comma, a closing brace or a line break, whichever comes first.
    return StrToFloat(json.substr(start, json.find_first_of(",}\n", start) - start));
}

TEST_F(CliAnalysis, CalibrateFindsTheTwinsValuesAndSavesThemWithTheTotalResidual) {
    const std::string saved = Dir.File("best.par");
    const TResult r =
        RunCli(Args({"calibrate", "--observations", Obs, "--fit", "resp_mic=0.01:0.04", "--fit",
                     "rUDOC=0.5:2:log", "-f", "json", "--save-params", saved}),
               Dir);
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Err, "");
    // These positions are passed to JsonValue so that "best" is read from the entry of the right
    // parameter.
    const std::size_t resp = r.Out.find("\"symbol\": \"resp_mic\"");
    const std::size_t uptake = r.Out.find("\"symbol\": \"rUDOC\"");
    ASSERT_NE(resp, std::string::npos) << r.Out;
    ASSERT_NE(uptake, std::string::npos) << r.Out;
    // The observations hold 8 significant digits: the truth to about 6.
    EXPECT_NEAR(JsonValue(r.Out, "best", resp), 0.0215, 1e-6);
    EXPECT_NEAR(JsonValue(r.Out, "best", uptake), 0.95, 1e-4);
    EXPECT_GT(JsonValue(r.Out, "standard_error", resp), 0.0);
    const double objective = JsonValue(r.Out, "objective");
    EXPECT_LT(objective, 1e-8);
    // The unchanged parameters fit badly, so the tiny objective above is the work of the search
    // and not of an easy start.
    EXPECT_GT(JsonValue(r.Out, "objective_before"), 0.1);
    EXPECT_NE(r.Out.find("\"saved_params\": \"" + saved + "\""), std::string::npos);

    // The parameter file: the example's with the best values and the objective as the residual.
    auto state = std::make_unique<TModelState>();
    double residual = 0.0;
    ReadParamFile(*state, saved, residual);
    // The parameter file stores numbers in the form FormatExponent gives. The printed objective
    // goes through the same rounding before the two are compared for equality.
    EXPECT_EQ(residual, StrToFloat(FormatExponent(objective)));
    // Also used in the CSV check below. That is a separate calibration, which must arrive at the
    // same double, so the search has to be repeatable.
    const double best = JsonValue(r.Out, "best", resp);
    EXPECT_EQ(state->Par[GetArrayIndex(*state, TVarType::vtParameter, "resp_mic")].Value,
              StrToFloat(FormatExponent(best)));

    // The same as text, and as CSV: one row per value at full precision.
    const TResult text = RunCli(Args({"calibrate", "--observations", Obs, "--fit",
                                      "resp_mic=0.01:0.04", "--fit", "rUDOC=0.5:2:log", "-q"}),
                                Dir);
    EXPECT_EQ(text.ExitCode, 0) << text.Err;
    EXPECT_TRUE(
        text.Out.starts_with("Calibration against observation file \"" + Obs +
                             "\": Levenberg-Marquardt least squares (local), 1 start, seed 1, "
                             "days 1 to 200\n"))
        << text.Out;
    EXPECT_NE(text.Out.find("\nObjective (the total residual): "), std::string::npos);
    const TResult csv =
        RunCli(Args({"calibrate", "--observations", Obs, "--fit", "resp_mic=0.01:0.04", "--fit",
                     "rUDOC=0.5:2:log", "-f", "csv"}),
               Dir);
    const std::vector<std::string> lines = test::SplitCrLf(csv.Out);
    ASSERT_EQ(lines.size(), 3u) << csv.Out;
    EXPECT_EQ(lines[0], "symbol,name,units,kind,scale,low,high,current,best,standard_error,"
                        "at_bound,corr_resp_mic,corr_rUDOC,objective_before,objective");
    // The three numbers after linear are the two bounds and the current value, 0.019, which the
    // example's parameter file supplies.
    EXPECT_TRUE(lines[1].starts_with("resp_mic,resp rate constant,day-1,parameter,linear,0.01,"
                                     "0.04,0.019," +
                                     FormatGeneral(best, 17) + ","))
        << lines[1];
}

TEST_F(CliAnalysis, CalibrateCountsFailedRunsAndGoesOn) {
    // Microbial nitrogen 0 fails the run at once: the search starts there.
    const TResult r =
        RunCli(Args({"calibrate", "--set", "MN=0", "--observations", Obs, "--fit", "MN=0:12",
                     "--algorithm", "bobyqa", "--max-runs", "20", "-f", "json"}),
               Dir);
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_NE(r.Err.find("orvane-run: warning: the run from the current values fails at time 1: "
                         "Floating point division by zero"),
              std::string::npos)
        << r.Err;
    // Both searches stop at the same position only when the first objective_before is followed by
    // null: a failed run has no objective to report.
    EXPECT_EQ(r.Out.find("\"objective_before\": null"), r.Out.find("\"objective_before\""));
    EXPECT_GE(JsonValue(r.Out, "search_failed_runs"), 1.0);
    // The search must end with a usable best value despite the failures it counted.
    EXPECT_TRUE(std::isfinite(JsonValue(r.Out, "objective"))) << r.Out;
}

TEST_F(CliAnalysis, SampleWritesItsDrawsAndSummary) {
    const std::string draws = Dir.File("draws.csv");
    // Three chains with 30 draws in all, not 30 each, as the length of the draws file shows below.
    const TResult r =
        RunCli(Args({"sample", "--observations", Obs, "--fit", "resp_mic=0.01:0.04", "--prior",
                     "resp_mic=normal:0.02:0.01", "--chains", "3", "--draws", "30", "--burn-in",
                     "5", "--draws-file", draws, "-f", "csv", "-q"}),
               Dir);
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    const std::vector<std::string> lines = test::SplitCrLf(r.Out);
    ASSERT_EQ(lines.size(), 2u) << r.Out;
    EXPECT_EQ(lines[0], "symbol,prior,low,high,mean,sd,q2_5,median,q97_5,map,r_hat,"
                        "effective_samples,corr_resp_mic");
    // The prior contains a comma, so the CSV has to put it in quotation marks to keep it one
    // field.
    EXPECT_TRUE(lines[1].starts_with("resp_mic,\"normal(0.02, 0.01)\",0.01,0.04,")) << lines[1];
    const std::vector<std::string> rows = test::SplitCrLf(test::ReadBytes(draws));
    // The heading and 30 draws. The burn-in of 5 adds no rows.
    ASSERT_EQ(rows.size(), 31u);
    EXPECT_EQ(rows[0], "chain,draw,resp_mic,log_likelihood,log_prior");
    EXPECT_TRUE(rows[1].starts_with("1,1,")) << rows[1];
    // The draws' bands: a row per day, five quantiles per series in order.
    const std::string bands = Dir.File("bands.csv");
    // Reads the draws file just as sample wrote it, so the columns chain, draw, log_likelihood and
    // log_prior must be accepted beside the parameter.
    const TResult b = RunCli(
        Args({"bands", "--samples", draws, "--response", "MC", "--output", bands, "-q"}), Dir);
    EXPECT_EQ(b.ExitCode, 0) << b.Err;
    const std::vector<std::string> band = test::SplitCrLf(test::ReadBytes(bands));
    ASSERT_GT(band.size(), 100u);
    EXPECT_EQ(band[0], "time,MC q2.5,MC q25,MC q50,MC q75,MC q97.5");
    // A misspelt column has to be refused by name. Ignoring it would give bands in which one
    // parameter silently never varies.
    test::WriteBytes(Dir.File("bad.csv"), "resp_mic,rUDCO\n0.02,1\n");
    const TResult bad =
        RunCli(Args({"bands", "--samples", Dir.File("bad.csv"), "--response", "MC"}), Dir);
    EXPECT_EQ(bad.ExitCode, 1);
    EXPECT_NE(bad.Err.find("line 1: \"rUDCO\" is neither a parameter nor a state"),
              std::string::npos)
        << bad.Err;

    // A prior for a value that is not sampled, and one that is not a prior.
    for (const char* prior : {"rUDOC=normal:1:0.1", "resp_mic=gamma:1:2"}) {
        const TResult bad = RunCli(Args({"sample", "--observations", Obs, "--fit",
                                         "resp_mic=0.01:0.04", "--prior", prior}),
                                   Dir);
        EXPECT_EQ(bad.ExitCode, 2) << prior;
        EXPECT_NE(bad.Err.find("--prior"), std::string::npos) << bad.Err;
    }
}

TEST_F(CliAnalysis, RefusalsSayWhatIsWrongAndWriteNothing) {
    const std::string sd = Dir.File("sd.csv");
    test::WriteBytes(sd, "time,MC,MC sd\n10,60,1\n30,61,0\n");
    const std::string saved = Dir.File("best.par");
    const std::string fit = "resp_mic=0.01:0.04";
    // Observations of times that no run of the command's days reaches.
    const std::string far = Dir.File("far.csv");
    // The command runs to day 200, so neither of the two times can be paired with a row.
    test::WriteBytes(far, "time,MC\n4000,50\n5000,60\n");
    // Inside the table Args(...) calls the fixture's function, which adds the example files and
    // times, and the result fills the member of that name. The last case shows that a response
    // symbol is matched without regard to case and that MC alone means its final value, so the two
    // requests are the same.
    const struct {
        std::vector<std::string> Args;
        int ExitCode;
        std::string Message;
    } cases[] = {
        {Args({"calibrate", "--observations", Obs, "--fit", "resp_mic=0.04:0.01"}), 2,
         "orvane-run: error: --fit resp_mic: the lower bound 0.04 must lie below the upper "
         "bound 0.01\n"},
        {Args({"calibrate", "--observations", Obs, "--fit", "rUDCO=1:2"}), 2,
         "orvane-run: error: --fit: rUDCO is neither a parameter nor a state of Fenwort "
         "(symbols are case-sensitive); nearest: rUDOC, rUDON\n"},
        {Args({"calibrate", "--observations", Obs, "--fit", fit, "--max-runs", "0"}), 2,
         "orvane-run: error: --max-runs must be a whole number of 1 or more: 0 runs leave "
         "nothing to search with\n"},
        {Args({"calibrate", "--observations", Obs, "--fit", "resp_mic=0:1:log"}), 2,
         "orvane-run: error: --fit resp_mic: a logarithmic scale needs bounds above 0; the "
         "lower bound is 0\n"},
        {Args({"calibrate", "--observations", sd, "--fit", fit}), 1,
         "orvane-run: observation file \"" + sd +
             "\", line 3: the sd of microbeC (MC) at time 30 is 0; a calibration weights each "
             "value of a variable with sds by its sd squared, so every value needs an sd above "
             "0 (or leave out the sd column to weight microbeC (MC) by the variance of its "
             "observations)\n"},
        {Args({"calibrate", "--observations", Obs, "--fit", fit, "--save-params", Obs}), 2,
         "orvane-run: error: --save-params \"" + Obs + "\" is the input file \"" + Obs +
             "\"; it would be overwritten\n"},
        {Args({"calibrate", "--observations", Obs, "--fit", fit, "--threads", "-1"}), 2,
         "orvane-run: error: --threads must be a whole number of 0 (one per core) or more: -1\n"},
        {Args({"sensitivity", "--method", "morris", "--fit", "resp_mic", "--response", "MC"}), 2,
         "orvane-run: error: --fit resp_mic: the Morris screening needs its range, "
         "resp_mic=LOW:HIGH\n"},
        {Args({"sensitivity", "--fit", "resp_mic", "--response", "objective"}), 2,
         "orvane-run: error: the objective needs observations (--observations)\n"},
        {Args({"calibrate", "--observations", far, "--fit", fit}), 1,
         "orvane-run: observation file \"" + far +
             "\": no observation lies within the run's days 0 to 200: the observations' times "
             "run from 4000 to 5000 (times count in days from day 1 of the run's time scale; "
             "dates need the origin, the date of day 1)\n"},
        {Args({"sensitivity", "--method", "morris", "--fit", fit, "--observations", far}), 1,
         "orvane-run: observation file \"" + far +
             "\": no observation lies within the run's days 0 to 200: the observations' times "
             "run from 4000 to 5000 (times count in days from day 1 of the run's time scale; "
             "dates need the origin, the date of day 1)\n"},
        {Args({"sensitivity", "--fit", "resp_mic", "--response", "MC", "--response", "mc:final"}),
         2, "orvane-run: error: --response: MC final is asked for twice\n"},
    };
    for (const auto& c : cases) {
        const auto before = Snapshot(Dir);
        const TResult r = RunCli(c.Args, Dir);
        EXPECT_EQ(r.ExitCode, c.ExitCode) << r.Err;
        EXPECT_EQ(r.Out, "");
        // The whole text is compared, so the wording, the file names and the final line break are
        // all fixed here.
        EXPECT_EQ(r.Err, c.Message);
        // Covers the case where --save-params names the observation file: the input must come
        // through unchanged.
        EXPECT_EQ(Snapshot(Dir), before);
    }
}

TEST_F(CliAnalysis, SensitivityLocalAndMorris) {
    const TResult local = RunCli(Args({"sensitivity", "--fit", "resp_mic", "--fit", "rUDOC",
                                       "--response", "MC", "--response", "DOC:mean", "-f", "csv"}),
                                 Dir);
    ASSERT_EQ(local.ExitCode, 0) << local.Err;
    const std::vector<std::string> lines = test::SplitCrLf(local.Out);
    // Two parameters times two outputs make four rows below the heading.
    ASSERT_EQ(lines.size(), 5u) << local.Out;
    EXPECT_EQ(lines[0], "parameter,output,value,minus,plus,at_value,at_minus,at_plus,derivative,"
                        "normalised");
    // More maintenance respiration, fewer microbes.
    EXPECT_TRUE(lines[1].starts_with("resp_mic,MC final,0.019,0.0171,0.0209")) << lines[1];
    const std::vector<std::string> fields = [&] {
        std::vector<std::string> f;
        std::size_t at = 0;
        while (true) {
            const std::size_t comma = lines[1].find(',', at);
            // When no comma is left, the length is larger than the rest of the line and substr
            // stops at its end, so the last field is stored before the loop breaks. Quotation
            // marks are not treated specially.
            f.push_back(lines[1].substr(at, comma - at));
            if (comma == std::string::npos) break;
            at = comma + 1;
        }
        return f;
    }();
    // Column 8, counted from 0, is the derivative.
    EXPECT_LT(StrToFloat(fields[8]), 0.0);

    const TResult morris =
        RunCli(Args({"sensitivity", "--method", "morris", "--fit", "resp_mic=0.015:0.025", "--fit",
                     "rUDOC=0.8:1.4", "--observations", Obs, "--trajectories", "3", "-f", "json",
                     "--threads", "2"}),
               Dir);
    ASSERT_EQ(morris.ExitCode, 0) << morris.Err;
    EXPECT_NE(morris.Out.find("\"method\": \"morris\""), std::string::npos);
    // Each trajectory takes one run more than there are parameters: 3 * (2 + 1) = 9.
    EXPECT_EQ(JsonValue(morris.Out, "runs"), 9.0);
    EXPECT_NE(morris.Out.find("{\"parameter\": \"resp_mic\", \"low\": 0.015, \"high\": 0.025, "
                              "\"scale\": \"linear\", \"output\": \"objective\", \"mu_star\": "),
              std::string::npos)
        << morris.Out;
    // The same seed on one thread: the same numbers.
    const TResult one =
        RunCli(Args({"sensitivity", "--method", "morris", "--fit", "resp_mic=0.015:0.025", "--fit",
                     "rUDOC=0.8:1.4", "--observations", Obs, "--trajectories", "3", "-f", "json",
                     "--threads", "1"}),
               Dir);
    // Cuts out the text from the effects up to the warnings, so that only the results are compared
    // and not what the JSON says elsewhere. It relies on the effects being printed before the
    // warnings.
    auto effects = [](const std::string& json) {
        return json.substr(json.find("\"effects\": ["),
                           json.find("\"warnings\"") - json.find("\"effects\": ["));
    };
    // Equal text means that neither the number of threads nor the order in which runs finish
    // affects the results.
    EXPECT_EQ(effects(one.Out), effects(morris.Out));

    // Sobol indices: N (p + 2) runs, one CSV row per value and output with its intervals.
    const TResult sobol =
        RunCli(Args({"sensitivity", "--method", "sobol", "--fit", "resp_mic=0.015:0.025", "--fit",
                     "rUDOC=0.8:1.4", "--observations", Obs, "--base-samples", "4", "--bootstrap",
                     "20", "-f", "csv"}),
               Dir);
    ASSERT_EQ(sobol.ExitCode, 0) << sobol.Err;
    const std::vector<std::string> rows = test::SplitCrLf(sobol.Out);
    ASSERT_EQ(rows.size(), 3u) << sobol.Out;
    EXPECT_EQ(rows[0], "parameter,low,high,scale,output,first,first_low,first_high,total,"
                       "total_low,total_high,samples");
    EXPECT_TRUE(rows[1].starts_with("resp_mic,0.015,0.025,linear,objective,")) << rows[1];
    // The last column is the number of base samples that were used.
    EXPECT_TRUE(rows[1].ends_with(",4")) << rows[1];
    const TResult tooFew =
        RunCli(Args({"sensitivity", "--method", "sobol", "--fit", "resp_mic=0.015:0.025",
                     "--observations", Obs, "--base-samples", "2"}),
               Dir);
    EXPECT_EQ(tooFew.ExitCode, 2);
    EXPECT_NE(tooFew.Err.find("--base-samples must be a whole number from 4 to 1048576: 2"),
              std::string::npos)
        << tooFew.Err;
}

} // namespace
} // namespace orvane

namespace orvane {
namespace {

TEST_F(Cli, AnOutputSaysWhereItCameFromAndCheckComparesItsInputs) {
    const TResult r = RunCli({"run", "-p", Params, "-d", Drivers, "-o", Output, "--start", "1",
                              "--stop", "5", "--set", "rUDOC=1.5", "-q"},
                             Dir);
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    // The run leaves a second file beside the output, named after it with .json added. It records
    // the command, checksums, overrides and how the run ended.
    const std::string side = test::ReadBytes(Output + ".json");
    for (const std::string& part :
         {std::string("\"ran_by\": \"orvane-run run -p "), std::string("\"sha256\": \""),
          std::string("{\"symbol\": \"rUDOC\", \"kind\": \"parameter\""),
          std::string("\"ended\": \"completed\""), std::string("\"start_time\": 1")})
        EXPECT_NE(side.find(part), std::string::npos) << part << "\n" << side;
    const TResult same = RunCli({"check", "--output", Output}, Dir);
    EXPECT_EQ(same.ExitCode, 0) << same.Err;
    EXPECT_NE(same.Out.find("its inputs match its side file"), std::string::npos) << same.Out;
    // Adds only an empty line at the end. No value is edited, but the bytes differ, and that alone
    // must count as a change.
    test::WriteBytes(Params, GoodParams + "\r\n");
    const TResult changed = RunCli({"check", "--output", Output}, Dir);
    EXPECT_EQ(changed.ExitCode, 1);
    EXPECT_NE(changed.Err.find("site.par\": changed since the run"), std::string::npos)
        << changed.Err;
}

TEST_F(Cli, AProjectRunsAsItsFilesWouldAndSaysWhatItHolds) {
    const std::string project = Dir.File("site.orvane");
    // The project stores the files, the times, the override and the output name, so the run below
    // needs nothing but the project.
    const TResult made =
        RunCli({"project", "new", project, "-p", Params, "-d", Drivers, "-o",
                Dir.File("from-project.out"), "--start", "1", "--stop", "12", "--set", "rUDOC=1.5"},
               Dir);
    ASSERT_EQ(made.ExitCode, 0) << made.Err;
    const TResult viaProject = RunCli({"run", "--project", project, "-q"}, Dir);
    ASSERT_EQ(viaProject.ExitCode, 0) << viaProject.Err;
    // The same settings given directly, with another output name so that both files exist for the
    // comparison.
    const TResult direct = RunCli({"run", "-p", Params, "-d", Drivers, "-o", Output, "--start", "1",
                                   "--stop", "12", "--set", "rUDOC=1.5", "-q"},
                                  Dir);
    ASSERT_EQ(direct.ExitCode, 0) << direct.Err;
    EXPECT_EQ(test::ReadBytes(Dir.File("from-project.out")), test::ReadBytes(Output));

    const TResult shown = RunCli({"project", "show", project, "--format", "json"}, Dir);
    ASSERT_EQ(shown.ExitCode, 0) << shown.Err;
    EXPECT_NE(shown.Out.find("{\"symbol\": \"rUDOC\", \"kind\": \"parameter\", \"in_file\": "),
              std::string::npos)
        << shown.Out;
    EXPECT_NE(shown.Out.find("\"stop_time\": 12"), std::string::npos) << shown.Out;

    // A project already fixes the start time. Giving it again on the command line is refused
    // rather than letting one of the two win.
    const TResult mixed = RunCli({"run", "--project", project, "--start", "3"}, Dir);
    EXPECT_EQ(mixed.ExitCode, 2);
    EXPECT_NE(mixed.Err.find("--start cannot be given with it"), std::string::npos) << mixed.Err;
    // Has the right ending but holds plain text, so the refusal must come from the content and not
    // from the file's name.
    test::WriteBytes(Dir.File("not.orvane"), "time,MC\n1,2\n");
    const TResult bad = RunCli({"project", "show", Dir.File("not.orvane")}, Dir);
    EXPECT_EQ(bad.ExitCode, 1);
    EXPECT_NE(bad.Err.find("it is not an Orvane project (not an SQLite file)"), std::string::npos)
        << bad.Err;
}

} // namespace
} // namespace orvane
