// orvane._core: the program's own catalogue, files, checks, runs and evaluations for the
// Python package orvane, on plain values and numpy arrays. The package's Python files turn
// them into pandas objects and document them; every rule and every message is the core's.
#include "analysis/fit.h"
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
#include <cfenv>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace py = pybind11;

namespace orvane {
namespace {

using TDoubles = py::array_t<double, py::array::c_style | py::array::forcecast>;
using TFlags = py::array_t<bool, py::array::c_style | py::array::forcecast>;

// Raises the exception class `name` of orvane._errors with `message`.
[[noreturn]] void Raise(const char* name, const std::string& message) {
    const py::object type = py::module_::import("orvane._errors").attr(name);
    PyErr_SetString(type.ptr(), message.c_str());
    throw py::error_already_set();
}

// Runs `body`; a core error becomes the package's exception: a refused setting OptionError,
// anything else `otherwise`.
template <typename Body> auto Translate(const char* otherwise, Body body) {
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
    auto* owned = new std::vector<T>(std::move(values));
    const py::capsule owner(owned, [](void* p) { delete static_cast<std::vector<T>*>(p); });
    return py::array_t<T>(std::move(shape), owned->data(), owner);
}

// The parameter values, the initial states and their flags, in catalogue order.
struct TInputs {
    TDoubles Par;
    TDoubles Stat;
    TFlags Hold;
    TFlags Reset;
};

void CheckLength(const char* what, py::ssize_t size, std::int32_t expected) {
    if (size != expected)
        throw std::invalid_argument(std::string(what) + " holds " + std::to_string(size) +
                                    " values; the model has " + std::to_string(expected));
}

void Fill(TModelState& s, const TInputs& in) {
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
    for (std::int32_t i = 1; i <= numParam; ++i) s.Par[i].Value = par[i - 1];
    for (std::int32_t i = 1; i <= numState; ++i) {
        s.Stat[i].Value = stat[i - 1];
        s.Stat[i].HoldConstant = hold[i - 1];
        s.Stat[i].Reset = reset[i - 1];
    }
}

// The same values given to a session, as a script sets them.
void Fill(TSession& session, const TInputs& in) {
    auto state = std::make_unique<TModelState>();
    Fill(*state, in);
    for (std::int32_t i = 1; i <= state->ModelDef.NumParam; ++i)
        session.SetParameter(i, state->Par[i].Value);
    for (std::int32_t i = 1; i <= state->ModelDef.NumState; ++i) {
        const TStateVariable& v = state->Stat[i];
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
        std::fegetenv(&FSaved);
        std::fesetenv(FE_DFL_ENV);
    }
    ~TDefaultFloatEnvironment() { std::fesetenv(&FSaved); }
    TDefaultFloatEnvironment(const TDefaultFloatEnvironment&) = delete;
    TDefaultFloatEnvironment& operator=(const TDefaultFloatEnvironment&) = delete;

private:
    std::fenv_t FSaved;
};

// A driver file as a run reads it: its lines, checked row by row when it was loaded.
struct TDriverFile {
    std::string Path;
    TDriverList Lines;
    TDriverRows Rows;
    // The warning about rows with another number of fields than the names line (empty: none);
    // given when the file is read, not kept when the lines are pickled.
    std::string FieldWarning;
};

std::shared_ptr<TDriverFile> LoadDrivers(const std::string& path) {
    auto file = std::make_shared<TDriverFile>();
    file->Path = path;
    const auto state = std::make_unique<TModelState>();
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
        for (std::size_t k = 2; k < file.Lines.size(); ++k) {
            const std::vector<std::string> fields = SplitDriverLine(file.Lines[k]);
            times.push_back(StrToInt(fields.at(0)));
            for (std::int32_t i = 1; i <= numDrive; ++i)
                values.push_back(StrToFloat(fields.at(static_cast<std::size_t>(i))));
        }
        return 0;
    });
    const auto rows = static_cast<py::ssize_t>(times.size());
    return py::make_tuple(ToArray(std::move(times), {rows}),
                          ToArray(std::move(values), {rows, numDrive}));
}

