/*
 * Checks how run settings given as text reach a model state, and how refusals are worded. The
 * values stay strings until ApplyRunRequest reads them, and a refused one comes back as an
 * EOptionError. ApplySets takes its name=value texts directly and writes into the state's
 * parameters or states.
 */
#include "run/runrequest.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace orvane {
namespace {

// The request is a copy, so setting the naming leaves the caller's untouched, and a new state per
// call keeps cases independent. Exceptions other than EOptionError escape and fail the test.
std::string Refusal(TRunRequest request, TOptionNaming naming) {
    request.Naming = naming;
    auto state = std::make_unique<TModelState>();
    try {
        ApplyRunRequest(request, *state);
    } catch (const EOptionError& e) {
        return e.what();
    }
    return "accepted";
}

// The command line and Python refuse the same settings with the same message, each naming
// the option in its own spelling.
TEST(RunRequest, RefusalsNameTheOptionAsTheCallerSpellsIt) {
    struct Case {
        std::string Start, TimeStep, RepeatDrivers;
        const char* CommandLine;
        const char* Python;
    };
    const Case cases[] = {
        {"0", "1", "1", "accepted", "accepted"},
        {"0", "2", "1", "--time-step (the output step is 1 unless --output-step is given): ",
         "time_step (the output step is 1 unless output_step is given): "},
        {"0", "1", "1.5", "--repeat-drivers must be a whole number of days, 1 or more: \"1.5\"",
         "repeat_drivers must be a whole number of days, 1 or more: \"1.5\""},
        {"x", "1", "1", "--start must be a whole number of days, 0 or more: \"x\"",
         "start must be a whole number of days, 0 or more: \"x\""},
    };
    for (const Case& c : cases) {
        TRunRequest request;
        request.Start = c.Start;
        request.Stop = "10";
        request.TimeStep = c.TimeStep;
        request.RepeatDrivers = c.RepeatDrivers;
        // A match at position 0 makes this a prefix test, so a message may go on after the
        // expected text, as in the time step case.
        EXPECT_EQ(Refusal(request, TOptionNaming::CommandLine).rfind(c.CommandLine, 0), 0u)
            << c.CommandLine;
        EXPECT_EQ(Refusal(request, TOptionNaming::Python).rfind(c.Python, 0), 0u) << c.Python;
    }
}

TEST(RunRequest, SetsChangeAParameterOrElseAState) {
    auto state = std::make_unique<TModelState>();
    ApplySets({"rUDOC=1.5", "MC=2.5e1"}, *state, TOptionNaming::Python);
    EXPECT_EQ(state->Par[GetArrayIndex(*state, TVarType::vtParameter, "rUDOC")].Value, 1.5);
    EXPECT_EQ(state->Stat[GetArrayIndex(*state, TVarType::vtState, "MC")].Value, 25.0);
    // Symbols are case-sensitive: "MC" is found above, "mc" is refused.
    EXPECT_THROW(ApplySets({"mc=1"}, *state, TOptionNaming::Python), EOptionError);
}

} // namespace
} // namespace orvane
