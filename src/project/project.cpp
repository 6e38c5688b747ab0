/*
 * Stores a session's setup, kept runs, settings and analysis results in one SQLite file and brings
 * them back. ProjectOf gathers a TProject from the session, and SaveProject writes it to a
 * temporary file that then takes the target's name. ReadProject checks the file and rebuilds a
 * TProject without touching a session; OpenProject then compares the input files' checksums and
 * hands the setup to the session. The writing and reading halves share the column order of the
 * schema and the byte form of doubles, so a change to one half needs the same change in the other.
 */
#include "project/project.h"

#include "analysis/results.h"
#include "files/sha256.h"
#include "session/provenance.h"

#include <sqlite3.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <random>

namespace orvane {

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------------------------------
// SQLite, thinly
// ---------------------------------------------------------------------------------------

class TStatement;

// Owns one SQLite connection. FWhat is the start of the messages, such as what could not be
// opened, so a failure deep in a statement still names the project. Copying is deleted because two
// owners would close the same handle twice.
class TDatabase {
public:
    TDatabase(const std::string& fileName, int flags, std::string what) : FWhat(std::move(what)) {
        // SQLite usually hands back a handle even when opening fails, and the reason is read from
        // it before it is closed. The close has to happen here because a constructor that throws
        // gets no destructor call. A null handle means SQLite could not allocate one.
        if (sqlite3_open_v2(fileName.c_str(), &FDb, flags, nullptr) != SQLITE_OK) {
            const std::string reason = FDb ? sqlite3_errmsg(FDb) : "out of memory";
            sqlite3_close(FDb);
            FDb = nullptr;
            throw EProjectError(FWhat + ": " + reason);
        }
        sqlite3_extended_result_codes(FDb, 1);
    }
    ~TDatabase() { sqlite3_close(FDb); }
    TDatabase(const TDatabase&) = delete;
    TDatabase& operator=(const TDatabase&) = delete;

    void Exec(const char* sql) {
        char* error = nullptr;
        if (sqlite3_exec(FDb, sql, nullptr, nullptr, &error) != SQLITE_OK) {
            const std::string reason = error ? error : sqlite3_errmsg(FDb);
            sqlite3_free(error);
            Fail(reason);
        }
    }
    [[noreturn]] void Fail(const std::string& reason) const {
        throw EProjectError(FWhat + ": " + Plain(reason));
    }
    [[noreturn]] void Fail() const { Fail(sqlite3_errmsg(FDb)); }
    sqlite3* Handle() const { return FDb; }
    bool HasTable(const char* name);
    bool HasColumn(const char* table, const char* column);
    std::int64_t Pragma(const char* sql);

private:
    // SQLite's words for a file that is not a database, or is damaged.
    static std::string Plain(const std::string& reason) {
        // SQLite reads the file's header at the first query and not at opening, so these two
        // errors tend to surface through Fail() from a statement. The search is by part of the
        // text because the words around it can vary; other reasons pass through unchanged.
        if (reason.find("file is not a database") != std::string::npos)
            return "it is not an Orvane project (not an SQLite file)";
        if (reason.find("malformed") != std::string::npos)
            return "the file is damaged or cut short (" + reason + ")";
        return reason;
    }

    sqlite3* FDb = nullptr;
    std::string FWhat;
};

// One prepared statement, finalized on destruction. It keeps a reference to its database, which
// must outlive it, since sqlite3_close refuses to close a connection that still has statements.
// Parameters are numbered from 1 in the Bind methods, but columns from 0 in the reading methods.
class TStatement {
public:
    TStatement(TDatabase& db, const char* sql) : FDb(db) {
        if (sqlite3_prepare_v2(db.Handle(), sql, -1, &FStmt, nullptr) != SQLITE_OK) db.Fail();
    }
    ~TStatement() { sqlite3_finalize(FStmt); }
    TStatement(const TStatement&) = delete;
    TStatement& operator=(const TStatement&) = delete;

