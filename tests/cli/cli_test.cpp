// orvane-run as a user meets it: the program is started with a command line, and what it
// prints, its exit code and the files it leaves are checked.
#include "analysis/fit.h"
#include "files/fileio.h"
#include "model/numtext.h"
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

struct TResult {
    int ExitCode = -1;
    std::string Out;
    std::string Err;
};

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
    if (pipe == nullptr) return result;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.Out.append(buffer, n);
    const int status = pclose(pipe);
    result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.Err = test::ReadBytes(errFile);
    std::filesystem::remove(errFile);
    return result;
}

// Every file in the folder with its content.
std::map<std::string, std::string> Snapshot(const test::TTempDir& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.Path()))
        if (entry.is_regular_file())
            files[entry.path().string()] = test::ReadBytes(entry.path().string());
    return files;
}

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
    void SetUp() override {
        auto state = std::make_unique<TModelState>();
        test::FillFenwortFixture(*state);
        WriteParamFile(*state, Params, 999.0);
        GoodParams = test::ReadBytes(Params);
        test::WriteBytes(Drivers, GoodDrivers(20));
    }

    test::TTempDir Dir;
    std::string Params = Dir.File("site.par");
    std::string Drivers = Dir.File("site.drr");
    std::string Output = Dir.File("site.out");
    std::string GoodParams;
};

TEST_F(Cli, ARunWritesTheOutputAndSaysWhatItDid) {
    const TResult r = RunCli(
        {"run", "-p", Params, "-d", Drivers, "-o", Output, "--start", "1", "--stop", "5"}, Dir);
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Err, "");
    EXPECT_NE(r.Out.find("Finished at time 6: 6 rows written to " + Output), std::string::npos)
        << r.Out;
    const std::string out = test::ReadBytes(Output);
    EXPECT_TRUE(out.starts_with("Time, Temperature, Julian day, DON driver"));
    EXPECT_NE(out.find("\r\n0, 12, 171, "), std::string::npos);
    EXPECT_NE(out.find("\r\n5, 12, 175, "), std::string::npos);
}

TEST_F(Cli, PeriodicWritesLeaveEveryRowInTheFile) {
    test::WriteBytes(Drivers, GoodDrivers(110));
    const TResult r = RunCli({"run", "-p", Params, "-d", Drivers, "-o", Output, "--start", "1",
                              "--stop", "100", "--write-every", "30"},
                             Dir);
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Err, "");
    EXPECT_NE(r.Out.find("Finished at time 101: 101 rows written to " + Output), std::string::npos)
        << r.Out;
    // The header lines and the rows 0..100, each once and in order.
    const std::vector<std::string> lines = test::SplitCrLf(test::ReadBytes(Output));
    ASSERT_EQ(lines.size(), 2u + 101u);
    EXPECT_TRUE(lines[0].starts_with("Time, Temperature, "));
    for (int day = 0; day <= 100; ++day)
        EXPECT_TRUE(lines[2 + day].starts_with(std::to_string(day) + ", ")) << lines[2 + day];
}

TEST_F(Cli, SetOverridesAParameterOrAnInitialState) {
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
    std::size_t field = row + 2;
    for (int k = 0; k < 6 + 12; ++k) field = out.find(", ", field) + 2;
    EXPECT_EQ(out.substr(field, 4), "60, ");
    EXPECT_EQ(test::ReadBytes(Params), GoodParams) << "the parameter file is never written";
}

