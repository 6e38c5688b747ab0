/*
 * Runs the program's file readers on arbitrary bytes and checks what they return. Each Exercise
 * function puts the bytes in a scratch file and reads it; input that a reader rejects with an
 * exception it may raise ends the work there, while accepted input must meet the stated rules.
 * Parameter, output and observation files are also written back and read again, and driver files
 * go on to time lookups. A broken rule is raised as TFuzzFailure. The functions share one constant
 * model state, which is copied wherever a reader needs to change it.
 */
#include "readers.h"

#include "analysis/fit.h"
#include "files/fileio.h"
#include "files/inputfiles.h"
#include "files/observations.h"
#include "files/outputfile.h"
#include "model/numtext.h"
#include "run/outputtable.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace orvane::fuzz {

namespace {

namespace fs = std::filesystem;

// The condition is worked out before the call, so one that indexes an array has to test the bounds
// itself, to the left of an &&.
void Require(bool condition, const std::string& what) {
    if (!condition) throw TFuzzFailure{what};
}

// Binary mode makes the later comparisons byte for byte. A file that cannot be opened gives an
// empty text.
std::string ReadWhole(const std::string& fileName) {
    std::ifstream in(fileName, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Values whose text, read back, gives the same text again: zero, the non-finite ones and
// normal magnitudes below the largest the writers' rounding can reach. A subnormal value
// has fewer significant digits than the text shows, and a value within the last digit of
// the largest double is written rounded up beyond it.
bool TextIsStable(double value) {
    const double magnitude = std::fabs(value);
    // For example 1e-300 passes, while the subnormal 5e-324 and the finite 1.5e308 do not.
    return value == 0.0 || !std::isfinite(value) ||
           (magnitude >= std::numeric_limits<double>::min() && magnitude < 1e308);
}

// The model state every reader starts from: the catalogue filled, every value 0. Built
// once; each input gets a fresh copy.
const TModelState& FreshState() {
    static const TModelState state;
    return state;
}

// Bytes taken one by one from the end of the input, 0 when there are none left; they
// steer the driver lookups while the whole input stays the driver file.
class TByteScript {
public:
    explicit TByteScript(std::string_view bytes) : FBytes(bytes) {}
    bool Empty() const { return FBytes.empty(); }
    std::uint8_t Next() {
        if (FBytes.empty()) return 0;
        const auto c = static_cast<std::uint8_t>(FBytes.back());
        FBytes.remove_suffix(1);
        return c;
    }

private:
    // Only a view: the input's bytes must outlive the script.
    std::string_view FBytes;
};

// Compares the stored bytes, so a NaN equals the same NaN and 0.0 differs from -0.0, unlike with
// ==. The whole array is compared, not just the drivers in use.
bool SameBits(const DriveValueArray& a, const DriveValueArray& b) {
    return std::memcmp(a.Data(), b.Data(), sizeof(double) * DriveValueArray::Size) == 0;
}

// One lookup, checked: the position stays inside the list, and asking again for the same
// time with the values just returned gives the same values (bit for bit).
class TLookupRunner {
public:
    // Keeps references to the list and to `drive`, so both must outlive the runner. FDrive is a
    // separate copy for the lookup to write into, and FNames still shows the original names and
    // units to compare it with.
    TLookupRunner(const TDriverList& list, std::int32_t numDrive, const DriveArray& drive)
        : FList(list), FLookup(list, numDrive), FDrive(drive), FNames(drive) {}

    // Leaves FStartFails as it is: after a restart the lookup would meet the same unreadable first
    // row.
    void Restart() { FLookup.Restart(); }

    void At(double time, bool namedArray) {
        // A list whose first row cannot be read fails every call the same way.
        if (FStartFails) return;
        // Both times at 0 are taken as the sign that the lookup has not yet read a first row.
        const bool starting = FLookup.Last_Time == 0.0 && FLookup.Next_Time == 0.0;
        try {
            if (namedArray) {
                FLookup.GetCurrentDrivers(time, FDrive);
                // Covers the whole array, so a change to an entry beyond numDrive is noticed too.
                for (int i = 1; i <= DriveArray::Size; ++i) {
                    Require(FDrive[i].Name == FNames[i].Name && FDrive[i].Units == FNames[i].Units,
                            "the lookup changed a driver's name or units");
                    FValues[i] = FDrive[i].Value;
                }
            } else {
                FLookup.GetCurrentDrivers(time, FValues);
            }
            CheckPosition();
            // Starts from the values just returned, so an entry that the second call does not
            // write still compares equal.
            DriveValueArray again = FValues;
            FLookup.GetCurrentDrivers(time, again);
            // Repeated values are not required for a NaN time; that call only has to keep the
            // position valid.
            Require(std::isnan(time) || SameBits(again, FValues),
                    "the same time twice gave different driver values");
        } catch (const std::exception&) {
            // A row that cannot be read: the lookup stays where it got to.
            FStartFails = starting && FLookup.Last_Time == 0.0 && FLookup.Next_Time == 0.0;
        }
        // Runs after a failed lookup as well: an exception must not leave the index outside the
        // list.
        CheckPosition();
    }

private:
    void CheckPosition() const {
        // Before the first row is read there is no position to check.
        if (FLookup.Last_Time == 0.0 && FLookup.Next_Time == 0.0) return;
        // The index is at least 2 because two heading lines come before the rows, and it may equal
        // the list's size. A list of 5 lines allows 2 to 5; a list with fewer than two lines
        // allows only 2.
        Require(FLookup.CurrDLine >= 2 && static_cast<std::size_t>(FLookup.CurrDLine) <=
                                              std::max<std::size_t>(FList.size(), 2),
                "the lookup's line index left the list");
    }

    const TDriverList& FList;
    TDriverLookup FLookup;
    DriveArray FDrive;
    const DriveArray& FNames;
    DriveValueArray FValues;
    bool FStartFails = false;
};

} // namespace

// ---------------------------------------------------------------------------------------
// Scratch folder
// ---------------------------------------------------------------------------------------

TScratch::TScratch() {
    // The random name gives processes that run side by side folders of their own, so they do not
    // overwrite each other's input.
    std::random_device device;
    FPath = fs::temp_directory_path() /
            ("orvane-fuzz-" + std::to_string(device()) + "-" + std::to_string(device()));
    fs::create_directories(FPath);
}

TScratch::~TScratch() {
    // The error code form reports a failed removal without throwing, which a destructor must not
    // do.
    std::error_code ec;
    fs::remove_all(FPath, ec);
}

// Uses the same file name every time, so each input replaces the one before and the returned path
// is only good for the latest.
std::string TScratch::WriteInput(std::string_view bytes) const {
    const std::string name = File("input");
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing comes before the test because buffered bytes may fail to reach the disk only then; a
    // short file would otherwise be read as if it were the input.
    out.close();
    if (!out) throw TFuzzFailure{"cannot write the scratch file " + name};
    return name;
}

std::string TScratch::File(const std::string& name) const {
    return (FPath / name).string();
}

// ---------------------------------------------------------------------------------------
// Parameter file
// ---------------------------------------------------------------------------------------

void ExerciseParamFile(std::string_view bytes, const TScratch& scratch) {
    const std::string input = scratch.WriteInput(bytes);
    auto state = std::make_unique<TModelState>(FreshState());
    double resid = 999.0;
    try {
        ReadParamFile(*state, input, resid);
    } catch (const std::exception&) {
        // An exception is a proper answer to bytes that are no parameter file.
        return;
    }

    // Read without error: what the writer makes of it reads back to the same text.
    const TModelDef& def = state->ModelDef;
    // One value whose text may change turns off only the text comparison at the end. The written
    // file must still read without error and show the right version.
    bool stable = TextIsStable(resid);
    for (std::int32_t i = 1; i <= def.NumState; ++i) stable &= TextIsStable(state->Stat[i].Value);
    for (std::int32_t j = 1; j <= def.NumParam; ++j) stable &= TextIsStable(state->Par[j].Value);
    const std::string copy = scratch.File("copy.par");
    WriteParamFile(*state, copy, resid);
    auto again = std::make_unique<TModelState>(FreshState());
    double residAgain = 0.0;
    try {
        ReadParamFile(*again, copy, residAgain);
    } catch (const std::exception& error) {
        throw TFuzzFailure{std::string("a written parameter file does not read: ") + error.what()};
    }
    // The copy must carry this program's version number, whatever the input's header said.
    Require(again->ParamFileVersion == def.VersionNumber, "the version did not read back");
    // The writer rounds, so the doubles may differ from those first read. What must hold is that
    // the values read from the copy produce the copy's text again.
    if (stable)
        Require(ParamFileText(def, def.NumParam, again->Par, def.NumState, again->Stat,
                              residAgain) == ReadWhole(copy),
                "a written parameter file reads back to other values");
}

// ---------------------------------------------------------------------------------------
// Driver file
// ---------------------------------------------------------------------------------------

void ExerciseDriverFile(std::string_view bytes, const TScratch& scratch) {
    const std::string input = scratch.WriteInput(bytes);
    // The list starts with a known line, so that a load which fails after touching it shows up.
    TDriverList list = {"previous"};
    bool loaded = false;
    try {
        loaded = OpenDriverFile(input, list);
    } catch (const std::exception&) {
        Require(list == TDriverList{"previous"}, "a failed load changed the list");
        return;
    }
    // A return of false stands for a missing file, and this one has just been written.
    Require(loaded, "an existing driver file was reported missing");

    for (const std::string& line : list) {
        Require(!line.empty() && line.find_first_of("\r\n") == std::string::npos,
                "a kept driver line is empty or holds a line break");
        // The cast makes bytes from 0x80 up count as visible; with a signed char they would be
        // negative and pass for blanks.
        Require(std::any_of(line.begin(), line.end(),
                            [](char c) { return static_cast<unsigned char>(c) > ' '; }),
                "a blank driver line was kept");
        const std::vector<std::string> fields = SplitDriverLine(line);
        // Counting and splitting are separate functions and have to treat quotes alike.
        Require(CountDriverFields(line) == fields.size(),
                "a line's field count is not the number of its fields");
        // Commas inside quotes do not split, so they only set an upper limit: 1,"x,y" has two
        // commas but two fields, not three.
        const auto commas = static_cast<std::size_t>(std::count(line.begin(), line.end(), ','));
        Require(!fields.empty() && fields.size() <= commas + 1,
                "a line split into too many fields");
        // Without quotes every comma separates, so the number of fields is exact and joining them
        // has to give back the line, spaces included.
        if (line.find('"') == std::string::npos) {
            Require(fields.size() == commas + 1, "an unquoted line lost a field");
            std::string joined;
            for (std::size_t k = 0; k < fields.size(); ++k) {
                if (k > 0) joined += ',';
                joined += fields[k];
            }
            Require(joined == line, "an unquoted line's fields do not make up the line");
        }
    }

    // The rows named for another field count than the names line's are exactly those.
    const TFieldCounts counts = FieldCountMismatches(list);
    Require(counts.HeaderFields == (list.empty() ? 0 : SplitDriverLine(list.front()).size()),
            "the names line's field count is wrong");
    std::size_t named = 0;
    // Starts at 2 to pass over the two heading lines. `named` walks through the reported rows
    // alongside, which also checks that they are in the list's order.
    for (std::size_t k = 2; k < list.size(); ++k) {
        const std::size_t fields = SplitDriverLine(list[k]).size();
        if (fields == counts.HeaderFields) continue;
        Require(named < counts.Rows.size() && counts.Rows[named].Index == k &&
                    counts.Rows[named].Fields == fields,
                "a row with another field count was not named, or named wrongly");
        ++named;
    }
    // Every mismatch was matched in the loop, so a larger count here means a row was reported that
    // has the usual number of fields.
    Require(named == counts.Rows.size(), "a row was named for another field count wrongly");
    Require(DriverFieldCountWarning(input, list).empty() == counts.Rows.empty(),
            "the field count warning does not match the rows");

    const DriveArray& drive = FreshState().Drive;
    TByteScript script(bytes);
    std::int32_t numDrive = FreshState().ModelDef.NumDrive;
    // The input's last byte picks the number of drivers: a remainder of 5 gives none, 6 one, 7 the
    // most the arrays hold, and the rest keep the model's number. A file ending in a line feed,
    // byte 10, has remainder 2 and keeps it.
    switch (script.Next() % 8) {
    case 5:
        numDrive = 0;
        break;
    case 6:
        numDrive = 1;
        break;
    case 7:
        numDrive = MaxDrive;
        break;
    default:
        break;
    }
    TLookupRunner lookup(list, numDrive, drive);

    // Before the first row to far beyond the last, both kinds of array.
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    // Rises from far before the first row to infinity. 2147483647 and 2147483648 stand on either
    // side of the 32-bit integer limit.
    constexpr double sweep[] = {-1e300, -1.0,  0.0,          0.5,          1.0,  2.0,   5.0,
                                10.0,   100.0, 365.0,        1000.0,       1e4,  1e5,   1e6,
                                1e7,    1e9,   2147483647.0, 2147483648.0, 1e18, 1e300, inf};
    for (const bool named : {false, true}) {
        // The sweep before ended at its largest time, so the second pass has to begin from the
        // start again.
        lookup.Restart();
        for (const double t : sweep) lookup.At(t, named);
        lookup.At(nan, named);
    }

    // Steered by the input's last bytes.
    lookup.Restart();
    // The time carries over from step to step, so the lookups move forward and back from wherever
    // they are. Each step takes one byte for the action and some take another for the amount: byte
    // 49 has remainder 1, and a following 32 adds 32 / 4 = 8 days. At most 64 steps are taken,
    // which bounds the work for long inputs.
    double t = 0.0;
    for (int step = 0; step < 64 && !script.Empty(); ++step) {
        bool named = false;
        switch (script.Next() % 8) {
        case 0:
            lookup.Restart();
            break;
        case 1:
            t += script.Next() / 4.0;
            break;
        case 2:
            t += script.Next() * 1000.0;
            break;
        case 3:
            t -= script.Next();
            break;
        case 4: {
            constexpr double far[] = {1e9, 1e300, inf, -inf};
            // An infinite time stays infinite under the additions and subtractions of the other
            // cases; only another pick here can make it finite.
            t = far[script.Next() % 4];
            break;
        }
        case 5:
            // The lookup at `t` below follows, so an ordinary time is also tried right after a
            // NaN.
            lookup.At(nan, false);
            break;
        case 6:
            named = true;
            break;
        default:
            // Looks half a day ahead first, so that the lookup at `t` below has to step back.
            lookup.At(t + 0.5, false);
            break;
        }
        lookup.At(t, named);
    }
}

// ---------------------------------------------------------------------------------------
// Output file
// ---------------------------------------------------------------------------------------

void ExerciseOutputFile(std::string_view bytes, const TScratch& scratch) {
    const std::string input = scratch.WriteInput(bytes);
    const TModelState& fresh = FreshState();
    const TModelDef& def = fresh.ModelDef;

    // Line by line, as the display window's loading does.
    std::int32_t linesRead = 0;
    // This first reading sets the expectation for the table: whether the file fails, and how many
    // rows come before that.
    bool readFailed = false;
    {
        // The reader fills these copies, so the shared state stays as it was and can be compared
        // with them afterwards.
        auto dArray = std::make_unique<DriveArray>(fresh.Drive);
        auto sArray = std::make_unique<StateArray>(fresh.Stat);
        auto pArray = std::make_unique<ProcessArray>(fresh.Proc);
        TOutputFile file(def);
        try {
            file.OpenOutputFile(input, def.NumDrive, *dArray, def.NumState, *sArray, def.NumProcess,
                                *pArray, TAction::flRead);
            double time = 0.0;
            while (file.ReadOutputFile(time, def.NumDrive, *dArray, def.NumState, *sArray,
                                       def.NumProcess, *pArray))
                ++linesRead;
            // A return of false must mean the end of the file, not a row given up without an
            // error.
            Require(file.AtEnd(), "reading stopped before the end of the file");
        } catch (const std::exception&) {
            // linesRead keeps the number of rows read before the failure, which the table is
            // compared with below.
            readFailed = true;
        }
        // Closes the file after a failed reading too, before the table opens the same one.
        file.CloseOutputFile();
        for (int i = 1; i <= DriveArray::Size; ++i)
            Require((*dArray)[i].Name == fresh.Drive[i].Name &&
                        (*dArray)[i].Units == fresh.Drive[i].Units &&
                        (*dArray)[i].Symbol == fresh.Drive[i].Symbol,
                    "reading changed a driver's name, units or symbol");
    }

    // Into the output table.
    TOutputTable table(def, fresh.Drive, fresh.Stat, fresh.Proc);
    TLoadResult result;
    try {
        result = table.LoadFromFile(input);
    } catch (const std::exception&) {
        Require(readFailed, "the table failed to load a file that reads line by line");
        // A load that fails half way keeps the rows before the bad one: if the fourth row is
        // broken, the table must hold three.
        Require(table.DataRowCount() == linesRead, "the table kept other rows than were read");
        return;
    }
    Require(!readFailed, "the table loaded a file that fails line by line");
    Require(result.Complete && result.RowsLoaded == linesRead && table.DataRowCount() == linesRead,
            "the table loaded another number of rows than were read");

    // Written back, the table loads again to the same text.
    bool stable = true;
    // Checks every cell from the first data row on, in all columns.
    for (std::int32_t row = TOutputTable::FirstRow; row < table.RowCount(); ++row)
        for (std::int32_t col = 0; col < table.ColCount(); ++col)
            stable &= TextIsStable(table.Value(col, row));
    // The table's own output is the reference, not the input, which may have written the same
    // numbers in another form.
    table.OutFilename = scratch.File("copy.out");
    table.WriteOutputFromMem();
    TOutputTable again(def, fresh.Drive, fresh.Stat, fresh.Proc);
    try {
        const TLoadResult reloaded = again.LoadFromFile(table.OutFilename);
        Require(reloaded.RowsLoaded == linesRead, "a written output file loads other rows");
    } catch (const std::exception& error) {
        throw TFuzzFailure{std::string("a written output file does not load: ") + error.what()};
    }
    // Both files come from the same writer, so equal texts mean that the values survived the round
    // trip. With an unstable value only the number of rows is compared.
    if (stable) {
        again.OutFilename = scratch.File("copy2.out");
        again.WriteOutputFromMem();
        Require(ReadWhole(again.OutFilename) == ReadWhole(table.OutFilename),
                "a written output file loads back to other values");
    }
}

// ---------------------------------------------------------------------------------------
// Observation file
// ---------------------------------------------------------------------------------------

namespace {

// One catalogue serves all inputs, so entries can be compared by address.
const TColumnCatalogue& FreshCatalogue() {
    static const TColumnCatalogue catalogue(FreshState());
    return catalogue;
}

// A missing standard deviation is held as NaN, which == would report as different from itself.
bool SameValue(double a, double b) {
    return a == b || (std::isnan(a) && std::isnan(b));
}

bool SameValues(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), SameValue);
}

// The observations as a file: every row, each value with 17 significant digits or NA.
std::string ObservationText(const TObservations& obs) {
    std::string text = "time";
    for (const TObservedVariable& v : obs.Variables) {
        text += "," + v.Variable.Symbol;
        if (v.HasSd) text += "," + v.Variable.Symbol + " sd";
    }
    text += "\n";
    // For each variable, the index of its first observation not yet written. Row times and
    // variable times both increase, so one pass is enough. For times 0, 31, 59, 90 and a variable
    // observed at the first three, the index is 3 at time 90, past its end, and NA is written.
    std::vector<std::size_t> next(obs.Variables.size(), 0);
    for (const double time : obs.Times) {
        text += FormatGeneral(time, 17);
        for (std::size_t k = 0; k < obs.Variables.size(); ++k) {
            const TObservedVariable& v = obs.Variables[k];
            // Exact comparison is right here: CheckObservations has already found each of the
            // variable's times among the row times.
            const bool has = next[k] < v.Times.size() && v.Times[next[k]] == time;
            text += ',';
            text += has ? FormatGeneral(v.Values[next[k]], 17) : "NA";
            if (v.HasSd) {
                text += ',';
                // A value may be present without its standard deviation, so that is tested
                // separately.
                text += has && !std::isnan(v.Sd[next[k]]) ? FormatGeneral(v.Sd[next[k]], 17) : "NA";
            }
            if (has) ++next[k];
        }
        text += "\n";
    }
    return text;
}

// Must pass before the observations are written back or fitted, since both rely on times in
// increasing order and on arrays of matching length.
void CheckObservations(const TObservations& obs) {
    const TColumnCatalogue& catalogue = FreshCatalogue();
    Require(!obs.Times.empty() && !obs.Variables.empty(), "observations without rows or variables");
    // Strictly increasing, so two rows with the same time fail as well.
    for (std::size_t k = 0; k < obs.Times.size(); ++k)
        Require(std::isfinite(obs.Times[k]) && (k == 0 || obs.Times[k - 1] < obs.Times[k]),
                "the row times are not finite and increasing");
    for (std::size_t k = 0; k < obs.Variables.size(); ++k) {
        const TObservedVariable& v = obs.Variables[k];
        const TColumnEntry* entry = catalogue.AtColumn(v.Variable.Column);
        Require(entry != nullptr && entry->Symbol == v.Variable.Symbol &&
                    entry->Name == v.Variable.Name && catalogue.Find(v.Heading) == entry,
                "a variable is not the catalogue's entry of its heading");
        // The search by column gives one entry per column, so a second variable for the same
        // column would get the other one's address.
        Require(obs.Find(v.Variable.Column) == &v, "a variable stands twice");
        // A variable keeps only the rows where it has a value, so its arrays may be shorter than
        // the row times. The standard deviations are either as many as the values or none at all.
        Require(v.Times.size() == v.Values.size() && v.Sd.size() == (v.HasSd ? v.Values.size() : 0),
                "a variable's values, times and standard deviations differ in number");
        std::size_t row = 0;
        for (std::size_t j = 0; j < v.Times.size(); ++j) {
            while (row < obs.Times.size() && obs.Times[row] < v.Times[j]) ++row;
            Require(row < obs.Times.size() && obs.Times[row] == v.Times[j],
                    "a variable's time is not a row's time, or out of order");
            // Moves past the matched row, so a time that occurs twice in a variable finds no
            // second row and fails.
            ++row;
            Require(std::isfinite(v.Values[j]), "a value is not finite");
            if (v.HasSd)
                Require(std::isnan(v.Sd[j]) || (std::isfinite(v.Sd[j]) && v.Sd[j] >= 0.0),
                        "a standard deviation is negative or infinite");
        }
    }
}

// Each variable against itself: every observation on a row, each model value the observed
// one. Halfway between two of its times, a series counting its rows lies between the two.
void FitItself(const TObservedVariable& v) {
    const std::size_t n = v.Times.size();
    const TSeriesView own(v.Times.data(), 1, v.Values.data(), 1, n);
    CheckRowTimes(own);
    std::vector<double> scratch;
    const TFitStatistics fit = FitSeries(own, v.Times, v.Values, scratch);
    // Every observation has to be paired with a row, the first and last included, although they
    // lie on the edges of the series.
    Require(fit.N == static_cast<std::int64_t>(n) && fit.LeftOut == 0, "a series left itself out");
    // A variable whose every value is missing has no pair: nothing is defined.
    Require(n == 0 ? std::isnan(fit.Bias) && std::isnan(fit.Rmse)
                   : fit.Bias == 0.0 && fit.Rmse == 0.0,
            "a series does not fit itself exactly");
    // One observation has no neighbour to lie between, and for none the unsigned n - 1 below would
    // wrap round to a huge size.
    if (n < 2) return;
    std::vector<double> counts(n), halfway(n - 1), modelled(n - 1);
    for (std::size_t k = 0; k < n; ++k) counts[k] = static_cast<double>(k);
    // Halves before adding, because the sum of two very large times could overflow: 31 and 59 give
    // 15.5 + 29.5 = 45.
    for (std::size_t k = 0; k + 1 < n; ++k) halfway[k] = v.Times[k] / 2 + v.Times[k + 1] / 2;
    const TSeriesView rows(v.Times.data(), 1, counts.data(), 1, n);
    const TInsideRows inside = InterpolateAt(rows, halfway, modelled);
    Require(inside.First == 0 && inside.Count == n - 1, "a time between two rows was left out");
    // The model value at row k is k, so a result outside k to k + 1 used the wrong rows. The
    // limits are included because the midpoint of two neighbouring doubles rounds to one of them.
    for (std::size_t k = 0; k + 1 < n; ++k)
        Require(modelled[k] >= counts[k] && modelled[k] <= counts[k + 1],
                "an interpolated value lies outside the values around it");
}

} // namespace

