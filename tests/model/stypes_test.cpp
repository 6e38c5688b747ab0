/*
 * Pins down the contract of the model's basic types by building each one and reading it back:
 * arrays that count from 1 and check their bounds, the default run options, the error classes and
 * a fresh TModelState. Each test makes its own objects, so the tests share no state and can run in
 * any order.
 */
#include "model/stypes.h"

#include <gtest/gtest.h>

#include <memory>

namespace orvane {
namespace {

TEST(FixedArray, IndexZeroAndPastTheBoundAreRangeErrors) {
    auto state = std::make_unique<TModelState>();
    // The subscripts tried lie just outside the range: 0 below the first slot, the bound plus 1
    // above the last, and -1 for a negative index.
    EXPECT_THROW(state->Stat[0], ERangeError);
    EXPECT_THROW(state->Stat[MaxState + 1], ERangeError);
    EXPECT_THROW(state->Drive[-1], ERangeError);
    EXPECT_THROW(state->Par[MaxParam + 1], ERangeError);
    EXPECT_THROW(state->Proc[MaxProcess + 1], ERangeError);
    yValueArray y;
    EXPECT_NO_THROW(y[1] = 1.0);
    EXPECT_NO_THROW(y[MaxState] = 2.0);
    EXPECT_THROW(y[0], ERangeError);
    // A const reference can call only the const subscript operator, so the bound check and the
    // read are tested for that overload as well.
    const yValueArray& cy = y;
    EXPECT_THROW(cy[MaxState + 1], ERangeError);
    EXPECT_EQ(cy[MaxState], 2.0);
}

TEST(FixedArray, CopyingAStateArrayCopiesValuesAndFlags) {
    auto stat = std::make_unique<StateArray>();
    (*stat)[3].Value = 4.5;
    (*stat)[3].HoldConstant = true;
    (*stat)[7].Reset = true;
    auto copy = std::make_unique<StateArray>(*stat);
    EXPECT_EQ((*copy)[3].Value, 4.5);
    EXPECT_TRUE((*copy)[3].HoldConstant);
    EXPECT_TRUE((*copy)[7].Reset);
    (*stat)[3].Value = 0.0;
    EXPECT_EQ((*copy)[3].Value, 4.5) << "a copy is a value, not a view";
}

TEST(RunOptions, DefaultsAreThoseOfANormalDailyRun) {
    const TRunOptions o;
    EXPECT_TRUE(o.NormalRun);
    EXPECT_EQ(o.Time_Step, 1.0);
    EXPECT_EQ(o.DiscreteStep, 1.0);
    EXPECT_EQ(o.OutputStep, 1.0);
    EXPECT_EQ(o.OutputOffset, 0.0);
    EXPECT_TRUE(o.OutputFile);
    EXPECT_EQ(o.WriteEvery, 0.0);
    EXPECT_EQ(o.ErrorMult, 1);
    EXPECT_FALSE(o.RepeatDrivers || o.ResetStates || o.RunToSS || o.HoldStatesConstant ||
                 o.OutputEORonly || o.OutputAnnually || o.AppendOutputFile);
}

TEST(ErrorClasses, KeepTheirHierarchy) {
    // EXPECT_THROW also accepts a class derived from the one named, so throwing the same error
    // against three bases proves the whole chain up to std::runtime_error. A handler for any of
    // them will catch it.
    EXPECT_THROW(throw EIntStepTooSmall("x"), EIntegratorError);
    EXPECT_THROW(throw EIntStepTooSmall("x"), ERuntimeError);
    EXPECT_THROW(throw EIntStepTooSmall("x"), std::runtime_error);
    EXPECT_THROW(throw EStepNotMultiple("x"), EStepError);
    EXPECT_THROW(throw EStepTooLarge("x"), EStepError);
    EXPECT_THROW(throw EStepTooSmall("x"), EStepError);
    EXPECT_THROW(throw EFileError("x"), std::runtime_error);
    EXPECT_STREQ(EZeroDivide().what(), "Floating point division by zero");
    EXPECT_STREQ(EInvalidOp().what(), "Invalid floating point operation");
    EXPECT_STREQ(EOverflow().what(), "Floating point overflow");
}

TEST(ModelState, StartsWithTheCatalogueAndAllValuesZero) {
    auto state = std::make_unique<TModelState>();
    EXPECT_EQ(state->ModelDef.ModelName, "Fenwort");
    // The loops stop at the counts in ModelDef, not at the array bounds, so slots past the
    // catalogue are not checked here.
    for (int i = 1; i <= state->ModelDef.NumState; ++i) EXPECT_EQ(state->Stat[i].Value, 0.0);
    for (int i = 1; i <= state->ModelDef.NumParam; ++i) EXPECT_EQ(state->Par[i].Value, 0.0);
    for (int i = 1; i <= state->ModelDef.NumProcess; ++i) EXPECT_EQ(state->Proc[i].Value, 0.0);
    for (int i = 1; i <= state->ModelDef.NumDrive; ++i) EXPECT_EQ(state->Drive[i].Value, 0.0);
    EXPECT_EQ(state->RunOptions, TRunOptions{});
    EXPECT_EQ(state->DefaultRunOptions, TRunOptions{});
}

TEST(ModelState, GetArrayIndexFindsSymbolsExactly) {
    auto state = std::make_unique<TModelState>();
    // The index is the 1-based position within the array of the given kind, so a symbol is looked
    // up only together with its TVarType.
    EXPECT_EQ(GetArrayIndex(*state, TVarType::vtDriver, "Jday"), 2);
    EXPECT_EQ(GetArrayIndex(*state, TVarType::vtState, "MC"), 12);
    EXPECT_EQ(GetArrayIndex(*state, TVarType::vtParameter, "EnzMetCost"), 109);
    EXPECT_EQ(GetArrayIndex(*state, TVarType::vtProcess, "TotalN"), 201);
    EXPECT_EQ(GetArrayIndex(*state, TVarType::vtProcess, "dtotalplantNuptakedt"), 33);
    // A try block is used in place of EXPECT_THROW because the message text is checked too.
    try {
        GetArrayIndex(*state, TVarType::vtParameter, "mc");
        FAIL() << "symbols are case-sensitive";
    } catch (const ESymbolError& e) {
        EXPECT_STREQ(e.what(), "Could not find symbol, mc in array.");
    }
}

} // namespace
} // namespace orvane