TEST_F(Cli, EvalPrintsEveryProcessValue) {
    const TResult json =
        RunCli({"eval", "-p", Params, "-d", Drivers, "-t", "3", "-f", "json"}, Dir);
    EXPECT_EQ(json.ExitCode, 0) << json.Err;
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
    EXPECT_NE(zero.Out.find("\"symbol\": \"DONinput\", \"name\": \"DON driver\", \"value\": -0,"),
              std::string::npos)
        << zero.Out.substr(0, 800);
    EXPECT_NE(zero.Out.find("\"symbol\": \"DINinput\", \"name\": \"DIN driver\", \"value\": 0,"),
              std::string::npos);
    const TResult table = RunCli({"eval", "-p", Params, "-d", Drivers, "-t", "3"}, Dir);
    EXPECT_EQ(table.ExitCode, 0);
    EXPECT_NE(table.Out.find("dppSOMdt"), std::string::npos);
    const TResult csv = RunCli({"eval", "-p", Params, "-d", Drivers, "-t", "3", "-f", "csv"}, Dir);
    int lines = 0;
    for (char c : csv.Out) lines += c == '\n';
    EXPECT_EQ(lines, 1 + 201);
}

// Options the options window would correct are refused with its message.
TEST_F(Cli, OptionsThatWouldBeCorrectedAreRefused) {
    struct Case {
        std::vector<std::string> Options;
        const char* Message;
    };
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
        EXPECT_FALSE(std::filesystem::exists(Output)) << c.Options[0];
    }
    const TResult r = RunCli(
        {"run", "-p", Params, "-d", Drivers, "-o", Output, "--start", "5", "--stop", "5"}, Dir);
    EXPECT_EQ(r.ExitCode, 2);
    EXPECT_NE(r.Err.find("the stop time must be greater than the start time"), std::string::npos);
}

// Malformed input files: one line naming the file, exit code 1 or 2, and no file changed.
TEST_F(Cli, BadFilesGiveOneLineNamingTheFileAndChangeNothing) {
    std::string binary;
    for (int i = 0; i < 3000; ++i) binary += static_cast<char>((i * 7919) % 256);
    std::string truncatedParams = GoodParams.substr(0, GoodParams.size() / 2);
    std::string hugeParams = GoodParams;
    hugeParams.replace(hugeParams.find("\r\n") + 2 + 26, 25, "1e999                    ");
    std::string otherModel = GoodParams;
    otherModel.replace(0, 7, "Otherwo");
    std::string extraLines = GoodParams + GoodParams.substr(GoodParams.find("\r\n") + 2, 200);
    const std::string drivers = GoodDrivers(20);
    std::string fewFields = drivers + "21, 12, 191, 0.001\r\n";
    std::string wholeTime = drivers + "21.0, 12, 191, 0.001, 0.002, 0.01, 0.0005\r\n";
    std::string hugeValue = drivers + "21, 1e999, 191, 0.001, 0.002, 0.01, 0.0005\r\n";
    std::string headersOnly = drivers.substr(0, drivers.find("\r\n1,") + 2);
    std::string outputFewFields = "Time, a\r\nunits, b\r\n0, 1, 2, 3\r\n";
    std::string outputHuge =
        "Time\r\ndays\r\n" + std::string("1e999") + std::string(207 * 3, ',') + "\r\n";

    struct Case {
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
        SetUp();
        const std::string kind = c.Kind;
        const std::string& target = kind == "params"    ? Params
                                    : kind == "drivers" ? Drivers
                                                        : Output;
        test::WriteBytes(target, c.Content);
        const auto before = Snapshot(Dir);
        std::vector<std::vector<std::string>> commands;
        if (kind == "output") {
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
            EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << c.Name << ": " << r.Err;
            EXPECT_EQ(Snapshot(Dir), before) << c.Name << " / " << args[0];
        }
    }
}