py::dict Catalogue() {
    const auto state = std::make_unique<TModelState>();
    const TModelState& s = *state;
    const TModelDef& def = s.ModelDef;
    auto entry = [](const auto& v) { return py::make_tuple(v.Symbol, v.Name, v.Units); };
    py::list drivers, states, derivatives, processes, parameters;
    for (std::int32_t i = 1; i <= def.NumDrive; ++i) drivers.append(entry(s.Drive[i]));
    for (std::int32_t i = 1; i <= def.NumState; ++i) states.append(entry(s.Stat[i]));
    for (std::int32_t i = 1; i <= def.NumState; ++i) derivatives.append(entry(s.Proc[i]));
    for (std::int32_t i = def.NumState + 1; i <= def.NumProcess; ++i) {
        processes.append(entry(s.Proc[i]));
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
    auto state = std::make_unique<TModelState>();
    TModelState& s = *state;
    const double residual = Translate("FileError", [&] { return LoadParameters(s, path); });
    std::vector<double> par, stat;
    for (std::int32_t i = 1; i <= s.ModelDef.NumParam; ++i) par.push_back(s.Par[i].Value);
    py::array_t<bool> holdFlags(s.ModelDef.NumState), resetFlags(s.ModelDef.NumState);
    for (std::int32_t i = 1; i <= s.ModelDef.NumState; ++i) {
        stat.push_back(s.Stat[i].Value);
        holdFlags.mutable_at(i - 1) = s.Stat[i].HoldConstant;
        resetFlags.mutable_at(i - 1) = s.Stat[i].Reset;
    }
    const auto numParam = static_cast<py::ssize_t>(par.size());
    const auto numState = static_cast<py::ssize_t>(stat.size());
    return py::make_tuple(ToArray(std::move(par), {numParam}), ToArray(std::move(stat), {numState}),
                          holdFlags, resetFlags, residual, s.ParamFileVersion);
}

void WriteParameters(const std::string& path, const TInputs& in, double residual) {
    auto state = std::make_unique<TModelState>();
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
    auto text = [&options](const char* key) -> std::optional<std::string> {
        if (!options.contains(key) || options[key].is_none()) return std::nullopt;
        return options[key].cast<std::string>();
    };
    auto flag = [&options](const char* key) {
        return options.contains(key) && options[key].cast<bool>();
    };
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
    auto state = std::make_unique<TModelState>();
    Translate("OptionError", [&] {
        ApplyRunRequest(request, *state);
        return 0;
    });
}

// Where the value of output column `column` (1.. drivers, states, processes, as in the
// output table) lives in the program state.
const double* ColumnSource(const TModelState& s, std::int32_t column) {
    const TModelDef& def = s.ModelDef;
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
        constexpr std::size_t MostValues = std::size_t{1} << 22; // 32 MiB
        const std::size_t width = std::max<std::size_t>(FSources.size(), 1);
        FCapacity = static_cast<std::size_t>(std::clamp(expectedRows, 1.0, 1e6));
        FCapacity = std::min(FCapacity, MostValues / width);
        FBuffer = py::array_t<double>(
            {static_cast<py::ssize_t>(FCapacity), static_cast<py::ssize_t>(FSources.size())});
        FData = FBuffer.mutable_data();
        FTimes.reserve(FCapacity);
    }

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

    py::array_t<double> Times() { return ToArray(std::move(FTimes), {Rows()}); }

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

    std::vector<const double*> FSources;
    py::array_t<double> FBuffer;
    double* FData = nullptr;
    std::size_t FCapacity = 0;
    std::size_t FRows = 0;
    std::vector<double> FTimes;
    std::vector<double> FOverflow;
};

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
    auto owned = std::make_unique<TSession>();
    TSession& session = *owned;
    TRunRequest request = RequestFrom(options);
    request.NoOutputFile = !output.has_value();
    const TRunSettings settings =
        Translate("OptionError", [&] { return ReadRunRequest(request, session.Options()); });
    Fill(session, in);
    Translate("OptionError", [&] {
        session.ApplySets(sets, TOptionNaming::Python);
        return 0;
    });
    if (output)
        Translate("FileError", [&] {
            CheckOutputFile(*output, {paramPath, drivers.Path});
            return 0;
        });

    std::vector<const double*> sources;
    Translate("OptionError", [&] {
        for (const std::int32_t column : columns)
            sources.push_back(ColumnSource(session.State(), column));
        return 0;
    });

    // The run keeps these lines; no driver file is named.
    session.UseDriverLines(drivers.Lines);
    session.NameOutputFile(output.value_or(""));
    session.ApplyRunSettings(settings);

    // Room for the rows the output options give: one per output step and the initial row.
    const TModelState& s = session.State();
    const TRunOptions& o = s.RunOptions;
    TKeptRows kept(std::move(sources),
                   o.OutputEORonly ? 2.0 : (s.Time_Stop - s.Time_Start) / o.OutputStep + 3.0);
    std::shared_ptr<py::error_already_set> interrupt;
    auto lastCheck = std::chrono::steady_clock::now();

    TRunHooks hooks;
    hooks.StoringRow = [&](double time) {
        kept.Add(time);
        if (!output && session.Table().RowCount() + 1 >= TOutputTable::RowLimit)
            session.ClearOutput();
    };
    hooks.ProcessMessages = [&] {
        const auto now = std::chrono::steady_clock::now();
        if (now - lastCheck < SignalCheckInterval) return;
        lastCheck = now;
        const py::gil_scoped_acquire gil;
        if (PyErr_CheckSignals() != 0) {
            interrupt = std::make_shared<py::error_already_set>();
            session.CancelRun();
        }
    };

    TRunOutcome outcome;
    Translate("OrvaneError", [&] {
        const py::gil_scoped_release release;
        const TDefaultFloatEnvironment environment;
        outcome = session.Run(hooks);
        return 0;
    });
    if (interrupt) {
        interrupt->restore();
        throw py::error_already_set();
    }

    py::dict result;
    result["times"] = kept.Times();
    result["values"] = kept.Values();
    result["failed"] = outcome.Failed;
    result["message"] = outcome.ErrorMessage;
    result["time"] = s.Time;
    result["time_text"] = FormatGeneral(s.Time, 15);
    result["large_output"] = outcome.LargeOutput;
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
    Translate("FileError", [&] {
        try {
            const TDefaultFloatEnvironment environment;
            EvaluateOnce(s, drivers.Lines, drivers.Path, time, holdStates);
        } catch (const ERuntimeError& e) {
            Raise("EvaluationError", e.what());
        }
        return 0;
    });
    std::vector<double> proc, drive;
    for (std::int32_t i = 1; i <= s.ModelDef.NumProcess; ++i) proc.push_back(s.Proc[i].Value);
    for (std::int32_t i = 1; i <= s.ModelDef.NumDrive; ++i) drive.push_back(s.Drive[i].Value);
    const auto numProc = static_cast<py::ssize_t>(proc.size());
    const auto numDrive = static_cast<py::ssize_t>(drive.size());
    return py::make_tuple(ToArray(std::move(proc), {numProc}),
                          ToArray(std::move(drive), {numDrive}));
}

