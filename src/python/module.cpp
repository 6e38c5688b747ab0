// orvane._core: the program's own catalogue, files, checks, runs and evaluations for the
// Python package orvane, on plain values and numpy arrays. The package's Python files turn
// them into pandas objects and document them; every rule and every message is the core's.
#include "analysis/analysisjob.h"
#include "analysis/calibration.h"
#include "analysis/fit.h"
#include "analysis/results.h"
#include "analysis/sensitivity.h"
#include "files/fileio.h"
#include "files/inputfiles.h"
#include "files/observations.h"
#include "model/equations.h"
#include "model/numtext.h"
#include "run/run.h"
#include "run/runrequest.h"
#include "session/session.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <atomic>
#include <cfenv>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace py = pybind11;

namespace orvane {
namespace {

using TDoubles = py::array_t<double, py::array::c_style | py::array::forcecast>;
using TFlags = py::array_t<bool, py::array::c_style | py::array::forcecast>;

// Raises the exception class `name` of orvane._errors with `message`.
[[noreturn]] void Raise(const char* name, const std::string& message) {
    // The class is looked up when an error is raised, so the binding holds no reference to a
    // Python class of its own. PyErr_SetString only sets the interpreter's error indicator; the
    // error_already_set built two lines below takes that pending error over and carries it through
    // the C++ frames. All of this touches Python objects, so the GIL must be held by the caller.
    const py::object type = py::module_::import("orvane._errors").attr(name);
    PyErr_SetString(type.ptr(), message.c_str());
    throw py::error_already_set();
}

// Runs `body`; a core error becomes the package's exception: a refused setting OptionError,
// anything else `otherwise`.
template <typename Body> auto Translate(const char* otherwise, Body body) {
    // The order of the handlers matters. py::error_already_set derives from std::exception, so
    // without the first handler an exception that a nested Raise has already chosen, such as
    // EvaluationError in Evaluate or FileError in MakeProblem, would be replaced by `otherwise`.
    // EOptionError is likewise tested before the general case.
    try {
        return body();
    } catch (const py::error_already_set&) {
        throw;
    } catch (const EOptionError& e) {
        Raise("OptionError", e.what());
    } catch (const std::exception& e) {
        Raise(otherwise, e.what());
    }
}

// A numpy array that owns the vector's elements.
template <typename T>
py::array_t<T> ToArray(std::vector<T>&& values, std::vector<py::ssize_t> shape) {
    // The vector moves to the heap without copying its elements, and the capsule becomes the
    // array's base object. NumPy drops the capsule when the last array or view on the data goes,
    // which deletes the vector. The vector must not be resized after this point, since the array
    // holds its raw data pointer.
    auto* owned = new std::vector<T>(std::move(values));
    const py::capsule owner(owned, [](void* p) { delete static_cast<std::vector<T>*>(p); });
    return py::array_t<T>(std::move(shape), owned->data(), owner);
}

// The parameter values, the initial states and their flags, in catalogue order.
struct TInputs {
    // The c_style and forcecast flags in TDoubles and TFlags make pybind11 convert whatever is
    // passed (a list, an integer array, a strided view) into a contiguous array of the right
    // element type. That is what lets Fill walk data() with a plain index.
    TDoubles Par;
    TDoubles Stat;
    TFlags Hold;
    TFlags Reset;
};

// Compares the total number of elements, not the shape. The std::invalid_argument is thrown
// outside Translate at the places that call Fill, so pybind11 turns it into Python's ValueError
// and not into one of the package's exceptions.
void CheckLength(const char* what, py::ssize_t size, std::int32_t expected) {
    if (size != expected)
        throw std::invalid_argument(std::string(what) + " holds " + std::to_string(size) +
                                    " values; the model has " + std::to_string(expected));
}

void Fill(TModelState& s, const TInputs& in) {
    // The four lengths are checked before the first value is written, so a wrong array leaves the
    // state as it was and the loops below can't read past an array's end.
    const std::int32_t numParam = s.ModelDef.NumParam;
    const std::int32_t numState = s.ModelDef.NumState;
    CheckLength("the parameter array", in.Par.size(), numParam);
    CheckLength("the state array", in.Stat.size(), numState);
    CheckLength("the hold-constant flags", in.Hold.size(), numState);
    CheckLength("the reset flags", in.Reset.size(), numState);
    const double* par = in.Par.data();
    const double* stat = in.Stat.data();
    const bool* hold = in.Hold.data();
    const bool* reset = in.Reset.data();
    // The model counts from 1 and NumPy from 0: par[0] goes to Par[1], and par[numParam - 1] to
    // Par[numParam]. The same shift holds for states and flags, here and wherever this file copies
    // between the two.
    for (std::int32_t i = 1; i <= numParam; ++i) s.Par[i].Value = par[i - 1];
    for (std::int32_t i = 1; i <= numState; ++i) {
        s.Stat[i].Value = stat[i - 1];
        s.Stat[i].HoldConstant = hold[i - 1];
        s.Stat[i].Reset = reset[i - 1];
    }
}

// The same values given to a session, as a script sets them.
void Fill(TSession& session, const TInputs& in) {
    // The arrays go into a scratch state first, which reuses the length checks of the other
    // overload before the session is touched. The values then pass through the session's own
    // setters instead of being written into its state directly.
    auto state = std::make_unique<TModelState>();
    Fill(*state, in);
    for (std::int32_t i = 1; i <= state->ModelDef.NumParam; ++i)
        session.SetParameter(i, state->Par[i].Value);
    for (std::int32_t i = 1; i <= state->ModelDef.NumState; ++i) {
        const TStateVariable& v = state->Stat[i];
        // The value and the two marks are set by separate calls, and both are given for each state
        // even when nothing differs, so the session ends up with exactly what the arrays say.
        session.SetState(i, v.Value);
        session.SetStateMarks(i, v.HoldConstant, v.Reset);
    }
}

// The default floating-point environment (rounding to nearest, no flush of tiny values to
// zero, faults masked) for the lifetime of the object, whatever a library loaded into the
// interpreter set, so that a run computes what orvane-run computes; the caller's environment
// comes back afterwards.
class TDefaultFloatEnvironment {
public:
    TDefaultFloatEnvironment() {
        // The floating-point environment belongs to the thread, so this object must be created on
        // the thread that computes, or on the one that starts the computing threads. The saved
        // copy holds the rounding and trap modes as well as the status flags.
        std::fegetenv(&FSaved);
        std::fesetenv(FE_DFL_ENV);
    }
    // Restoring by fesetenv also puts back the old status flags, so an overflow or inexact flag
    // raised by the calculation does not leak into the caller's environment. As a destructor it
    // runs too when an exception leaves the scope.
    ~TDefaultFloatEnvironment() { std::fesetenv(&FSaved); }
    // Copying is forbidden because a second object would restore the same saved environment at a
    // time of its own, perhaps in the middle of another calculation.
    TDefaultFloatEnvironment(const TDefaultFloatEnvironment&) = delete;
    TDefaultFloatEnvironment& operator=(const TDefaultFloatEnvironment&) = delete;

private:
    std::fenv_t FSaved;
};

// A driver file as a run reads it: its lines, checked row by row when it was loaded.
struct TDriverFile {
    // Kept with the lines because Run passes it on as the origin of the drivers and Evaluate hands
    // it to the evaluation, although neither opens the file again.
    std::string Path;
    // The text as it stands in the file, headings included: the data rows begin at index 2, which
    // DriverTable relies on.
    TDriverList Lines;
    // The summary that loading yields: the number of rows, the first and last time, how many rows
    // are interpolated, and whether the times increase. The Python properties read it, so they
    // need no second pass over the lines.
    TDriverRows Rows;
    // The warning about rows with another number of fields than the names line (empty: none);
    // given when the file is read, not kept when the lines are pickled.
    std::string FieldWarning;
};

std::shared_ptr<TDriverFile> LoadDrivers(const std::string& path) {
    auto file = std::make_shared<TDriverFile>();
    file->Path = path;
    // A throwaway state serves here to give the loader the model whose drivers the file has to
    // match; nothing of it is kept.
    const auto state = std::make_unique<TModelState>();
    // Loading fills file->Lines as a side effect and returns the row summary. The field count
    // warning on the next line reads those lines, so it has to come second.
    file->Rows = Translate("FileError", [&] { return LoadDriverFile(*state, path, file->Lines); });
    file->FieldWarning = DriverFieldCountWarning(path, file->Lines);
    return file;
}

// The driver rows as numbers: the times as written (negative: interpolate) and the values.
py::tuple DriverTable(const TDriverFile& file) {
    const auto state = std::make_unique<TModelState>();
    const std::int32_t numDrive = state->ModelDef.NumDrive;
    std::vector<double> times;
    std::vector<double> values;
    Translate("FileError", [&] {
        // Starts at 2 to pass over the two heading lines. In each row field 0 is the time and
        // fields 1 to numDrive are the drivers; later fields are ignored. A row that is too short
        // makes at() throw std::out_of_range, which Translate turns into FileError.
        for (std::size_t k = 2; k < file.Lines.size(); ++k) {
            const std::vector<std::string> fields = SplitDriverLine(file.Lines[k]);
            times.push_back(StrToInt(fields.at(0)));
            for (std::int32_t i = 1; i <= numDrive; ++i)
                values.push_back(StrToFloat(fields.at(static_cast<std::size_t>(i))));
        }
        return 0;
    });
    // Taken before the vectors are moved from. The values were appended row after row, which is
    // the row-major layout of the shape given below: 3 rows of 4 drivers make 12 values, and row 1
    // starts at element 4.
    const auto rows = static_cast<py::ssize_t>(times.size());
    return py::make_tuple(ToArray(std::move(times), {rows}),
                          ToArray(std::move(values), {rows, numDrive}));
}

py::dict Catalogue() {
    const auto state = std::make_unique<TModelState>();
    const TModelState& s = *state;
    const TModelDef& def = s.ModelDef;
    // A generic lambda, because drivers, states and processes are different types that share the
    // members Symbol, Name and Units.
    auto entry = [](const auto& v) { return py::make_tuple(v.Symbol, v.Name, v.Units); };
    py::list drivers, states, derivatives, processes, parameters;
    for (std::int32_t i = 1; i <= def.NumDrive; ++i) drivers.append(entry(s.Drive[i]));
    for (std::int32_t i = 1; i <= def.NumState; ++i) states.append(entry(s.Stat[i]));
    for (std::int32_t i = 1; i <= def.NumState; ++i) derivatives.append(entry(s.Proc[i]));
    // Proc holds two groups: entries 1 to NumState are the derivatives, one per state, and the
    // processes proper follow up to NumProcess. With 3 states and 10 entries, the processes are 4
    // to 10.
    for (std::int32_t i = def.NumState + 1; i <= def.NumProcess; ++i) {
        processes.append(entry(s.Proc[i]));
        // `first` is the offset of this process's parameters in Par, which lie there one process
        // after another. With first = 5 and 2 parameters the loop takes Par[6] and Par[7]. The
        // list therefore has the index order that the parameter arrays use, with the owning
        // process as a fourth item.
        const std::int32_t first = ParCount(s.Proc, def.NumState, i);
        for (std::int32_t j = 1; j <= s.Proc[i].Parameters; ++j) {
            const TParamVariable& p = s.Par[first + j];
            parameters.append(py::make_tuple(p.Symbol, p.Name, p.Units, s.Proc[i].Symbol));
        }
    }
    py::dict result;
    result["model"] = def.ModelName;
    result["version"] = def.VersionNumber;
    result["time_unit"] = def.TimeUnit;
    result["drivers"] = drivers;
    result["states"] = states;
    result["derivatives"] = derivatives;
    result["processes"] = processes;
    result["parameters"] = parameters;
    return result;
}

py::tuple ReadParameters(const std::string& path) {
    // The file is read into a fresh state, so nothing from an earlier file can show through and an
    // error halfway leaves nothing to undo.
    auto state = std::make_unique<TModelState>();
    TModelState& s = *state;
    const double residual = Translate("FileError", [&] { return LoadParameters(s, path); });
    std::vector<double> par, stat;
    for (std::int32_t i = 1; i <= s.ModelDef.NumParam; ++i) par.push_back(s.Par[i].Value);
    // The flags go straight into NumPy arrays because std::vector<bool> packs its elements into
    // bits and has no data() that ToArray could hand over.
    py::array_t<bool> holdFlags(s.ModelDef.NumState), resetFlags(s.ModelDef.NumState);
    for (std::int32_t i = 1; i <= s.ModelDef.NumState; ++i) {
        stat.push_back(s.Stat[i].Value);
        holdFlags.mutable_at(i - 1) = s.Stat[i].HoldConstant;
        resetFlags.mutable_at(i - 1) = s.Stat[i].Reset;
    }
    // The sizes are read first, since the calls below move the vectors away and the evaluation
    // order of function arguments is not fixed.
    const auto numParam = static_cast<py::ssize_t>(par.size());
    const auto numState = static_cast<py::ssize_t>(stat.size());
    return py::make_tuple(ToArray(std::move(par), {numParam}), ToArray(std::move(stat), {numState}),
                          holdFlags, resetFlags, residual, s.ParamFileVersion);
}

void WriteParameters(const std::string& path, const TInputs& in, double residual) {
    auto state = std::make_unique<TModelState>();
    // Fill stays outside Translate, so arrays of the wrong length are reported as such and not as
    // a FileError, and this happens before the path is touched.
    Fill(*state, in);
    Translate("FileError", [&] {
        WriteParamFile(*state, path, residual);
        return 0;
    });
}

// The run settings of a request given as a dict: "start" and "stop", every other setting
// under its Python name, as text; the two switches and "no_output_file" as booleans.
TRunRequest RequestFrom(const py::dict& options) {
    TRunRequest r;
    r.Naming = TOptionNaming::Python;
    // A missing key and None mean the same: the setting was not given. An empty text is different
    // and is passed on as a given value, to be judged with the rest of the request.
    auto text = [&options](const char* key) -> std::optional<std::string> {
        if (!options.contains(key) || options[key].is_none()) return std::nullopt;
        return options[key].cast<std::string>();
    };
    // A missing switch counts as false, and so does None, which pybind11 casts to false.
    auto flag = [&options](const char* key) {
        return options.contains(key) && options[key].cast<bool>();
    };
    // Start and stop are plain strings in the request, not optionals, so a missing one becomes an
    // empty text and is left to the code that reads the request.
    r.Start = text("start").value_or("");
    r.Stop = text("stop").value_or("");
    r.TimeStep = text("time_step");
    r.DiscreteStep = text("discrete_step");
    r.ErrorMultiplier = text("error_multiplier");
    r.OutputStep = text("output_step");
    r.OutputOffset = text("output_offset");
    r.EndOfRunOnly = flag("end_of_run_only");
    r.WriteEvery = text("write_every");
    r.RepeatDrivers = text("repeat_drivers");
    r.ResetStates = text("reset_states");
    r.HoldStates = flag("hold_states");
    r.NoOutputFile = flag("no_output_file");
    return r;
}

void CheckRequest(const py::dict& options) {
    const TRunRequest request = RequestFrom(options);
    // The request is applied to a state that is dropped at once: the one thing of interest is
    // whether applying it throws.
    auto state = std::make_unique<TModelState>();
    Translate("OptionError", [&] {
        ApplyRunRequest(request, *state);
        return 0;
    });
}

// Where the value of output column `column` (1.. drivers, states, processes, as in the
// output table) lives in the program state.
const double* ColumnSource(const TModelState& s, std::int32_t column) {
    // Column numbers run through drivers, then states, then processes. With 3 drivers and 2
    // states, column 3 is Drive[3], column 4 is Stat[1] (i = 1), and column 6 is Proc[3] (i = 3),
    // the first process after the derivatives. Proc[1] and Proc[2], the derivatives, are never
    // reached, as their indices give the states.
    const TModelDef& def = s.ModelDef;
    // Checked before any indexing, so the subtraction below stays between 1 and NumProcess. The
    // returned pointer looks into `s` and is good just as long as that state lives and its arrays
    // stay in place.
    if (column < 1 || column > def.NumDrive + def.NumProcess)
        throw std::out_of_range("no output column " + std::to_string(column));
    if (column <= def.NumDrive) return &s.Drive[column].Value;
    const std::int32_t i = column - def.NumDrive;
    if (i <= def.NumState) return &s.Stat[i].Value;
    return &s.Proc[i].Value;
}

// The kept values of a run's rows: in a numpy array made before the run for the rows the
// output options give (numpy puts large arrays on huge pages, so that filling it costs few
// page faults), continued in a vector should the run store more. Make it, and take the
// result, with the GIL held; Add needs no GIL.
class TKeptRows {
public:
    TKeptRows(std::vector<const double*> sources, double expectedRows)
        : FSources(std::move(sources)) {
        // The buffer is limited twice, to a million rows and to 4,194,304 values. With 3 columns
        // the first limit applies, since 4194304 / 3 is above a million; with 40 columns the
        // second gives 104,857 rows. Longer runs still work, because Add carries on in FOverflow.
        constexpr std::size_t MostValues = std::size_t{1} << 22; // 32 MiB
        // At least 1, so that the division below is defined when no columns were asked for.
        const std::size_t width = std::max<std::size_t>(FSources.size(), 1);
        // The clamp works on the double, before the cast: converting a value that is too large or
        // infinite to an integer would be undefined behaviour. An estimate below one row is raised
        // to 1.
        FCapacity = static_cast<std::size_t>(std::clamp(expectedRows, 1.0, 1e6));
        FCapacity = std::min(FCapacity, MostValues / width);
        FBuffer = py::array_t<double>(
            {static_cast<py::ssize_t>(FCapacity), static_cast<py::ssize_t>(FSources.size())});
        // The raw pointer is taken once here, under the GIL. Add writes through it and so uses no
        // Python call during the run.
        FData = FBuffer.mutable_data();
        FTimes.reserve(FCapacity);
    }