    TStatement& Bind(int at, const std::string& text) {
        // SQLITE_TRANSIENT makes SQLite copy the text at once, so a temporary string can be
        // passed. An empty string is stored as empty text and not as NULL.
        Check(sqlite3_bind_text(FStmt, at, text.data(), static_cast<int>(text.size()),
                                SQLITE_TRANSIENT));
        return *this;
    }
    // Needed for string literals: without this overload a const char* would convert to bool before
    // it would convert to std::string, and the column would receive 1.
    TStatement& Bind(int at, const char* text) { return Bind(at, std::string(text)); }
    // A NaN is stored as NULL (SQLite has no NaN) and read back as NaN.
    TStatement& Bind(int at, double value) {
        Check(std::isnan(value) ? sqlite3_bind_null(FStmt, at)
                                : sqlite3_bind_double(FStmt, at, value));
        return *this;
    }
    TStatement& Bind(int at, std::int64_t value) {
        Check(sqlite3_bind_int64(FStmt, at, value));
        return *this;
    }
    // Without an exact match for int, a call could not choose between the 64-bit, double and bool
    // overloads.
    TStatement& Bind(int at, int value) { return Bind(at, static_cast<std::int64_t>(value)); }
    TStatement& Bind(int at, bool value) { return Bind(at, static_cast<std::int64_t>(value)); }
    TStatement& BindBlob(int at, const void* data, std::size_t bytes) {
        // A null pointer would bind NULL, and an empty container may have a null data pointer. The
        // literal stands in for it, so that no bytes are stored as a blob of length zero.
        Check(sqlite3_bind_blob64(FStmt, at, bytes == 0 ? "" : data,
                                  static_cast<sqlite3_uint64>(bytes), SQLITE_TRANSIENT));
        return *this;
    }
    TStatement& BindNull(int at) {
        Check(sqlite3_bind_null(FStmt, at));
        return *this;
    }
    // Runs a statement that returns no rows, and makes it ready for new values.
    void Run() {
        // A row counts as a failure here, since SQLITE_DONE is the one accepted answer. Resetting
        // lets the statement run again, and clearing the bindings means a parameter left unbound
        // next time becomes NULL and does not repeat the value of the row before.
        if (sqlite3_step(FStmt) != SQLITE_DONE) FDb.Fail();
        sqlite3_reset(FStmt);
        sqlite3_clear_bindings(FStmt);
    }
    // The next row; false after the last.
    bool Next() {
        // The values of a row stay readable until the next step, so the callers copy what they
        // need before calling this again. The statement is not reset after the last row.
        const int rc = sqlite3_step(FStmt);
        if (rc == SQLITE_ROW) return true;
        if (rc != SQLITE_DONE) FDb.Fail();
        return false;
    }
    bool IsNull(int col) const { return sqlite3_column_type(FStmt, col) == SQLITE_NULL; }
    std::string Text(int col) const {
        // The text is fetched before its length because sqlite3_column_text may convert the value,
        // and sqlite3_column_bytes then gives the length of the converted form. NULL becomes an
        // empty string, so the two cannot be told apart here; IsNull can.
        const auto* p = sqlite3_column_text(FStmt, col);
        return p ? std::string(reinterpret_cast<const char*>(p),
                               static_cast<std::size_t>(sqlite3_column_bytes(FStmt, col)))
                 : std::string();
    }
    double Number(int col) const {
        return IsNull(col) ? std::numeric_limits<double>::quiet_NaN()
                           : sqlite3_column_double(FStmt, col);
    }
    // NULL reads as 0, which makes a missing flag false.
    std::int64_t Whole(int col) const { return sqlite3_column_int64(FStmt, col); }
    std::string Blob(int col) const {
        // SQLite returns a null pointer for a blob of length zero as well as for NULL; both become
        // an empty string.
        const void* p = sqlite3_column_blob(FStmt, col);
        const int n = sqlite3_column_bytes(FStmt, col);
        return p ? std::string(static_cast<const char*>(p), static_cast<std::size_t>(n))
                 : std::string();
    }

private:
    void Check(int rc) {
        if (rc != SQLITE_OK) FDb.Fail();
    }
    TDatabase& FDb;
    sqlite3_stmt* FStmt = nullptr;
};

bool TDatabase::HasTable(const char* name) {
    TStatement s(*this, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
    s.Bind(1, name);
    return s.Next();
}

bool TDatabase::HasColumn(const char* table, const char* column) {
    // A table name cannot be a bound parameter in this form, so it is joined into the SQL and must
    // be a plain name without quotes. SQLite gives no rows for a table that does not exist, and
    // the answer is then false.
    TStatement s(*this,
                 (std::string("SELECT name FROM pragma_table_info('") + table + "')").c_str());
    while (s.Next())
        if (s.Text(0) == column) return true;
    return false;
}

std::int64_t TDatabase::Pragma(const char* sql) {
    TStatement s(*this, sql);
    return s.Next() ? s.Whole(0) : 0;
}

// ---------------------------------------------------------------------------------------
// Numbers as bytes: little-endian IEEE doubles, every bit kept
// ---------------------------------------------------------------------------------------

static_assert(std::endian::native == std::endian::little,
              "projects store numbers as little-endian doubles");

// Copies the memory of the values as it is, 8 bytes each, so -0.0 becomes seven zero bytes and
// then 0x80, and a NaN keeps its payload. An empty list gives an empty string; the copy is skipped
// because the vector's data pointer may then be null.
std::string DoublesBlob(const std::vector<double>& values) {
    std::string bytes(values.size() * sizeof(double), '\0');
    if (!values.empty()) std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

// The reverse of DoublesBlob. Bytes beyond the last whole double are ignored: 20 bytes give two
// values. Callers that need an exact size have to check it themselves, as ReadRun does for the
// rows. Copying avoids reading doubles from an address that may not be aligned for them.
std::vector<double> BlobDoubles(const std::string& bytes) {
    std::vector<double> values(bytes.size() / sizeof(double));
    if (!values.empty()) std::memcpy(values.data(), bytes.data(), values.size() * sizeof(double));
    return values;
}

// ---------------------------------------------------------------------------------------
// File names relative to the project
// ---------------------------------------------------------------------------------------

fs::path Absolute(const std::string& name) {
    // A relative name is taken from the current working directory. The normal form removes "." and
    // ".." from the text alone, without following links, so that two spellings of a path compare
    // well in Relative. If the directory cannot be found, the name is used as given.
    std::error_code ec;
    fs::path p = fs::absolute(name, ec);
    return ec ? fs::path(name) : p.lexically_normal();
}

// A name as the project stores it: relative to the project's folder.
std::string Relative(const std::string& name, const fs::path& folder) {
    if (name.empty()) return {};
    // With the project in /work/p, the file /work/data/a.csv is stored as ../data/a.csv, so the
    // two folders can be moved together. The result is empty when no relative path exists, for
    // example between two Windows drives, and the absolute name is stored then. Forward slashes
    // are used on every platform.
    const fs::path relative = Absolute(name).lexically_relative(folder);
    return relative.empty() ? Absolute(name).string() : relative.generic_string();
}

// A stored name found again: from the project's folder, else where it was when saved.
std::string Resolve(const std::string& stored, const std::string& absolute,
                    const fs::path& folder) {
    if (stored.empty()) return {};
    std::error_code ec;
    // The stored name may itself be absolute, see Relative; joining it to the folder is then
    // skipped.
    const fs::path fromProject =
        fs::path(stored).is_absolute() ? fs::path(stored) : (folder / stored).lexically_normal();
    if (fs::exists(fromProject, ec)) return fromProject.string();
    if (!absolute.empty() && fs::exists(absolute, ec)) return absolute;
    // Neither place has the file. The name under the project's folder is returned all the same, so
    // that the caller has a name to report as missing.
    return fromProject.string();
}

// The two value columns without a type keep whatever type was bound, so numbers and text can share
// a table. The inserts give values by position, and current_run is read with SELECT *, so the
// order of columns is part of the format. The last 15 columns of kept_runs repeat those of
// current_run, which lets BindRun and ReadRun serve both.
constexpr const char* Schema = R"sql(
CREATE TABLE project (key TEXT PRIMARY KEY, value);
CREATE TABLE files (role TEXT PRIMARY KEY, path TEXT, absolute_path TEXT, sha256 TEXT);
CREATE TABLE run_options (options TEXT, name TEXT, value, PRIMARY KEY (options, name));
CREATE TABLE parameter_values (position INTEGER PRIMARY KEY, symbol TEXT, value REAL,
                               bits BLOB);
CREATE TABLE state_values (position INTEGER PRIMARY KEY, symbol TEXT, value REAL,
                           hold_constant INTEGER, reset INTEGER, bits BLOB);
CREATE TABLE output_columns (position INTEGER PRIMARY KEY, name TEXT, units TEXT);
CREATE TABLE kept_runs (position INTEGER PRIMARY KEY, id INTEGER, name TEXT, shown INTEGER,
                        from_run INTEGER, loaded_from TEXT, parameter_file TEXT,
                        driver_file TEXT, output_file TEXT, parameter_file_sha256 TEXT,
                        driver_file_sha256 TEXT, start_time REAL, stop_time REAL,
                        run_options TEXT, parameters BLOB, states BLOB, row_count INTEGER,
                        column_count INTEGER, rows BLOB);
CREATE TABLE current_run (from_run INTEGER, loaded_from TEXT, parameter_file TEXT,
                          driver_file TEXT, output_file TEXT, parameter_file_sha256 TEXT,
                          driver_file_sha256 TEXT, start_time REAL, stop_time REAL,
                          run_options TEXT, parameters BLOB, states BLOB, row_count INTEGER,
                          column_count INTEGER, rows BLOB);
CREATE TABLE observation_files (position INTEGER PRIMARY KEY, path TEXT, absolute_path TEXT,
                                sha256 TEXT, content BLOB);
CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT);
CREATE TABLE results (analysis TEXT PRIMARY KEY, json TEXT);
)sql";

// The overloads keep the type of the value in the untyped column. Run leaves the statement ready,
// so one prepared insert serves a whole series of keys.
void PutKey(TStatement& s, const char* key, const std::string& value) {
    s.Bind(1, key).Bind(2, value).Run();
}
void PutKey(TStatement& s, const char* key, double value) {
    s.Bind(1, key).Bind(2, value).Run();
}
void PutKey(TStatement& s, const char* key, std::int64_t value) {
    s.Bind(1, key).Bind(2, value).Run();
}

// Stores one row for each option, under "current" or "default" as the set's name. Working from the
// record form means that a new option in RunOptionsRecord is saved without a change here, provided
// it is a bool, a whole number or a double; another kind makes std::get throw.
void WriteOptions(TDatabase& db, const char* which, const TRunOptions& options) {
    TStatement s(db, "INSERT INTO run_options VALUES (?, ?, ?)");
    const TResultValue record = RunOptionsRecord(options);
    for (const TResultEntry& e : std::get<TResultValue::TRecord>(record.Data())) {
        s.Bind(1, which).Bind(2, e.Key);
        if (const auto* b = std::get_if<bool>(&e.Value.Data()))
            s.Bind(3, *b);
        else if (const auto* i = std::get_if<std::int64_t>(&e.Value.Data()))
            s.Bind(3, *i);
        else
            s.Bind(3, std::get<double>(e.Value.Data()));
        s.Run();
    }
}

// SQLite has no bool type, so the stored value alone cannot tell a flag from a number. The record
// made from base gives the kind for each name: a stored 1 becomes true for a flag and 1.0 for the
// rest. Base is also passed on to RunOptionsFromRecord together with the options that were found.
TRunOptions ReadOptions(TDatabase& db, const char* which, TRunOptions base) {
    TStatement s(db, "SELECT name, value FROM run_options WHERE options = ?");
    s.Bind(1, which);
    TResultValue record = TResultValue::Record();
    const TResultValue defaults = RunOptionsRecord(base);
    while (s.Next()) {
        const std::string name = s.Text(0);
        const TResultValue* kind = defaults.Find(name);
        if (kind == nullptr) continue; // an option this program does not know
        if (std::holds_alternative<bool>(kind->Data()))
            record.Add(name, s.Whole(1) != 0);
        else
            record.Add(name, s.Number(1));
    }
    return RunOptionsFromRecord(record, base);
}

std::string OptionsJson(const TRunOptions& options) {
    return ToJson(RunOptionsRecord(options));
}

std::string NowText() {
    return UtcTimeText(std::chrono::system_clock::now());
}

} // namespace