// An observation file: every row's time, and each variable's values over those rows (NaN
// where the file gives none), with its standard deviations when the file has them.
py::dict ReadObservations(const std::string& path) {
    const auto state = std::make_unique<TModelState>();
    const TObservations obs =
        Translate("FileError", [&] { return ReadObservationFile(path, TColumnCatalogue(*state)); });
    const std::size_t rows = obs.Times.size();
    const auto count = static_cast<py::ssize_t>(rows);
    py::list variables;
    for (const TObservedVariable& v : obs.Variables) {
        std::vector<double> values(rows, std::nan(""));
        std::vector<double> sd(v.HasSd ? rows : 0, std::nan(""));
        std::size_t row = 0;
        for (std::size_t k = 0; k < v.Times.size(); ++k) {
            while (obs.Times[row] < v.Times[k]) ++row; // every value's time is a row's time
            values[row] = v.Values[k];
            if (v.HasSd) sd[row] = v.Sd[k];
        }
        py::dict variable;
        variable["symbol"] = v.Variable.Symbol;
        variable["heading"] = v.Heading;
        variable["values"] = ToArray(std::move(values), {count});
        variable["sd"] = v.HasSd ? py::object(ToArray(std::move(sd), {count})) : py::none();
        variables.append(variable);
    }
    py::dict result;
    result["times"] = ToArray(std::vector<double>(obs.Times), {count});
    result["variables"] = variables;
    return result;
}