    // Copies the current values at the source pointers as one row. Row r begins at FData + r *
    // columns; once FCapacity rows are stored, later ones are appended to FOverflow in the same
    // row-major order, so the two parts can simply be joined. The time goes into FTimes in both
    // cases.
    void Add(double time) {
        FTimes.push_back(time);
        if (FRows < FCapacity) {
            double* row = FData + FRows * FSources.size();
            for (const double* source : FSources) *row++ = *source;
        } else {
            for (const double* source : FSources) FOverflow.push_back(*source);
        }
        ++FRows;
    }

    // Moves the times out, so it can be called once. The length comes from FRows and not from
    // FTimes.size(), so it does not depend on when the move takes place.
    py::array_t<double> Times() { return ToArray(std::move(FTimes), {Rows()}); }

    // When the rows fit, the result is a slice of the buffer, which is a view: nothing is copied,
    // and the view keeps the whole buffer alive. Otherwise both parts are copied into a new array.
    // With room for 1000 rows of 3 columns and 1200 rows stored, 3000 values come from the buffer
    // and 600 from the overflow.
    py::array_t<double> Values() {
        const auto width = static_cast<py::ssize_t>(FSources.size());
        if (FRows <= FCapacity)
            return FBuffer[py::make_tuple(py::slice(0, Rows(), 1), py::slice(0, width, 1))]
                .cast<py::array_t<double>>();
        py::array_t<double> all({Rows(), width});
        const std::size_t kept = FCapacity * FSources.size();
        std::copy_n(FData, kept, all.mutable_data());
        std::copy(FOverflow.begin(), FOverflow.end(), all.mutable_data() + kept);
        return all;
    }

private:
    py::ssize_t Rows() const { return static_cast<py::ssize_t>(FRows); }