// ---------------------------------------------------------------------------------------
// Saving
// ---------------------------------------------------------------------------------------

TProject ProjectOf(const TSession& session,
                   std::vector<std::pair<std::string, std::string>> settings,
                   std::vector<std::pair<std::string, std::string>> results) {
    // The program name, time of saving and checksums are left alone here, because WriteProject
    // works them out afresh when the file is written.
    TProject project;
    project.Setup = session.Setup();
    project.Settings = std::move(settings);
    project.Results = std::move(results);
    return project;
}

namespace {

std::string RowsBlob(const TOutputTable& table) {
    // Lays the rows out one after another, with the value of row i and column c at i * cols + c.
    // With 3 columns, column 1 of row 2 is at index 7. Rows of the table start at FirstRow, while
    // those of the blob start at 0. ReadRun depends on this order.
    const std::int32_t cols = table.ColCount();
    const std::int32_t count = table.DataRowCount();
    std::vector<double> rows(static_cast<std::size_t>(cols) * static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i)
        for (std::int32_t c = 0; c < cols; ++c)
            rows[static_cast<std::size_t>(i) * static_cast<std::size_t>(cols) +
                 static_cast<std::size_t>(c)] = table.Value(c, TOutputTable::FirstRow + i);
    return DoublesBlob(rows);
}

// A run's record and rows bound from `at` on, in the order of the columns of current_run.
void BindRun(TStatement& s, int at, const TRunRecord& in, const TOutputTable& table,
             const fs::path& folder) {
    // These strings end with this function, before the caller runs the statement; that works
    // because the Bind methods copy. The run's file names are stored in relative form alone, with
    // no absolute path beside them, unlike those in the files table.
    const std::string blob = RowsBlob(table);
    const std::string parameters = DoublesBlob(in.Parameters);
    const std::string states = DoublesBlob(in.States);
    s.Bind(at, in.FromRun)
        .Bind(at + 1, in.LoadedFrom)
        .Bind(at + 2, Relative(in.ParamFile, folder))
        .Bind(at + 3, Relative(in.DriverFile, folder))
        .Bind(at + 4, Relative(in.OutputFile, folder))
        .Bind(at + 5, in.ParamFileSha256)
        .Bind(at + 6, in.DriverFileSha256)
        .Bind(at + 7, in.Time_Start)
        .Bind(at + 8, in.Time_Stop)
        .Bind(at + 9, OptionsJson(in.Options))
        .BindBlob(at + 10, parameters.data(), parameters.size())
        .BindBlob(at + 11, states.data(), states.size())
        .Bind(at + 12, std::int64_t{table.DataRowCount()})
        .Bind(at + 13, std::int64_t{table.ColCount()})
        .BindBlob(at + 14, blob.data(), blob.size());
}

void WriteProject(TDatabase& db, const TProject& project, const fs::path& folder) {
    // A freshly made model that supplies symbols, column headings and the model's name. The values
    // written come from the project and not from this model.
    const auto model = std::make_unique<TModelState>();
    const TModelDef& def = model->ModelDef;
    const TSessionSetup& setup = project.Setup;
    const TSessionValues& v = setup.Values;

    // Both numbers go into the header of the SQLite file, where ReadProject looks at them before
    // it trusts the layout of a table.
    db.Exec(("PRAGMA application_id = " + std::to_string(ProjectApplicationId)).c_str());
    db.Exec(("PRAGMA user_version = " + std::to_string(ProjectSchemaVersion)).c_str());
    // One transaction holds the tables and all their rows. If something throws before COMMIT, it
    // is simply left unfinished, since SaveProject deletes the temporary file.
    db.Exec("BEGIN");
    db.Exec(Schema);
    {
        TStatement s(db, "INSERT INTO project VALUES (?, ?)");
        PutKey(s, "schema_version", std::int64_t{ProjectSchemaVersion});
        PutKey(s, "program", std::string("Orvane ") + ProgramVersion());
        PutKey(s, "model", def.ModelName + " " + def.VersionNumber);
        PutKey(s, "saved_at", NowText());
        PutKey(s, "start_time", v.Time_Start);
        PutKey(s, "stop_time", v.Time_Stop);
        PutKey(s, "cal_time", setup.CalTime);
        PutKey(s, "total_residual", v.TotalResidual);
        PutKey(s, "unsaved_parameters", std::int64_t{v.UnsavedParameters});
        PutKey(s, "unsaved_states", std::int64_t{v.UnsavedStates});
        // The kind is stored as its number, so the order of the enumerators is part of the file
        // format. ReadProject accepts 0 to 3, and a further kind needs that range widened.
        PutKey(s, "initial_states", static_cast<std::int64_t>(v.Source.Kind));
        PutKey(s, "initial_states_day", v.Source.Day);
        PutKey(s, "kept_so_far", static_cast<std::int64_t>(v.KeptRuns.KeptSoFar));
        // No origin means no row, and ReadProject then leaves the option unset.
        if (setup.ObservationOptions.Origin)
            PutKey(s, "observation_origin", FormatIsoDate(*setup.ObservationOptions.Origin));
        PutKey(s, "observation_missing_codes",
               ToJson(TResultValue::Numbers(setup.ObservationOptions.MissingCodes)));
    }
    {
        TStatement s(db, "INSERT INTO files VALUES (?, ?, ?, ?)");
        // The checksum is taken from the file as it is on disk at the time of saving. An
        // unreadable file gives an empty checksum, stored as NULL, and OpenProject then has
        // nothing to compare with. The output file is stored without one.
        const auto file = [&](const char* role, const std::string& name, bool checksum) {
            s.Bind(1, role).Bind(2, Relative(name, folder));
            s.Bind(3, name.empty() ? std::string() : Absolute(name).string());
            const std::string sha = checksum && !name.empty() ? FileSha256(name) : std::string();
            if (sha.empty())
                s.BindNull(4);
            else
                s.Bind(4, sha);
            s.Run();
        };
        file("parameter_file", setup.ParamFile, true);
        file("driver_file", setup.DriverFile, true);
        file("output_file", setup.OutputFile, false);
    }
    WriteOptions(db, "current", v.Options);
    WriteOptions(db, "default", v.Defaults);
    {
        // Each value as a number to read and as its 8 bytes, which keep every bit (SQLite
        // stores -0 as 0, and NaN as NULL).
        TStatement s(db, "INSERT INTO parameter_values VALUES (?, ?, ?, ?)");
        // The project's vectors start at 0 and the model's arrays at 1, hence the added 1. The
        // vector must not be longer than the model's list of parameters. The symbol is what
        // ReadProject matches on; the position just fixes the order of rows.
        for (std::size_t i = 0; i < v.Parameters.size(); ++i) {
            const std::string bits = DoublesBlob({v.Parameters[i]});
            s.Bind(1, static_cast<std::int64_t>(i + 1))
                .Bind(2, model->Par[static_cast<std::int32_t>(i) + 1].Symbol)
                .Bind(3, v.Parameters[i])
                .BindBlob(4, bits.data(), bits.size())
                .Run();
        }
        TStatement t(db, "INSERT INTO state_values VALUES (?, ?, ?, ?, ?, ?)");
        // Hold and Reset are read at the same index, so both must be at least as long as States.
        for (std::size_t i = 0; i < v.States.size(); ++i) {
            const std::string bits = DoublesBlob({v.States[i]});
            t.Bind(1, static_cast<std::int64_t>(i + 1))
                .Bind(2, model->Stat[static_cast<std::int32_t>(i) + 1].Symbol)
                .Bind(3, v.States[i])
                .Bind(4, v.Hold[i] != 0)
                .Bind(5, v.Reset[i] != 0)
                .BindBlob(6, bits.data(), bits.size())
                .Run();
        }
    }
    {
        const TOutputTable table(def, model->Drive, model->Stat, model->Proc);
        TStatement s(db, "INSERT INTO output_columns VALUES (?, ?, ?)");
        for (std::int32_t c = 0; c < table.ColCount(); ++c)
            s.Bind(1, std::int64_t{c}).Bind(2, table.Cell(c, 1)).Bind(3, table.Cell(c, 2)).Run();
    }
    {
        // The 19 placeholders are the four bound here and the 15 that BindRun fills from parameter
        // 5 on. A run's memory size and note are not stored; ReadProject computes the size again
        // and OpenProject the note. Each run must have a table, as it is dereferenced without a
        // test.
        TStatement s(db, "INSERT INTO kept_runs VALUES "
                         "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        for (std::size_t r = 0; r < v.KeptRuns.Runs.size(); ++r) {
            const TKeptRun& run = v.KeptRuns.Runs[r];
            s.Bind(1, static_cast<std::int64_t>(r + 1))
                .Bind(2, static_cast<std::int64_t>(run.Id))
                .Bind(3, run.Name)
                .Bind(4, run.Shown);
            BindRun(s, 5, run.Inputs, *run.Table, folder);
            s.Run();
        }
        // Without output the table stays empty, and ReadProject then leaves Output unset.
        if (setup.Output) {
            TStatement c(db, "INSERT INTO current_run VALUES "
                             "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
            BindRun(c, 1, setup.OutputRecord, *setup.Output, folder);
            c.Run();
        }
    }
    {
        // The whole content of each file goes into the project, so the observations can be
        // restored even if the original file is gone. The checksum is that of this stored content
        // and not of the file on disk.
        TStatement s(db, "INSERT INTO observation_files VALUES (?, ?, ?, ?, ?)");
        for (std::size_t i = 0; i < setup.ObservationFiles.size(); ++i) {
            const auto& f = setup.ObservationFiles[i];
            s.Bind(1, static_cast<std::int64_t>(i + 1))
                .Bind(2, Relative(f.Name, folder))
                .Bind(3, Absolute(f.Name).string())
                .Bind(4, Sha256(f.Content))
                .BindBlob(5, f.Content.data(), f.Content.size())
                .Run();
        }
    }
    {
        // The lists may hold a key twice, which a plain INSERT would reject because of the primary
        // key. With REPLACE the later entry wins: ("a", "1") followed by ("a", "2") stores "2".
        TStatement s(db, "INSERT OR REPLACE INTO settings VALUES (?, ?)");
        for (const auto& [key, value] : project.Settings) s.Bind(1, key).Bind(2, value).Run();
        TStatement t(db, "INSERT OR REPLACE INTO results VALUES (?, ?)");
        for (const auto& [key, value] : project.Results) t.Bind(1, key).Bind(2, value).Run();
    }
    db.Exec("COMMIT");
}

} // namespace

// An existing project stays as it was until the new file is complete. The temporary file is made
// in the target's own folder because a rename can replace a file in one step only within one file
// system.
void SaveProject(const std::string& fileName, const TProject& project) {
    const fs::path target = Absolute(fileName);
    const fs::path folder = target.parent_path();
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        throw EProjectError("Cannot save the project \"" + fileName + "\": the folder \"" +
                            folder.string() + "\" does not exist.");
    if (fs::is_directory(target, ec))
        throw EProjectError("Cannot save the project \"" + fileName + "\": it is a folder.");
    // The random number keeps two savings of the same project from writing to the same temporary
    // file.
    std::random_device random;
    std::string tempName = ".";
    tempName += target.filename().string();
    tempName += ".saving-";
    tempName += std::to_string(random());
    const fs::path temp = folder / tempName;
    // Deletes the temporary file on every way out until Keep is set, including exceptions. It is
    // declared before the try block, so the database inside is already closed when this destructor
    // runs. Removal errors are ignored, since a destructor should not throw.
    struct TRemove {
        fs::path File;
        bool Keep = false;
        ~TRemove() {
            std::error_code e;
            if (!Keep) fs::remove(File, e);
            fs::remove(fs::path(File.string() + "-journal"), e);
        }
    } cleanup{temp};
    try {
        TDatabase db(temp.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                     "Cannot save the project \"" + fileName + "\"");
        // A rollback journal would protect nothing here, as a failed temporary file is thrown away
        // whole. Full synchronisation still matters: the data should have reached the disk before
        // the rename puts this file in the place of the old project.
        db.Exec("PRAGMA journal_mode = OFF");
        db.Exec("PRAGMA synchronous = FULL");
        WriteProject(db, project, folder);
    } catch (const std::bad_alloc&) {
        // Running out of memory is turned into the error type that callers of this function
        // already handle for saving. Other exceptions pass through unchanged.
        throw EProjectError("Cannot save the project \"" + fileName + "\": out of memory.");
    }
    // The database was closed at the end of the try block, which has to come first because Windows
    // does not normally let an open file be renamed. On failure the old project is still there and
    // the temporary file is removed.
    fs::rename(temp, target, ec);
    if (ec)
        throw EProjectError("Cannot save the project \"" + fileName + "\": " + ec.message() + ".");
    cleanup.Keep = true;
}

// ---------------------------------------------------------------------------------------
// Opening
// ---------------------------------------------------------------------------------------

namespace {

// A run's record and rows from column `at` of a row of kept_runs or current_run.
std::unique_ptr<TOutputTable> ReadRun(TDatabase& db, const TStatement& s, int at,
                                      const std::string& what, TModelState& model,
                                      const fs::path& folder, TRunRecord& in) {
    // Reads what BindRun wrote, from the row on which the caller's statement stands. Columns count
    // from 0 here: current_run starts at 0, and kept_runs at 3 after id, name and shown, so its
    // rows blob is column 17. The database is passed in for its error messages.
    in.FromRun = s.Whole(at) != 0;
    in.LoadedFrom = s.Text(at + 1);
    // No absolute path was stored for a run's files, so they are looked for from the project's
    // folder alone.
    in.ParamFile = Resolve(s.Text(at + 2), {}, folder);
    in.DriverFile = Resolve(s.Text(at + 3), {}, folder);
    in.OutputFile = Resolve(s.Text(at + 4), {}, folder);
    in.ParamFileSha256 = s.Text(at + 5);
    in.DriverFileSha256 = s.Text(at + 6);
    in.Time_Start = s.Number(at + 7);
    in.Time_Stop = s.Number(at + 8);
    try {
        // The text is JSON, and a parse failure arrives as invalid_argument. It is turned into a
        // project error that says which run is concerned.
        in.Options = RunOptionsFromRecord(ParseJson(s.Text(at + 9)), model.RunOptions);
    } catch (const std::invalid_argument&) {
        db.Fail("the run options of " + what + " cannot be read");
    }
    in.Parameters = BlobDoubles(s.Blob(at + 10));
    in.States = BlobDoubles(s.Blob(at + 11));
    const std::int64_t count = s.Whole(at + 12);
    const std::int64_t cols = s.Whole(at + 13);
    const std::string bytes = s.Blob(at + 14);
    auto table =
        std::make_unique<TOutputTable>(model.ModelDef, model.Drive, model.Stat, model.Proc);
    // The order of the tests matters: the column count must match and the row count be in range
    // before they are multiplied, so the expected size comes from sensible numbers. For 10 rows of
    // 5 columns the blob must have exactly 400 bytes. The copying loop below relies on this and
    // makes no further checks.
    if (cols != table->ColCount() || count < 0 || count >= TOutputTable::RowLimit ||
        bytes.size() !=
            static_cast<std::size_t>(count) * static_cast<std::size_t>(cols) * sizeof(double))
        db.Fail("the rows of " + what + " do not fit this model's " +
                std::to_string(table->ColCount()) + " columns");
    // One buffer serves for all rows. Each row is copied into it because the bytes of a string
    // need not be aligned for doubles.
    std::vector<double> row(static_cast<std::size_t>(cols));
    for (std::int64_t r = 0; r < count; ++r) {
        std::memcpy(row.data(),
                    bytes.data() + static_cast<std::size_t>(r) * row.size() * sizeof(double),
                    row.size() * sizeof(double));
        table->StoreRow(row.data());
    }
    return table;
}

} // namespace

TProject ReadProject(const std::string& fileName) {
    const std::string what = "Cannot open the project \"" + fileName + "\"";
    std::error_code ec;
    // These two tests come before opening because SQLite's own message for a missing file or a
    // folder is less clear.
    if (!fs::exists(fileName, ec)) throw EProjectError(what + ": the file does not exist.");
    if (fs::is_directory(fileName, ec)) throw EProjectError(what + ": it is a folder.");
    const fs::path folder = Absolute(fileName).parent_path();
    TDatabase db(fileName, SQLITE_OPEN_READONLY, what);
    // This is the first real read, so a file that is not SQLite at all fails here, with the
    // message from Plain. A different SQLite database gets through and is turned away by the test
    // of its application number and project table.
    const std::int64_t application = db.Pragma("PRAGMA application_id");
    const std::int64_t version = db.Pragma("PRAGMA user_version");
    if (application != ProjectApplicationId || !db.HasTable("project"))
        db.Fail("it is not an Orvane project");
    if (version > ProjectSchemaVersion)
        db.Fail("it was saved by a newer Orvane (project layout " + std::to_string(version) +
                "); this program reads layouts up to " + std::to_string(ProjectSchemaVersion) +
                ". Open it with a newer Orvane.");
    // A header in which the number was not set gives 0 and ends here.
    if (version < 1) db.Fail("its layout version " + std::to_string(version) + " is unknown");
    {
        // Looks for damage before values are read. SQLite answers with the single row "ok" or with
        // a list of problems, of which the first is shown.
        TStatement check(db, "PRAGMA quick_check");
        if (check.Next() && check.Text(0) != "ok")
            db.Fail("the file is damaged or cut short (" + check.Text(0) + ")");
    }
    // These four tables are required. The others are tested one by one further down and may be
    // absent, which leaves their part of the project empty.
    for (const char* table : {"files", "run_options", "parameter_values", "state_values"})
        if (!db.HasTable(table)) db.Fail(std::string("it has no table ") + table);

    TProject project;
    project.SchemaVersion = static_cast<int>(version);
    auto model = std::make_unique<TModelState>();
    const TModelDef& def = model->ModelDef;
    TSessionSetup& setup = project.Setup;
    TSessionValues& v = setup.Values;

    {
        TStatement s(db, "SELECT key, value FROM project");
        // Keys may come in any order. One without a branch here is passed over, and one that is
        // missing leaves the field at its initial value.
        while (s.Next()) {
            const std::string key = s.Text(0);
            if (key == "program")
                project.Program = s.Text(1);
            else if (key == "saved_at")
                project.SavedAt = s.Text(1);
            else if (key == "start_time")
                v.Time_Start = s.Number(1);
            else if (key == "stop_time")
                v.Time_Stop = s.Number(1);
            else if (key == "cal_time")
                setup.CalTime = s.Number(1);
            else if (key == "total_residual")
                v.TotalResidual = s.Number(1);
            else if (key == "unsaved_parameters")
                v.UnsavedParameters = s.Whole(1) != 0;
            else if (key == "unsaved_states")
                v.UnsavedStates = s.Whole(1) != 0;
            else if (key == "initial_states") {
                const std::int64_t kind = s.Whole(1);
                // A number outside the range leaves the kind at its initial value, as casting it
                // would give a value the enumeration does not name.
                if (kind >= 0 && kind <= 3)
                    v.Source.Kind = static_cast<TInitialStatesSource::TKind>(kind);
            } else if (key == "initial_states_day")
                v.Source.Day = s.Number(1);
            else if (key == "kept_so_far")
                v.KeptRuns.KeptSoFar =
                    static_cast<std::size_t>(std::max<std::int64_t>(0, s.Whole(1)));
            else if (key == "observation_origin") {
                // A date that cannot be parsed leaves the origin unset and raises no error.
                if (const auto origin = ParseIsoDate(s.Text(1)))
                    setup.ObservationOptions.Origin = origin;
            } else if (key == "observation_missing_codes") {
                try {
                    const TResultValue codes = ParseJson(s.Text(1));
                    // A code such as -999 may come out of the JSON as a whole number or as a
                    // double, so both are accepted and stored as doubles. Entries of other types
                    // are skipped, and text that is not valid JSON stops the opening.
                    if (const auto* list = std::get_if<TResultValue::TList>(&codes.Data())) {
                        for (const TResultValue& c : *list) {
                            if (const auto* d = std::get_if<double>(&c.Data()))
                                setup.ObservationOptions.MissingCodes.push_back(*d);
                            else if (const auto* i = std::get_if<std::int64_t>(&c.Data()))
                                setup.ObservationOptions.MissingCodes.push_back(
                                    static_cast<double>(*i));
                        }
                    }
                } catch (const std::invalid_argument&) {
                    db.Fail("its observation missing-value codes cannot be read");
                }
            }
        }
    }
    {
        TStatement s(db, "SELECT role, path, absolute_path, sha256 FROM files");
        while (s.Next()) {
            const std::string role = s.Text(0);
            // The absolute path is the second choice, for a project that was moved away from its
            // input files.
            const std::string name = Resolve(s.Text(1), s.Text(2), folder);
            if (role == "parameter_file") {
                setup.ParamFile = name;
                project.ParamFileSha256 = s.Text(3);
            } else if (role == "driver_file") {
                setup.DriverFile = name;
                project.DriverFileSha256 = s.Text(3);
            } else if (role == "output_file") {
                setup.OutputFile = name;
            }
        }
    }
    // The model's own options serve as the base, one set for the current options and the other for
    // the defaults.
    v.Options = ReadOptions(db, "current", model->RunOptions);
    v.Defaults = ReadOptions(db, "default", model->DefaultRunOptions);
    // Values by symbol, so that a layout with the model's symbols in another order still fits;
    // a value the project lacks stays 0.
    v.Parameters.assign(static_cast<std::size_t>(def.NumParam), 0.0);
    v.States.assign(static_cast<std::size_t>(def.NumState), 0.0);
    // Flags for a state that the file does not mention stay off.
    v.Hold.assign(v.States.size(), 0);
    v.Reset.assign(v.States.size(), 0);
    {
        // The bytes where they are, else the number (a file made by hand).
        const auto value = [](const TStatement& st, int number, int bits) {
            // The bytes count only if they hold exactly one double. With NULL or an empty blob the
            // list is empty, and the readable number is used, in which NULL stands for NaN.
            const std::vector<double> exact = BlobDoubles(st.Blob(bits));
            return exact.size() == 1 ? exact[0] : st.Number(number);
        };
        // A file made by hand may leave the bytes out.
        const bool bits = db.HasColumn("parameter_values", "bits");
        // Selecting NULL in place of the missing column keeps the column numbers the same, so the
        // reading loop needs no second form.
        TStatement s(db,
                     bits ? "SELECT symbol, value, bits FROM parameter_values ORDER BY position"
                          : "SELECT symbol, value, NULL FROM parameter_values ORDER BY position");
        while (s.Next()) {
            const std::string symbol = s.Text(0);
            // A symbol that the model does not have matches nothing, and its value is dropped
            // without a message.
            for (std::int32_t i = 1; i <= def.NumParam; ++i)
                if (model->Par[i].Symbol == symbol)
                    v.Parameters[static_cast<std::size_t>(i) - 1] = value(s, 1, 2);
        }
        TStatement t(db, db.HasColumn("state_values", "bits")
                             ? "SELECT symbol, value, hold_constant, reset, bits FROM state_values "
                               "ORDER BY position"
                             : "SELECT symbol, value, hold_constant, reset, NULL FROM state_values "
                               "ORDER BY position");
        while (t.Next()) {
            const std::string symbol = t.Text(0);
            for (std::int32_t i = 1; i <= def.NumState; ++i)
                if (model->Stat[i].Symbol == symbol) {
                    const auto at = static_cast<std::size_t>(i) - 1;
                    // The bytes are in column 4 here, not 2, because the hold and reset flags come
                    // between.
                    v.States[at] = value(t, 1, 4);
                    v.Hold[at] = t.Whole(2) != 0 ? 1 : 0;
                    v.Reset[at] = t.Whole(3) != 0 ? 1 : 0;
                }
        }
    }
    if (db.HasTable("kept_runs")) {
        // The columns after the first three must stay in the order ReadRun expects. The position
        // is used for sorting, so the runs return in the order in which they were saved.
        TStatement s(db, "SELECT id, name, shown, from_run, loaded_from, parameter_file, "
                         "driver_file, output_file, parameter_file_sha256, driver_file_sha256, "
                         "start_time, stop_time, run_options, parameters, states, row_count, "
                         "column_count, rows FROM kept_runs ORDER BY position");
        while (s.Next()) {
            TKeptRun run;
            run.Id = static_cast<std::uint64_t>(s.Whole(0));
            run.Name = s.Text(1);
            run.Shown = s.Whole(2) != 0;
            auto table =
                ReadRun(db, s, 3, "the kept run \"" + run.Name + "\"", *model, folder, run.Inputs);
            // The size is measured on the rebuilt table, since the project does not store it.
            run.Bytes = table->MemoryBytes();
            run.Table = std::move(table);
            v.KeptRuns.Runs.push_back(std::move(run));
        }
    }
    if (db.HasTable("current_run")) {
        // SELECT * takes the columns in the order of the schema, which is the order ReadRun needs.
        // Only the first row is used.
        TStatement s(db, "SELECT * FROM current_run");
        if (s.Next())
            setup.Output = ReadRun(db, s, 0, "the current run", *model, folder, setup.OutputRecord);
    }
    if (db.HasTable("observation_files")) {
        TStatement s(db, "SELECT path, absolute_path, content FROM observation_files "
                         "ORDER BY position");
        while (s.Next())
            setup.ObservationFiles.push_back({Resolve(s.Text(0), s.Text(1), folder), s.Blob(2)});
    }
    if (db.HasTable("settings")) {
        // No order is asked for, so the entries may come back in another order than they were
        // saved in; SettingOf looks them up by key.
        TStatement s(db, "SELECT key, value FROM settings");
        while (s.Next()) project.Settings.emplace_back(s.Text(0), s.Text(1));
    }
    if (db.HasTable("results")) {
        TStatement s(db, "SELECT analysis, json FROM results");
        while (s.Next()) project.Results.emplace_back(s.Text(0), s.Text(1));
    }
    return project;
}

// Works on a copy of the setup, because the kept runs get notes and the project itself is const.
// The checks that come first just read files; the session is changed at the end by RestoreSetup.
// The returned notes are messages about differences, and a missing or changed input file does not
// stop the opening.
std::vector<std::string> OpenProject(TSession& session, const TProject& project) {
    TSessionSetup setup = project.Setup;
    std::vector<std::string> notes;
    // Files changed behind the project's back, and the kept runs that came from them.
    const auto checkFile = [&](const char* label, const std::string& name, const std::string& sha) {
        if (name.empty()) return std::string();
        const std::string now = FileSha256(name);
        // An empty checksum is taken to mean that the file could not be read, so it is reported as
        // missing and not compared.
        if (now.empty()) {
            notes.push_back(std::string("The ") + label + " \"" + name + "\" is missing.");
            return now;
        }
        // With no stored checksum a change cannot be detected, so nothing is reported.
        if (!sha.empty() && now != sha)
            notes.push_back(std::string("The ") + label + " \"" + name +
                            "\" has changed since the project was saved (its SHA-256 differs).");
        return now;
    };
    const std::string paramNow =
        checkFile("parameter file", setup.ParamFile, project.ParamFileSha256);
    const std::string driverNow =
        checkFile("driver file", setup.DriverFile, project.DriverFileSha256);
    // A kept run may have used other files than the current setup, so each run is compared with
    // the names and checksums recorded for it.
    for (TKeptRun& run : setup.Values.KeptRuns.Runs) {
        std::vector<std::string> changed;
        const auto compare = [&](const std::string& file, const std::string& sha,
                                 const char* label) {
            if (file.empty() || sha.empty()) return;
            // A missing file gives an empty checksum, which differs from the stored one and so
            // counts as changed; the note below allows for both cases.
            const std::string now = FileSha256(file);
            if (now != sha) changed.push_back(label);
        };
        compare(run.Inputs.ParamFile, run.Inputs.ParamFileSha256, "parameter file");
        compare(run.Inputs.DriverFile, run.Inputs.DriverFileSha256, "driver file");
        if (changed.empty()) continue;
        // There are at most two entries, so the first and last cover them all. If both files
        // differ, the note begins "Its parameter file and driver file changed since the run".
        run.Note = "Its " + changed.front() +
                   (changed.size() > 1 ? " and " + changed.back() : std::string()) +
                   " changed since the run (or is missing): a run now would differ.";
        notes.push_back("The kept run \"" + run.Name + "\": " + run.Note);
    }
    (void)paramNow;
    (void)driverNow;
    // The setup now carries the notes of its kept runs, so they reach the session along with it.
    // What the session itself reports is added after the notes about files.
    for (std::string& note : session.RestoreSetup(setup)) notes.push_back(std::move(note));
    return notes;
}

std::string SettingOf(const TProject& project, const std::string& key,
                      const std::string& otherwise) {
    // The first entry with the key wins. An entry with an empty value counts as found, so the
    // fallback is returned only when the key is absent.
    for (const auto& [k, value] : project.Settings)
        if (k == key) return value;
    return otherwise;
}

} // namespace orvane