// The fit of observed series against the rows of a run: times[0..n) and values[n, m]
// (row-major); each series (column j of values, observation times, observed values).
// Returns one (n, left out, bias, rmse, nrmse, nse, kge, r2) tuple per series.
py::list Fit(const TDoubles& times, const TDoubles& values, const py::list& series) {
    if (times.ndim() != 1 || values.ndim() != 2 || values.shape(0) != times.shape(0))
        Raise("OptionError", "the run's rows: " + std::to_string(times.size()) + " times for " +
                                 std::to_string(values.ndim() == 2 ? values.shape(0) : -1) +
                                 " rows of values");
    const auto rows = static_cast<std::size_t>(times.shape(0));
    const auto width = static_cast<std::ptrdiff_t>(values.shape(1));
    const TSeriesView rowTimes(times.data(), 1, times.data(), 1, rows);
    Translate("OptionError", [&] {
        CheckRowTimes(rowTimes);
        return 0;
    });
    py::list results;
    std::vector<double> scratch;
    for (const py::handle item : series) {
        const auto entry = item.cast<py::tuple>();
        const auto column = entry[0].cast<std::ptrdiff_t>();
        const auto obsTimes = entry[1].cast<TDoubles>();
        const auto observed = entry[2].cast<TDoubles>();
        if (column < 0 || column >= width)
            Raise("OptionError", "no column " + std::to_string(column) + " in the run's values");
        const TSeriesView rowsOf(times.data(), 1, values.data() + column, width, rows);
        const TFitStatistics f = Translate("OptionError", [&] {
            return FitSeries(
                rowsOf,
                std::span<const double>(obsTimes.data(), static_cast<std::size_t>(obsTimes.size())),
                std::span<const double>(observed.data(), static_cast<std::size_t>(observed.size())),
                scratch);
        });
        results.append(py::make_tuple(f.N, f.LeftOut, f.Bias, f.Rmse, f.Nrmse, f.Nse, f.Kge, f.R2));
    }
    return results;
}

TInputs InputsFrom(TDoubles par, TDoubles stat, TFlags hold, TFlags reset) {
    return TInputs{std::move(par), std::move(stat), std::move(hold), std::move(reset)};
}

} // namespace
} // namespace orvane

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
                return py::make_tuple(f.Path, f.Lines, f.Rows.Count, f.Rows.FirstTime,
                                      f.Rows.LastTime, f.Rows.Interpolated, f.Rows.Increasing);
            },
            [](const py::tuple& t) {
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
    m.def("read_observations", &ReadObservations, py::arg("path"),
          "An observation file: {times, variables: [{symbol, heading, values, sd}]}.");
    m.def("fit", &Fit, py::arg("times"), py::arg("values"), py::arg("series"),
          "(n, left_out, bias, rmse, nrmse, nse, kge, r2) of each (column, times, observed) "
          "series against the rows (times, values).");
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