void ExerciseObservationFile(std::string_view bytes, const TScratch& scratch) {
    const std::string input = scratch.WriteInput(bytes);
    TObservations obs;
    try {
        obs = ReadObservationFile(input, FreshCatalogue());
    } catch (const EObservationError& error) {
        Require(std::string(error.what()).starts_with("observation file \"" + input + "\"") &&
                    !error.Reason.empty(),
                "an observation file's message does not name the file or give a reason");
        return;
    } catch (const std::exception& error) {
        throw TFuzzFailure{std::string("the observation reader raised another error: ") +
                           error.what()};
    }
    CheckObservations(obs);

    // Written back, the file reads to the same values.
    const std::string copy = scratch.File("copy.csv");
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // it is read.
    std::ofstream(copy, std::ios::binary | std::ios::trunc) << ObservationText(obs);
    TObservations again;
    try {
        again = ReadObservationFile(copy, FreshCatalogue());
    } catch (const std::exception& error) {
        throw TFuzzFailure{std::string("written observations do not read: ") + error.what()};
    }
    Require(SameValues(again.Times, obs.Times) && again.Variables.size() == obs.Variables.size(),
            "written observations read back to other rows");
    for (std::size_t k = 0; k < obs.Variables.size(); ++k) {
        const TObservedVariable& a = obs.Variables[k];
        const TObservedVariable& b = again.Variables[k];
        // Exact equality can be asked for because the text holds 17 significant digits; nothing is
        // left out for unstable values as with the other files.
        Require(a.Variable.Column == b.Variable.Column && a.HasSd == b.HasSd &&
                    SameValues(a.Times, b.Times) && SameValues(a.Values, b.Values) &&
                    SameValues(a.Sd, b.Sd),
                "written observations read back to other values");
    }

    // Comes last because the fit needs the increasing times that CheckObservations has confirmed.
    for (const TObservedVariable& v : obs.Variables) FitItself(v);
}

} // namespace orvane::fuzz