    // Borrowed pointers into the session's state, read anew for each row. The session has to
    // outlive the calls of Add.
    std::vector<const double*> FSources;
    py::array_t<double> FBuffer;
    double* FData = nullptr;
    std::size_t FCapacity = 0;
    // Counts the rows in both parts, so it can exceed FCapacity; that comparison is how Values
    // knows whether anything overflowed.
    std::size_t FRows = 0;
    std::vector<double> FTimes;
    std::vector<double> FOverflow;
};

py::object ToPython(const TResultValue& value);

// How often a run on the main thread looks for Ctrl-C.
constexpr auto SignalCheckInterval = std::chrono::milliseconds(100);

// One run, exactly as orvane-run performs it, from the given values instead of the
// parameter file's and from driver lines already loaded. Every stored row's values of the
// chosen columns are kept, whatever the output table writes out during the run. Without
// an output file nothing is written: the table is emptied before it would flush itself.
// The GIL is released during the run; Ctrl-C ends it like Cancel, and is raised afterwards.
py::dict Run(const TInputs& in, const TDriverFile& drivers, const py::dict& options,
             const std::vector<std::string>& sets, const std::vector<std::int32_t>& columns,
             const std::optional<std::string>& output, const std::string& paramPath) {
    // The steps below have a fixed order: read the settings, fill in the values, apply the sets,
    // check the output file, find the column sources, apply the settings, and just then run. What
    // can be refused is thereby refused before the calculation starts. The session is local, so
    // calls share no state with each other.
    auto owned = std::make_unique<TSession>();
    TSession& session = *owned;
    TRunRequest request = RequestFrom(options);
    // Whether a file is written follows from `output` alone; a "no_output_file" in the dict is
    // overridden here.
    request.NoOutputFile = !output.has_value();
    const TRunSettings settings =
        Translate("OptionError", [&] { return ReadRunRequest(request, session.Options()); });
    // Fill has to come before ApplySets. It writes each parameter and state, so sets applied
    // earlier would be overwritten by the array values.
    Fill(session, in);
    Translate("OptionError", [&] {
        session.ApplySets(sets, TOptionNaming::Python);
        return 0;
    });
    // Checked ahead of the run, so a target that cannot be used is reported at once and not after
    // a long calculation.
    if (output)
        Translate("FileError", [&] {
            CheckOutputFile(*output, {paramPath, drivers.Path});
            return 0;
        });

    // The pointers refer to the session's own state, which stays in place until this function
    // returns. They are looked up once here, so storing a row costs one read per column and no
    // search. A column number out of range becomes OptionError.
    std::vector<const double*> sources;
    Translate("OptionError", [&] {
        for (const std::int32_t column : columns)
            sources.push_back(ColumnSource(session.State(), column));
        return 0;
    });

    // The run keeps these lines; no driver file is named.
    session.UseDriverLines(drivers.Lines);
    // This origin and the two paths of the next call are given to the session for its record of
    // the run, since the values came from arrays and the session has read no files itself.
    session.SetRunOrigin("Python: orvane.run");
    session.SetScriptInputs(paramPath, drivers.Path);
    session.NameOutputFile(output.value_or(""));
    session.ApplyRunSettings(settings);

    // Room for the rows the output options give: one per output step and the initial row.
    const TModelState& s = session.State();
    // A reference, not a copy. The times and the output step used just below are those of this
    // request because ApplyRunSettings has already been called, and after the run s.Time shows
    // where it ended.
    const TRunOptions& o = s.RunOptions;
    // From 0 to 365 with an output step of 1 this gives 368 rows; a run that stores its end only
    // gets room for 2. The figure need not be exact: unused rows are sliced off and extra rows go
    // to the overflow.
    TKeptRows kept(std::move(sources),
                   o.OutputEORonly ? 2.0 : (s.Time_Stop - s.Time_Start) / o.OutputStep + 3.0);
    // Holds the Python exception from the hook until the run has wound down. It is empty unless a
    // signal handler raised something, and so doubles as the flag for an interrupted run.
    std::shared_ptr<py::error_already_set> interrupt;
    auto lastCheck = std::chrono::steady_clock::now();

    TRunHooks hooks;
    // The row is saved in `kept` first, so clearing the table loses nothing. The test uses
    // RowCount() + 1 because it has to act one row early: when the table holds RowLimit - 1 rows
    // it is emptied before the next one can fill it. With an output file the table is left alone.
    hooks.StoringRow = [&](double time) {
        kept.Add(time);
        if (!output && session.Table().RowCount() + 1 >= TOutputTable::RowLimit)
            session.ClearOutput();
    };
    // Called during the run without the GIL. The clock is compared first, so the GIL is taken at
    // most about ten times a second and frequent calls stay cheap.
    hooks.ProcessMessages = [&] {
        const auto now = std::chrono::steady_clock::now();
        if (now - lastCheck < SignalCheckInterval) return;
        lastCheck = now;
        const py::gil_scoped_acquire gil;
        // PyErr_CheckSignals runs the pending Python signal handlers and returns nonzero if one
        // raised; on a thread other than Python's main thread it does nothing. Constructing
        // error_already_set fetches that exception and clears the indicator, so the run can end in
        // the normal way before it is raised.
        if (PyErr_CheckSignals() != 0) {
            interrupt = std::make_shared<py::error_already_set>();
            session.CancelRun();
        }
    };

    TRunOutcome outcome;
    Translate("OrvaneError", [&] {
        // Declared before the environment, so destroyed after it: the floating-point settings are
        // put back first, then the GIL is taken again. If the run throws, both destructors run
        // before Translate's handlers, which need the GIL to raise a Python exception.
        const py::gil_scoped_release release;
        const TDefaultFloatEnvironment environment;
        outcome = session.Run(hooks);
        return 0;
    });
    // Restoring hands the stored exception back to the interpreter, and the new error_already_set
    // picks it up for pybind11 to raise. The rows kept so far are dropped, since no dict is
    // returned in this case.
    if (interrupt) {
        interrupt->restore();
        throw py::error_already_set();
    }

    py::dict result;
    result["times"] = kept.Times();
    result["values"] = kept.Values();
    // A failed run is not an exception here: the dict carries the flag and the message along with
    // the rows stored up to the failure, and the caller decides what to do with them.
    result["failed"] = outcome.Failed;
    result["message"] = outcome.ErrorMessage;
    result["time"] = s.Time;
    result["time_text"] = FormatGeneral(s.Time, 15);
    result["large_output"] = outcome.LargeOutput;
    result["provenance"] = ToPython(ProvenanceRecord(s.ModelDef, session.LastProvenance()));
    result["side_file_error"] = outcome.SideFileError;
    // Empty unless the run went past the last driver time. The advice in the message is spelled as
    // the Python setting; with a last driver time of 365 it reads repeat_drivers=365.
    result["driver_warning"] =
        outcome.PastDriverEnd
            ? PastDriverEndMessage(outcome.LastDriverTime,
                                   "repeat_drivers=" + FormatGeneral(outcome.LastDriverTime, 15))
            : std::string();
    return result;
}

py::tuple Evaluate(const TInputs& in, const TDriverFile& drivers, double time, bool holdStates) {
    auto state = std::make_unique<TModelState>();
    TModelState& s = *state;
    Fill(s, in);
    // Two layers sort the errors. An ERuntimeError from the evaluation is raised as
    // EvaluationError, which the outer Translate passes on unchanged; other errors, such as those
    // about the driver lines, become FileError or OptionError.
    Translate("FileError", [&] {
        try {
            // Lives inside the try block, so the caller's floating-point environment is back
            // before the handler calls into Python. The GIL stays held, unlike in Run.
            const TDefaultFloatEnvironment environment;
            EvaluateOnce(s, drivers.Lines, drivers.Path, time, holdStates);
        } catch (const ERuntimeError& e) {
            Raise("EvaluationError", e.what());
        }
        return 0;
    });
    std::vector<double> proc, drive;
    // Runs over the whole of Proc, so the first NumState values are the derivatives and the
    // process values follow, in the order in which Catalogue lists the two groups.
    for (std::int32_t i = 1; i <= s.ModelDef.NumProcess; ++i) proc.push_back(s.Proc[i].Value);
    for (std::int32_t i = 1; i <= s.ModelDef.NumDrive; ++i) drive.push_back(s.Drive[i].Value);
    const auto numProc = static_cast<py::ssize_t>(proc.size());
    const auto numDrive = static_cast<py::ssize_t>(drive.size());
    return py::make_tuple(ToArray(std::move(proc), {numProc}),
                          ToArray(std::move(drive), {numDrive}));
}

// ---------------------------------------------------------------------------------------
// Results as Python values
// ---------------------------------------------------------------------------------------

// A value of the results' schema as Python's: None, bool, int, float, str, list or dict.
py::object ToPython(const TResultValue& value) {
    // One overload for each kind of value, with a common return type as std::visit requires. Lists
    // and records call ToPython again for their items, so nesting may go to any depth. A record
    // becomes a dict with its entries in the same order, because Python dicts keep the order of
    // insertion.
    struct TConvert {
        py::object operator()(std::monostate) const { return py::none(); }
        py::object operator()(bool b) const { return py::bool_(b); }
        py::object operator()(std::int64_t n) const { return py::int_(n); }
        py::object operator()(double d) const { return py::float_(d); }
        py::object operator()(const std::string& s) const { return py::str(s); }
        py::object operator()(const TResultValue::TList& list) const {
            py::list out;
            for (const TResultValue& item : list) out.append(ToPython(item));
            return out;
        }
        py::object operator()(const TResultValue::TRecord& record) const {
            py::dict out;
            for (const TResultEntry& e : record) out[py::str(e.Key)] = ToPython(e.Value);
            return out;
        }
    };
    return std::visit(TConvert{}, value.Data());
}

// ---------------------------------------------------------------------------------------
// Observations
// ---------------------------------------------------------------------------------------

// Observations read by the core's rules, from a file or from a table (a DataFrame).
struct TPyObservations {
    // Shared and const: copies of this wrapper point to the same observations, and an analysis can
    // hold on to them while the Python object goes away.
    std::shared_ptr<const TObservations> Obs;
};

// How to read observations: missing-value codes and the date of day 1 ("2012-01-01").
TObservationOptions ObservationOptions(const std::vector<double>& missing,
                                       const std::optional<std::string>& origin) {
    TObservationOptions options;
    // Without an origin the Origin member keeps its default; a text that is no date raises
    // OptionError before any file is opened.
    options.MissingCodes = missing;
    if (origin)
        Translate("OptionError", [&] {
            options.Origin = ReadOrigin("origin", *origin);
            return 0;
        });
    return options;
}

TPyObservations ObservationsOfFile(const std::string& path, const std::vector<double>& missing,
                                   const std::optional<std::string>& origin) {
    const TObservationOptions options = ObservationOptions(missing, origin);
    // Needed for the catalogue of the model's columns alone, against which the headings are
    // matched.
    const auto state = std::make_unique<TModelState>();
    return {Translate("FileError", [&] {
        return std::make_shared<const TObservations>(
            ReadObservationFile(path, TColumnCatalogue(*state), options));
    })};
}

TPyObservations MergedObservations(const std::vector<TPyObservations>& parts) {
    // The parts are copied because their observations are const and still belong to the Python
    // objects passed in, while MergeObservations takes its argument over.
    std::vector<TObservations> copies;
    for (const TPyObservations& part : parts) copies.push_back(*part.Obs);
    return {Translate("OptionError", [&] {
        return std::make_shared<const TObservations>(MergeObservations(std::move(copies)));
    })};
}

// A table's headings, times and values (rows x headings, NaN where missing); its errors are
// refused settings.
TPyObservations ObservationsOfTable(const std::string& name,
                                    const std::vector<std::string>& headings, TDoubles times,
                                    TDoubles values, const std::vector<double>& missing) {
    const auto state = std::make_unique<TModelState>();
    return {Translate("OptionError", [&] {
        // The spans look straight into the two arrays, which the by-value arguments keep alive
        // during the call. TDoubles guarantees row-major order, so the value of row r under
        // heading h, both counted from 0, is element r * headings + h.
        return std::make_shared<const TObservations>(ObservationsFromTable(
            name, headings,
            std::span<const double>(times.data(), static_cast<std::size_t>(times.size())),
            std::span<const double>(values.data(), static_cast<std::size_t>(values.size())),
            TColumnCatalogue(*state), missing));
    })};
}

// Each variable: symbol, name, units, heading, times, values, sd (None without), lines.
py::list ObservationVariables(const TObservations& obs) {
    py::list variables;
    for (const TObservedVariable& v : obs.Variables) {
        const auto n = static_cast<py::ssize_t>(v.Times.size());
        py::dict d;
        d["symbol"] = v.Variable.Symbol;
        d["name"] = v.Variable.Name;
        d["units"] = v.Variable.Units;
        // The heading and "file_units" describe the column as it was read, whereas the symbol,
        // name and units above come from the model's catalogue entry.
        d["heading"] = v.Heading;
        d["file_units"] = v.Units;
        // ToArray takes over the vector it is given, so each series is copied first; the
        // observations are shared and must not be emptied. Python can change the resulting arrays
        // without affecting the object.
        d["times"] = ToArray(std::vector<double>(v.Times), {n});
        d["values"] = ToArray(std::vector<double>(v.Values), {n});
        d["sd"] = v.HasSd ? py::object(ToArray(std::vector<double>(v.Sd), {n})) : py::none();
        d["lines"] = ToArray(std::vector<std::int64_t>(v.Lines), {n});
        variables.append(d);
    }
    return variables;
}

// The observations as they were read, for pickling (Dask sends them to its workers).
py::tuple ObservationsState(const TPyObservations& o) {
    // A variable is stored by its column number and not with its catalogue entry, which is looked
    // up again on loading. The order of both tuples is a contract with ObservationsFromState,
    // which reads them by position, so the two functions must be changed together.
    py::list variables;
    for (const TObservedVariable& v : o.Obs->Variables)
        variables.append(py::make_tuple(v.Variable.Column, v.Heading, v.HasSd, v.Times, v.Values,
                                        v.Sd, v.Lines, v.Units, v.File));
    return py::make_tuple(o.Obs->FileName, o.Obs->Times, variables, o.Obs->Formats,
                          o.Obs->MissingCodes, o.Obs->Warnings);
}

TPyObservations ObservationsFromState(const py::tuple& t) {
    const auto state = std::make_unique<TModelState>();
    const TColumnCatalogue catalogue(*state);
    auto obs = std::make_shared<TObservations>();
    obs->FileName = t[0].cast<std::string>();
    obs->Times = t[1].cast<std::vector<double>>();
    for (const py::handle item : t[2].cast<py::list>()) {
        const auto v = item.cast<py::tuple>();
        TObservedVariable variable;
        // Finds the symbol, name and units again from the column number. A number this model does
        // not have gives a null pointer and is refused, so the entry can be dereferenced below.
        const TColumnEntry* entry = catalogue.AtColumn(v[0].cast<std::int32_t>());
        if (entry == nullptr) Raise("OptionError", "observations of another model");
        variable.Variable = *entry;
        variable.Heading = v[1].cast<std::string>();
        variable.HasSd = v[2].cast<bool>();
        variable.Times = v[3].cast<std::vector<double>>();
        variable.Values = v[4].cast<std::vector<double>>();
        variable.Sd = v[5].cast<std::vector<double>>();
        variable.Lines = v[6].cast<std::vector<std::int64_t>>();
        variable.Units = v[7].cast<std::string>();
        variable.File = v[8].cast<std::string>();
        obs->Variables.push_back(std::move(variable));
    }
    obs->Formats = t[3].cast<std::vector<std::string>>();
    obs->MissingCodes = t[4].cast<std::vector<double>>();
    obs->Warnings = t[5].cast<std::vector<std::string>>();
    // The pointer becomes one to const here, so from now on the observations are as unchangeable
    // as those read from a file.
    return {std::move(obs)};
}

// The fit of observations against the rows of a run: times[0..n) and values[n, m]
// (row-major); `columns` gives each observed symbol's column of values. One record per
// observed variable (symbol, name, units, n, left_out and the statistics by their keys).
py::tuple Fit(const TDoubles& times, const TDoubles& values, const TPyObservations& obs,
              const py::dict& columns) {
    // Later code indexes raw memory by rows and width, so the shapes must agree first. In the
    // message -1 stands for values that are not two-dimensional and thus have no row count to
    // show.
    if (times.ndim() != 1 || values.ndim() != 2 || values.shape(0) != times.shape(0))
        Raise("OptionError", "the run's rows: " + std::to_string(times.size()) + " times for " +
                                 std::to_string(values.ndim() == 2 ? values.shape(0) : -1) +
                                 " rows of values");
    const auto rows = static_cast<std::size_t>(times.shape(0));
    const auto width = static_cast<std::ptrdiff_t>(values.shape(1));
    // CheckRowTimes is about the times, so the times also fill the place of the values in this
    // view. It is checked once, before the loop over the variables.
    const TSeriesView rowTimes(times.data(), 1, times.data(), 1, rows);
    Translate("OptionError", [&] {
        CheckRowTimes(rowTimes);
        return 0;
    });
    py::list warnings;
    // Without rows there is no first or last time, and times.data()[rows - 1] would lie outside
    // the array, so the coverage check is skipped.
    if (rows > 0)
        for (const std::string& w : Translate("FileError", [&] {
                 return CheckObservationsCover(*obs.Obs, times.data()[0], times.data()[rows - 1]);
             }))
            warnings.append(w);
    py::list results;
    // Lent to FitSeries for each variable in turn, so its memory can be reused from one to the
    // next.
    std::vector<double> scratch;
    for (const TObservedVariable& v : obs.Obs->Variables) {
        // An observed variable that the caller gave no column for is passed over without an error,
        // and has no record in the result.
        if (!columns.contains(v.Variable.Symbol)) continue;
        const auto column = columns[py::str(v.Variable.Symbol)].cast<std::ptrdiff_t>();
        if (column < 0 || column >= width)
            Raise("OptionError", "no column " + std::to_string(column) + " in the run's values");
        // A view of one column without copying: it starts at `column` and moves on by `width`.
        // With 5 columns, column 2 is read from elements 2, 7, 12 and so on. This is why the
        // column was checked against the width first.
        const TSeriesView rowsOf(times.data(), 1, values.data() + column, width, rows);
        TVariableFit fit;
        fit.Variable = v.Variable;
        fit.Fit =
            Translate("OptionError", [&] { return FitSeries(rowsOf, v.Times, v.Values, scratch); });
        results.append(ToPython(FitRecord(fit)));
    }
    return py::make_tuple(results, warnings);
}

// ---------------------------------------------------------------------------------------
// Calibration and sensitivity
// ---------------------------------------------------------------------------------------

// The snapshot of a run as orvane.run makes it, for an analysis.
TRunInputs AnalysisInputs(const TInputs& in, const TDriverFile& drivers, const py::dict& options,
                          const std::vector<std::string>& sets) {
    // Follows the same order as Run: settings, array values, sets, driver lines, then the settings
    // applied. The two must stay in step, or an analysis would work with other inputs than a
    // single run from the same arguments.
    auto owned = std::make_unique<TSession>();
    TSession& session = *owned;
    TRunRequest request = RequestFrom(options);
    // An analysis repeats the run many times over, and its results come back as values, so the
    // runs are set to write no output file.
    request.NoOutputFile = true;
    const TRunSettings settings =
        Translate("OptionError", [&] { return ReadRunRequest(request, session.Options()); });
    Fill(session, in);
    Translate("OptionError", [&] {
        session.ApplySets(sets, TOptionNaming::Python);
        return 0;
    });
    session.UseDriverLines(drivers.Lines);
    session.ApplyRunSettings(settings);
    // The snapshot is returned by value and the session ends here, so whatever the analysis does
    // later has no tie to it.
    return session.RunInputs();
}

std::vector<TFitParameter> FitsFrom(const TRunInputs& inputs, const std::vector<std::string>& fits,
                                    bool rangeNeeded) {
    // The texts are read against the state in the snapshot, with the array values and sets already
    // in it. A calibration passes true for rangeNeeded, a sensitivity analysis false.
    return Translate("OptionError", [&] {
        return ParseFitParameters(fits, *inputs.State, TOptionNaming::Python, rangeNeeded);
    });
}

// Runs `work` as an analysis job while this thread, with the GIL released, waits: it looks
// for Ctrl-C every tenth of a second (the job's Cancel: the analysis returns what it has, and
// `interrupted` is set) and draws the job's progress line on sys.stderr when `progress` is
// set. Exceptions of the analysis are raised here.
template <typename TResult>
TResult RunAnalysis(const char* what, TAnalysisJob::TWork work, bool progress, bool& interrupted) {
    interrupted = false;
    // The number of characters now showing on the progress line; 0 means there is nothing to
    // erase.
    std::size_t width = 0;
    // Redraws in place with a carriage return. A shorter text is padded with blanks to cover the
    // old one: after 40 characters, a text of 32 gets 8 blanks. An empty text writes blanks over
    // the whole line and returns the cursor to its start. The GIL is taken here because the
    // waiting loop runs without it.
    auto draw = [&](const std::string& text) {
        std::string line = text;
        const std::size_t length = line.size();
        if (length < width) line += std::string(width - length, ' ');
        width = text.empty() ? 0 : length;
        const py::gil_scoped_acquire gil;
        const py::object err = py::module_::import("sys").attr("stderr");
        err.attr("write")("\r" + line + (text.empty() ? "\r" : ""));
        err.attr("flush")();
    };
    std::optional<TAnalysisResult> result;
    // Carries an error out of the block below. Raise needs the GIL, which this thread does not
    // hold until the block has ended.
    std::exception_ptr error;
    {
        const py::gil_scoped_release release;
        // Inherited by the job's threads.
        const TDefaultFloatEnvironment environment;
        // Declared last in the block and so destroyed first, while the GIL is still released and
        // before the floating-point environment is put back.
        TAnalysisJob job(what, std::move(work));
        std::string shown;
        // WaitFor returns true once the job has ended, so a short job leaves the loop without
        // waiting out the full interval, and the body runs about ten times a second otherwise.
        while (!job.WaitFor(std::chrono::milliseconds(100))) {
            {
                const py::gil_scoped_acquire gil;
                if (PyErr_CheckSignals() != 0) {
                    // The exception is cleared, not kept as in Run, because an interrupted
                    // analysis still returns a result; the caller learns of it from `interrupted`.
                    // The loop goes on after Cancel until the job has really ended.
                    PyErr_Clear();
                    interrupted = true;
                    job.Cancel();
                }
            }
            if (!progress) continue;
            const std::string text = job.ProgressText();
            // Writes when the text has changed since the last look, so an unchanged progress line
            // causes no output. `shown` is updated in the same expression.
            if (text != shown) draw(shown = text);
        }
        if (progress && width > 0) draw({});
        try {
            // An exception thrown by the analysis comes out here, on the waiting thread. It is
            // stored rather than translated at once, as the GIL is still released.
            result.emplace(job.TakeResult());
        } catch (...) {
            error = std::current_exception();
        }
    }
    if (error) {
        try {
            // Rethrown to sort it by type, now with the GIL held. Translate is not enough here,
            // since there are three outcomes: refused settings, observations that don't fit
            // (FileError), and anything else.
            std::rethrow_exception(error);
        } catch (const EOptionError& e) {
            Raise("OptionError", e.what());
        } catch (const EObservationError& e) {
            Raise("FileError", e.what());
        } catch (const std::exception& e) {
            Raise("OrvaneError", e.what());
        }
    }
    // TResult must be the alternative that `work` puts into its TAnalysisResult; any other type
    // would make std::get throw.
    return std::get<TResult>(std::move(*result));
}

// The values a calibration fits or a sensitivity analysis moves, each a dict.
py::list ParametersList(const std::vector<TFitParameter>& fits) {
    // The order of the list is the order in which the objective, to_values and to_scaled take
    // their numbers, since they index the same parameters by position.
    py::list list;
    for (const TFitParameter& q : fits) {
        py::dict d;
        d["symbol"] = q.Target.Symbol;
        d["kind"] = KindName(q.Target);
        d["scale"] = ScaleName(q.Scale);
        d["low"] = q.Low;
        d["high"] = q.High;
        d["current"] = q.Current;
        d["start"] = q.Start;
        d["name"] = q.Target.Name;
        d["units"] = q.Target.Units;
        list.append(d);
    }
    return list;
}

// A calibration problem as Python holds it: the core's problem, built once.
struct TPyProblem {
    // Shared because the analysis jobs capture this pointer: the problem then lives as long as a
    // job uses it, whatever happens to the Python object.
    std::shared_ptr<const TCalibrationProblem> Problem;
};

TPyProblem MakeProblem(const TInputs& in, const TDriverFile& drivers, const py::dict& options,
                       const std::vector<std::string>& sets, const TPyObservations& observations,
                       const std::vector<std::string>& fits) {
    TRunInputs inputs = AnalysisInputs(in, drivers, options, sets);
    const TObservations& obs = *observations.Obs;
    // Has to be done before `inputs` is moved into the problem below, because the parameters are
    // read against the state inside it.
    std::vector<TFitParameter> parameters = FitsFrom(inputs, fits, true);
    TPyProblem p;
    p.Problem = Translate("OptionError", [&] {
        // The inner handler is needed because Translate would turn an EObservationError into
        // OptionError. Raised here as FileError, it passes through Translate unchanged.
        try {
            return std::make_shared<const TCalibrationProblem>(
                std::move(inputs), obs, std::move(parameters), TOptionNaming::Python);
        } catch (const EObservationError& e) {
            Raise("FileError", e.what());
        }
    });
    return p;
}

TCalibrationSettings SettingsFrom(const TCalibrationProblem& problem, const py::dict& d) {
    TCalibrationSettings s;
    // The parameters come from the problem and not from the dict, so the settings can't disagree
    // with the ranges the problem was built with.
    s.Parameters = problem.Parameters();
    s.Naming = TOptionNaming::Python;
    // A key that AlgorithmFromKey does not know selects the local algorithm.
    s.Algorithm =
        AlgorithmFromKey(d["algorithm"].cast<std::string>()).value_or(TCalibrationAlgorithm::Local);
    s.MaxRuns = d["max_runs"].cast<std::int64_t>();
    s.MaxSeconds = d["max_seconds"].cast<double>();
    s.Tolerance = d["tolerance"].cast<double>();
    s.Starts = d["starts"].cast<std::int32_t>();
    // The one setting that may be left out, in which case ProfilePoints keeps its default. The
    // others are read without a test, and a missing one raises Python's KeyError.
    if (d.contains("profiles")) s.ProfilePoints = d["profiles"].cast<std::int32_t>();
    s.Threads = d["threads"].cast<std::int32_t>();
    s.Seed = d["seed"].cast<std::uint64_t>();
    // Comes last, when all fields are set. The Python method "check" calls this same function, so
    // it refuses just what "calibrate" would refuse before starting.
    Translate("OptionError", [&] {
        CheckCalibrationSettings(s);
        return 0;
    });
    return s;
}

py::tuple CalibrateProblem(const TPyProblem& p, const py::dict& settings, bool progress) {
    // The dict is turned into plain C++ settings while the GIL is held. The job runs without it,
    // so its lambda captures copies of the settings and the shared problem, and no Python object.
    const TCalibrationSettings s = SettingsFrom(*p.Problem, settings);
    const std::shared_ptr<const TCalibrationProblem> problem = p.Problem;
    bool interrupted = false;
    const TCalibrationResult r = RunAnalysis<TCalibrationResult>(
        "calibration",
        [problem, s](const TAnalysisHooks& hooks) {
            return TAnalysisResult(
                orvane::Calibrate(problem->Inputs(), problem->Observations(), s, hooks));
        },
        progress, interrupted);
    return py::make_tuple(ToPython(CalibrationRecord(r)), interrupted);
}

// A posterior sampling of the problem: settings "priors" (texts, one per fitted value),
// "chains", "draws", "burn_in", "thin", "threads", "seed" and "start" (values, or empty).
py::tuple SampleProblem(const TPyProblem& p, const py::dict& d, bool progress) {
    const std::shared_ptr<const TCalibrationProblem> problem = p.Problem;
    TPosteriorSettings s;
    s.Naming = TOptionNaming::Python;
    s.Parameters = problem->Parameters();
    Translate("OptionError", [&] {
        // Each item is a pair of a name and the text of the prior. The name serves to say in an
        // error message which prior was meant; the priors themselves are matched to the parameters
        // by their order.
        for (const py::handle h : d["priors"].cast<py::list>()) {
            const auto item = h.cast<py::tuple>();
            s.Priors.push_back(
                ParsePrior(item[1].cast<std::string>(), "prior " + item[0].cast<std::string>()));
        }
        s.Chains = d["chains"].cast<std::int32_t>();
        s.Draws = d["draws"].cast<std::int64_t>();
        s.BurnIn = d["burn_in"].cast<std::int64_t>();
        s.Thin = d["thin"].cast<std::int32_t>();
        s.Threads = d["threads"].cast<std::int32_t>();
        s.Seed = d["seed"].cast<std::uint64_t>();
        const auto start = d["start"].cast<std::vector<double>>();
        // Start values arrive in the parameters' own units and are stored scaled to their ranges.
        // An empty list leaves s.Start empty, and values beyond the number of parameters are
        // ignored.
        for (std::size_t j = 0; j < start.size() && j < s.Parameters.size(); ++j)
            s.Start.push_back(ToScaled(s.Parameters[j], start[j]));
        CheckPosteriorSettings(s);
        return 0;
    });
    bool interrupted = false;
    const TPosteriorResult r = RunAnalysis<TPosteriorResult>(
        "posterior sampling",
        [problem, s](const TAnalysisHooks& hooks) {
            return TAnalysisResult(
                SamplePosterior(problem->Inputs(), problem->Observations(), s, hooks));
        },
        progress, interrupted);
    return py::make_tuple(ToPython(PosteriorRecord(r, true)), interrupted);
}

// The result at a point found elsewhere: `search` holds the runs, failed_runs, history of
// (run, objective), stop_reason, converged, start_values and seed of the search.
py::tuple Summarize(const TPyProblem& p, const std::vector<double>& best, const py::dict& search,
                    std::int32_t threads, bool progress, const std::string& algorithm,
                    std::int32_t profiles) {
    const std::shared_ptr<const TCalibrationProblem> problem = p.Problem;
    // Checked here because the values are matched to the parameters by position alone.
    if (best.size() != problem->Parameters().size())
        Raise("OptionError", "one best value per fitted value is needed");
    // The outside search is presented as a calibration with a single start, so that Summarize can
    // complete it and CalibrationRecord can give a dict of the same form as a calibration's.
    TCalibrationResult r;
    r.Algorithm = algorithm;
    r.Seed = search["seed"].cast<std::uint64_t>();
    TStartResult start;
    start.Started = true;
    start.Runs = search["runs"].cast<std::int64_t>();
    start.FailedRuns = search["failed_runs"].cast<std::int64_t>();
    for (const py::handle h : search["history"].cast<py::list>()) {
        const auto point = h.cast<py::tuple>();
        start.History.push_back({point[0].cast<std::int64_t>(), point[1].cast<double>()});
    }
    start.StopReason = search["stop_reason"].cast<std::string>();
    start.Converged = search["converged"].cast<bool>();
    start.StartValues = search["start_values"].cast<std::vector<double>>();
    start.BestValues = best;
    // The objective is taken from the last point of the history, so the history must end with the
    // value that belongs to `best`. An empty history leaves the default.
    if (!start.History.empty()) start.Objective = start.History.back().Objective;
    r.Starts.push_back(start);
    // With one start the totals of the search are that start's own counts. They are entered both
    // as search runs and as overall runs before the problem's Summarize receives the result.
    r.SearchRuns = start.Runs;
    r.SearchFailedRuns = start.FailedRuns;
    r.Runs = start.Runs;
    r.FailedRuns = start.FailedRuns;
    bool interrupted = false;
    const TCalibrationResult done = RunAnalysis<TCalibrationResult>(
        "calibration",
        [problem, best, r, threads, profiles](const TAnalysisHooks& hooks) {
            return TAnalysisResult(problem->Summarize(best, r, threads, hooks, profiles));
        },
        progress, interrupted);
    return py::make_tuple(ToPython(CalibrationRecord(done)), interrupted);
}

double Objective(const TPyProblem& p, const std::vector<double>& values, bool scaled) {
    // Must come before the GIL is released, since Raise uses Python. The values are already a C++
    // vector at this point, so nothing below touches Python data and other Python threads can run
    // during the evaluation.
    if (values.size() != p.Problem->Parameters().size())
        Raise("OptionError", "one value per fitted value is needed");
    const py::gil_scoped_release release;
    const TDefaultFloatEnvironment environment;
    return scaled ? p.Problem->EvaluateScaled(values) : p.Problem->Evaluate(values);
}

// Prediction bands of `series` over the runs of `samples` (rows of the values of `symbols`):
// (times, quantiles by row, series and quantile, runs, failed runs, warnings, interrupted).
py::tuple BandsOf(const TInputs& in, const TDriverFile& drivers, const py::dict& options,
                  const std::vector<std::string>& sets, const std::vector<std::string>& symbols,
                  const std::vector<double>& samples, const std::vector<std::string>& series,
                  std::int32_t threads, bool progress) {
    // The snapshot stays const and is copied into the job's lambda below, after the symbols have
    // been looked up in its state.
    const TRunInputs inputs = AnalysisInputs(in, drivers, options, sets);
    TBandsSettings s;
    Translate("OptionError", [&] {
        for (const std::string& symbol : symbols) {
            // The order of the targets follows `symbols`, which is also the order of the values
            // within each row of `samples`.
            const std::optional<TValueTarget> target = FindValueTarget(*inputs.State, symbol);
            if (!target)
                throw EOptionError("samples: " + symbol +
                                   " is neither a parameter nor a state (symbols are "
                                   "case-sensitive)");
            s.Targets.push_back(*target);
        }
        const TColumnCatalogue catalogue(*inputs.State);
        for (const std::string& text : series) {
            const TColumnEntry* entry = catalogue.Find(text);
            if (entry == nullptr)
                throw EOptionError("responses: " + text +
                                   " is not a driver, state or process of the model");
            s.Series.push_back(*entry);
        }
        CheckThreads(threads, TOptionNaming::Python);
        // `samples` is a flat list of rows, so its length must be a multiple of the number of
        // symbols: with 2 symbols, 6 values are 3 parameter sets and 7 are refused. The test for
        // no targets stands first because the remainder by zero would be undefined.
        if (s.Targets.empty() || samples.empty() || samples.size() % s.Targets.size() != 0)
            throw EOptionError("samples: no parameter set");
        return 0;
    });
    s.Samples = samples;
    s.Threads = threads;
    bool interrupted = false;
    const TBandsResult r = RunAnalysis<TBandsResult>(
        "prediction bands",
        [inputs, s](const TAnalysisHooks& hooks) {
            return TAnalysisResult(PredictionBands(inputs, s, hooks));
        },
        progress, interrupted);
    return py::make_tuple(r.Times, r.Quantiles, r.Runs, r.FailedRuns, r.Warnings, interrupted);
}

py::tuple SensitivityOf(const TInputs& in, const TDriverFile& drivers, const py::dict& options,
                        const std::vector<std::string>& sets,
                        const std::optional<TPyObservations>& observations,
                        const std::vector<std::string>& fits,
                        const std::vector<std::string>& responses, const py::dict& d,
                        bool progress) {
    const TRunInputs inputs = AnalysisInputs(in, drivers, options, sets);
    // Stays null when no observations are given; the analysis then has the responses alone to work
    // with.
    std::shared_ptr<const TObservations> obs;
    if (observations) obs = observations->Obs;
    TSensitivitySettings s;
    s.Naming = TOptionNaming::Python;
    const std::string method = d["method"].cast<std::string>();
    // Any text other than "morris" and "sobol" selects the local method.
    s.Method = method == "morris"  ? TSensitivityMethod::Morris
               : method == "sobol" ? TSensitivityMethod::Sobol
                                   : TSensitivityMethod::Local;
    // These two keys may be absent and then keep the defaults of TSensitivitySettings; the keys
    // read further down are required.
    if (d.contains("base_samples")) s.BaseSamples = d["base_samples"].cast<std::int32_t>();
    if (d.contains("bootstrap")) s.Bootstrap = d["bootstrap"].cast<std::int32_t>();
    s.Parameters = FitsFrom(inputs, fits, false);
    // A fresh state is enough, since the catalogue describes the model's columns and not the
    // values of this run.
    const auto state = std::make_unique<TModelState>();
    const TColumnCatalogue catalogue(*state);
    Translate("OptionError", [&] {
        for (const std::string& text : responses)
            s.Responses.push_back(ParseResponse(text, catalogue, TOptionNaming::Python));
        return 0;
    });
    s.Percent = d["percent"].cast<double>();
    s.Trajectories = d["trajectories"].cast<std::int32_t>();
    s.Levels = d["levels"].cast<std::int32_t>();
    s.Threads = d["threads"].cast<std::int32_t>();
    s.Seed = d["seed"].cast<std::uint64_t>();
    // Done after the parameters, responses and numbers are in place, and told whether observations
    // exist, so that a combination can be judged as a whole before a job is started.
    Translate("OptionError", [&] {
        CheckSensitivitySettings(s, obs != nullptr);
        return 0;
    });
    bool interrupted = false;
    const TSensitivityResult r = RunAnalysis<TSensitivityResult>(
        "sensitivity analysis",
        [inputs, obs, s](const TAnalysisHooks& hooks) {
            // The lambda holds its own shared pointer, which keeps the observations alive for as
            // long as the raw pointer passed here is in use.
            return TAnalysisResult(orvane::Sensitivity(inputs, obs.get(), s, hooks));
        },
        progress, interrupted);
    return py::make_tuple(ToPython(SensitivityRecord(r)), interrupted);
}

// The arrays come by value and are moved on, so gathering them costs no copy of their elements.
TInputs InputsFrom(TDoubles par, TDoubles stat, TFlags hold, TFlags reset) {
    return TInputs{std::move(par), std::move(stat), std::move(hold), std::move(reset)};
}

} // namespace
} // namespace orvane