TEST_F(Cli, MissingFilesAndFoldersAreNamed) {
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
    ASSERT_EQ(RunCli({"run", "-p", Params, "-d", Drivers, "-o", Output, "--start", "1", "--stop",
                      "5", "-q"},
                     Dir)
                  .ExitCode,
              0);
    const std::string obsFile = Dir.File("obs.csv");
    test::WriteBytes(obsFile, Observations);
    // What the core gives, the output file loaded as the command loads it.
    auto state = std::make_unique<TModelState>();
    const TModelState& s = *state;
    TOutputTable table(s.ModelDef, s.Drive, s.Stat, s.Proc);
    table.LoadFromFile(Output);
    const std::vector<TVariableFit> fits =
        FitObservations(table, ReadObservationFile(obsFile, TColumnCatalogue(s)));
    ASSERT_EQ(fits.size(), 2u);
    EXPECT_EQ(fits[0].Fit.N, 3); // rows 0 to 5: 1, 2.5 and 4
    EXPECT_EQ(fits[0].Fit.LeftOut, 2);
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
        std::string row = f.Variable.Symbol + "," + f.Variable.Name + "," + f.Variable.Units + "," +
                          std::to_string(f.Fit.N) + "," + std::to_string(f.Fit.LeftOut);
        std::string object = "{\"symbol\": \"" + f.Variable.Symbol + "\", \"name\": \"" +
                             f.Variable.Name + "\", \"units\": \"" + f.Variable.Units +
                             "\", \"n\": " + std::to_string(f.Fit.N) +
                             ", \"left_out\": " + std::to_string(f.Fit.LeftOut);
        const char* names[] = {"bias", "rmse", "nrmse", "nse", "kge", "r2"};
        for (int k = 0; k < 6; ++k) {
            const std::string text = FormatGeneral(values[k], 17);
            ASSERT_EQ(StrToFloat(text), values[k]) << text;
            row += "," + (std::isnan(values[k]) ? std::string("NA") : text);
            object += std::string(", \"") + names[k] +
                      "\": " + (std::isnan(values[k]) ? std::string("null") : text);
        }
        EXPECT_EQ(lines[1 + v], row);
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
        const auto lines = test::SplitCrLf(test::ReadBytes(Output));
        test::WriteBytes(backwards, lines[0] + "\r\n" + lines[1] + "\r\n" + lines[4] + "\r\n" +
                                        lines[3] + "\r\n");
    }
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
    const std::vector<std::string> run{"-p",     Params, "-d",    Drivers, "--start", "1",
                                       "--stop", "5",    "--set", "MC=55", "-q"};
    std::vector<std::string> args{"fit", "--observations", obsFile, "-f", "json"};
    args.insert(args.end(), run.begin(), run.end());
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
    session.OpenParamFile(Params);
    session.ApplySets({"MC=55"});
    session.OpenDriverFile(Drivers);
    TRunSettings settings;
    settings.Time_Start = 1;
    settings.Time_Stop = 5;
    settings.RunOptions = session.Options();
    settings.RunOptions.OutputFile = false;
    session.ApplyRunSettings(settings);
    ASSERT_FALSE(session.Run().Failed);
    const std::vector<TVariableFit> fits = FitObservations(
        session.Table(), ReadObservationFile(obsFile, TColumnCatalogue(session.State())));
    ASSERT_EQ(fits.size(), 2u);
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
    EXPECT_EQ(test::ReadBytes(file).substr(0, 7), "Fenwort");
    const TResult again = RunCli({"template", "--params", Params}, Dir);
    EXPECT_EQ(again.ExitCode, 1);
    EXPECT_EQ(test::ReadBytes(Params), GoodParams);
    EXPECT_EQ(RunCli({"template", "--params", Params, "--force"}, Dir).ExitCode, 0);
    EXPECT_NE(test::ReadBytes(Params), GoodParams);
}

TEST_F(Cli, AFailedRunReportsTheModelsMessage) {
    // Without microbial nitrogen the equations divide by zero: the run fails at once, with
    // the model's own message.
    const TResult r = RunCli({"run", "-p", Params, "-d", Drivers, "-o", Output, "--start", "1",
                              "--stop", "5", "--set", "MN=0"},
                             Dir);
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_NE(r.Err.find("Floating point division by zero"), std::string::npos) << r.Err;
}

} // namespace
} // namespace orvane
