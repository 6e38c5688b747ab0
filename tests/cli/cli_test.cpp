// orvane-run as a user meets it: the program is started with a command line, and what it
// prints, its exit code and the files it leaves are checked.
#include "files/fileio.h"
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