// The name _core must match the name of the built extension file, or Python cannot find its init
// function. Most entries below are thin: they gather the four input arrays into TInputs and pass
// the rest on to the functions above.
PYBIND11_MODULE(_core, m) {
    using namespace orvane;
    m.doc() = "The program's own catalogue, files, checks, runs and evaluations for the orvane "
              "package (internal: use the functions of orvane).";

    m.def("catalogue", &Catalogue,
          "The model's drivers, states, derivatives, processes and "
          "parameters as (symbol, name, units[, process]) tuples.");
    m.def("read_parameter_file", &ReadParameters, py::arg("path"),
          "(parameters, states, hold, reset, residual, version) of a parameter file.");
    m.def(
        "write_parameter_file",
        [](const std::string& path, TDoubles par, TDoubles stat, TFlags hold, TFlags reset,
           double residual) {
            WriteParameters(
                path,
                InputsFrom(std::move(par), std::move(stat), std::move(hold), std::move(reset)),
                residual);
        },
        py::arg("path"), py::arg("parameters"), py::arg("states"), py::arg("hold"),
        py::arg("reset"), py::arg("residual"), "Writes a parameter file whole or not at all.");
    m.def("check_request", &CheckRequest, py::arg("options"),
          "Raises OptionError when the run settings would be refused.");

    // The holder is std::shared_ptr to agree with what LoadDrivers and the unpickling function
    // return; with pybind11's default holder these could not be used as constructors.
    py::class_<TDriverFile, std::shared_ptr<TDriverFile>>(m, "DriverFile",
                                                          "The lines of a checked driver file.")
        .def(py::init(&LoadDrivers), py::arg("path"))
        .def_readonly("path", &TDriverFile::Path)
        .def_property_readonly("lines", [](const TDriverFile& f) { return f.Lines; })
        .def_property_readonly("row_count", [](const TDriverFile& f) { return f.Rows.Count; })
        .def_property_readonly("first_time", [](const TDriverFile& f) { return f.Rows.FirstTime; })
        .def_property_readonly("last_time", [](const TDriverFile& f) { return f.Rows.LastTime; })
        .def_property_readonly("interpolated",
                               [](const TDriverFile& f) { return f.Rows.Interpolated; })
        .def_property_readonly("increasing", [](const TDriverFile& f) { return f.Rows.Increasing; })
        .def_readonly("field_warning", &TDriverFile::FieldWarning)
        .def("table", &DriverTable, "(times as written, values) of the data rows.")
        .def(py::pickle(
            [](const TDriverFile& f) {
                // The order is a contract with the function below, which reads the items by
                // position. A new field has to be added to both.
                return py::make_tuple(f.Path, f.Lines, f.Rows.Count, f.Rows.FirstTime,
                                      f.Rows.LastTime, f.Rows.Interpolated, f.Rows.Increasing);
            },
            [](const py::tuple& t) {
                // Rebuilt from the stored lines and summary without calling LoadDrivers, so the
                // file need not exist where the object is unpickled, and the rows are not checked
                // a second time.
                auto f = std::make_shared<TDriverFile>();
                f->Path = t[0].cast<std::string>();
                f->Lines = t[1].cast<TDriverList>();
                f->Rows.Count = t[2].cast<std::int64_t>();
                f->Rows.FirstTime = t[3].cast<double>();
                f->Rows.LastTime = t[4].cast<double>();
                f->Rows.Interpolated = t[5].cast<std::int64_t>();
                f->Rows.Increasing = t[6].cast<bool>();
                return f;
            }));

    m.def(
        "run",
        [](TDoubles par, TDoubles stat, TFlags hold, TFlags reset, const TDriverFile& drivers,
           const py::dict& options, const std::vector<std::string>& sets,
           const std::vector<std::int32_t>& columns, const std::optional<std::string>& output,
           const std::string& paramPath) {
            return Run(
                InputsFrom(std::move(par), std::move(stat), std::move(hold), std::move(reset)),
                drivers, options, sets, columns, output, paramPath);
        },
        py::arg("parameters"), py::arg("states"), py::arg("hold"), py::arg("reset"),
        py::arg("drivers"), py::arg("options"), py::arg("sets"), py::arg("columns"),
        py::arg("output"), py::arg("parameter_path"),
        "One run; a dict of the kept rows (times, values) and the outcome.");
    py::class_<TPyObservations>(m, "Observations",
                                "Observations read by the program's rules, from a file or a "
                                "table.")
        .def_static("read", &ObservationsOfFile, py::arg("path"),
                    py::arg("missing") = std::vector<double>{},
                    py::arg("origin") = std::optional<std::string>{},
                    "An observation file; FileError names the line and the reason.")
        .def_static("merge", &MergedObservations, py::arg("parts"),
                    "Observations merged by variable; OptionError for a variable in two.")
        .def_static("from_table", &ObservationsOfTable, py::arg("name"), py::arg("headings"),
                    py::arg("times"), py::arg("values"), py::arg("missing") = std::vector<double>{},
                    "A table: the headings of its columns, the time of each row and the values "
                    "(rows x columns, NaN where missing); OptionError names the row and the "
                    "reason.")
        .def_property_readonly("name", [](const TPyObservations& o) { return o.Obs->FileName; })
        .def_property_readonly("summary", [](const TPyObservations& o) { return o.Obs->Summary(); })
        .def_property_readonly("warnings", [](const TPyObservations& o) { return o.Obs->Warnings; })
        .def_property_readonly("formats", [](const TPyObservations& o) { return o.Obs->Formats; })
        .def_property_readonly("times",
                               [](const TPyObservations& o) {
                                   const auto n = static_cast<py::ssize_t>(o.Obs->Times.size());
                                   return ToArray(std::vector<double>(o.Obs->Times), {n});
                               })
        .def_property_readonly("symbols",
                               [](const TPyObservations& o) {
                                   std::vector<std::string> symbols;
                                   for (const TObservedVariable& v : o.Obs->Variables)
                                       symbols.push_back(v.Variable.Symbol);
                                   return symbols;
                               })
        .def(
            "variables", [](const TPyObservations& o) { return ObservationVariables(*o.Obs); },
            "Each variable: symbol, name, units, heading, times, values, sd, lines.")
        .def(py::pickle(&ObservationsState, &ObservationsFromState));
    m.def(
        "read_origin",
        [](const std::string& text) {
            return Translate("OptionError", [&] { return ReadOrigin("origin", text); });
        },
        py::arg("text"), "The date of day 1 as days since 1970-01-01; OptionError for no date.");
    m.def("fit", &Fit, py::arg("times"), py::arg("values"), py::arg("observations"),
          py::arg("columns"),
          "(records, warnings): the fit of each observed variable whose symbol `columns` maps to "
          "a column of the rows (times, values), {symbol, name, units, n, left_out, "
          "<statistics>}, and the variables no row reaches; FileError when no row reaches any.");
    {
        // The keys come from the core's own table of statistics, so a statistic added there shows
        // up in this list without a change here.
        py::list statistics;
        for (const TFitStatisticField& field : FitStatisticFields) statistics.append(field.Key);
        m.attr("FIT_STATISTICS") = statistics;
    }

    py::class_<TPyProblem>(m, "Problem", "A calibration problem: runs, observations, values.")
        .def(py::init([](TDoubles par, TDoubles stat, TFlags hold, TFlags reset,
                         const TDriverFile& drivers, const py::dict& options,
                         const std::vector<std::string>& sets, const TPyObservations& observations,
                         const std::vector<std::string>& fits) {
                 return MakeProblem(
                     InputsFrom(std::move(par), std::move(stat), std::move(hold), std::move(reset)),
                     drivers, options, sets, observations, fits);
             }),
             py::arg("parameters"), py::arg("states"), py::arg("hold"), py::arg("reset"),
             py::arg("drivers"), py::arg("options"), py::arg("sets"), py::arg("observations"),
             py::arg("fits"))
        .def("parameters",
             [](const TPyProblem& p) { return ParametersList(p.Problem->Parameters()); })
        .def(
            "objective",
            [](const TPyProblem& p, const std::vector<double>& values) {
                // The flag tells Objective how to read the numbers: false for values in the
                // parameters' own units, true, as in the next method, for scaled ones.
                return Objective(p, values, false);
            },
            py::arg("values"), "The objective of one run at the values (infinite if it fails).")
        .def(
            "objective_scaled",
            [](const TPyProblem& p, const std::vector<double>& scaled) {
                return Objective(p, scaled, true);
            },
            py::arg("scaled"), "The same at scaled values (0..1 over each range).")
        .def(
            "to_values",
            [](const TPyProblem& p, const std::vector<double>& scaled) {
                std::vector<double> values;
                // Stops at the shorter of the two lengths, so the result may have fewer values
                // than the problem has parameters. to_scaled below does the same in the other
                // direction.
                for (std::size_t j = 0; j < scaled.size() && j < p.Problem->Parameters().size();
                     ++j)
                    values.push_back(FromScaled(p.Problem->Parameters()[j], scaled[j]));
                return values;
            },
            py::arg("scaled"))
        .def(
            "to_scaled",
            [](const TPyProblem& p, const std::vector<double>& values) {
                std::vector<double> scaled;
                for (std::size_t j = 0; j < values.size() && j < p.Problem->Parameters().size();
                     ++j)
                    scaled.push_back(ToScaled(p.Problem->Parameters()[j], values[j]));
                return scaled;
            },
            py::arg("values"))
        .def(
            "check",
            [](const TPyProblem& p, const py::dict& settings) {
                // The settings are built for the sake of their checks and then dropped; no
                // analysis is started.
                SettingsFrom(*p.Problem, settings);
            },
            py::arg("settings"), "Raises OptionError for calibration settings it refuses.")
        .def("calibrate", &CalibrateProblem, py::arg("settings"), py::arg("progress"),
             "(result dict, interrupted) of a calibration with the settings.")
        .def("sample", &SampleProblem, py::arg("settings"), py::arg("progress"),
             "(result dict with its draws, interrupted) of a posterior sampling.")
        .def("summarize", &Summarize, py::arg("best"), py::arg("search"), py::arg("threads"),
             py::arg("progress"), py::arg("algorithm"), py::arg("profiles") = 0,
             "(result dict, interrupted) at a point found elsewhere, with profiles of that "
             "many points.");

    m.def(
        "sensitivity",
        [](TDoubles par, TDoubles stat, TFlags hold, TFlags reset, const TDriverFile& drivers,
           const py::dict& options, const std::vector<std::string>& sets,
           const std::optional<TPyObservations>& observations, const std::vector<std::string>& fits,
           const std::vector<std::string>& responses, const py::dict& settings, bool progress) {
            return SensitivityOf(
                InputsFrom(std::move(par), std::move(stat), std::move(hold), std::move(reset)),
                drivers, options, sets, observations, fits, responses, settings, progress);
        },
        py::arg("parameters"), py::arg("states"), py::arg("hold"), py::arg("reset"),
        py::arg("drivers"), py::arg("options"), py::arg("sets"), py::arg("observations"),
        py::arg("fits"), py::arg("responses"), py::arg("settings"), py::arg("progress"),
        "(result dict, interrupted) of a sensitivity analysis.");
    m.def(
        "bands",
        [](TDoubles par, TDoubles stat, TFlags hold, TFlags reset, const TDriverFile& drivers,
           const py::dict& options, const std::vector<std::string>& sets,
           const std::vector<std::string>& symbols, const std::vector<double>& samples,
           const std::vector<std::string>& series, std::int32_t threads, bool progress) {
            return BandsOf(
                InputsFrom(std::move(par), std::move(stat), std::move(hold), std::move(reset)),
                drivers, options, sets, symbols, samples, series, threads, progress);
        },
        py::arg("parameters"), py::arg("states"), py::arg("hold"), py::arg("reset"),
        py::arg("drivers"), py::arg("options"), py::arg("sets"), py::arg("symbols"),
        py::arg("samples"), py::arg("series"), py::arg("threads"), py::arg("progress"),
        "(times, quantiles, runs, failed runs, warnings, interrupted) of prediction bands.");
    m.def(
        "evaluate",
        [](TDoubles par, TDoubles stat, TFlags hold, TFlags reset, const TDriverFile& drivers,
           double time, bool holdStates) {
            return Evaluate(
                InputsFrom(std::move(par), std::move(stat), std::move(hold), std::move(reset)),
                drivers, time, holdStates);
        },
        py::arg("parameters"), py::arg("states"), py::arg("hold"), py::arg("reset"),
        py::arg("drivers"), py::arg("time"), py::arg("hold_states"),
        "(process values 1..NumProcess, driver values) of one evaluation.");
}
