// Writes the seed inputs of the fuzz targets: files as the program writes them, with
// varied values and flags, and a few broken ones. Run as
//   fuzz_make_corpus <corpus folder> <driver file to take the first rows from>
// The results are kept in fuzz/corpus/<target>/; this program is only needed to make
// them again.
#include "files/fileio.h"
#include "files/observations.h"
#include "files/textinput.h"
#include "model/numtext.h"
#include "run/outputtable.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace orvane;

// Missing folders are made first, and a file already there is replaced. Binary mode keeps the line
// breaks exactly as the caller built them, which matters for seeds that differ only in those.
void Write(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string Read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The text with every CR LF replaced by `lineBreak`.
std::string WithLineBreaks(const std::string& text, const std::string& lineBreak) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only the pair is replaced; a CR or LF standing alone is copied unchanged.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            out += lineBreak;
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The text without its line number `drop` (from 0).
std::string WithoutLine(const std::string& text, std::size_t drop) {
    std::string out;
    std::size_t line = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The count rises only after the line feed has been handled, so the dropped line takes its
        // own line break with it. A number past the last line returns the text unchanged.
        if (line != drop) out += text[i];
        if (text[i] == '\n') ++line;
    }
    return out;
}

// Writes good parameter files from the model state, then cuts and patches the varied text by line
// number and column. Those positions count on one header line, 33 state lines, 109 parameter lines
// and the residual line after them, so a change in the model's size or in the writer's layout
// means changing them too.
void ParamFiles(const fs::path& dir) {
    const auto state = std::make_unique<TModelState>();
    const TModelDef& def = state->ModelDef;
    // Captures by reference, so each call shows the state's values as they are at that moment:
    // zeros in the first file, the varied ones later.
    auto text = [&](double resid) {
        return ParamFileText(def, def.NumParam, state->Par, def.NumState, state->Stat, resid);
    };
    Write(dir / "zeros.par", text(999.0));

    const double values[] = {1234.5,    -0.001, 0.0,  1e20,    -2.5e-7, 2.0 / 3.0, 1e-300,
                             123456789, 0.5,    -7.0, 1.5e300, 365.0,   1e-5,      42.0};
    constexpr std::size_t valueCount = std::size(values);
    for (std::int32_t i = 1; i <= def.NumState; ++i) {
        // The index wraps round the fourteen values and the factor i sets repeats apart: state 1
        // gets -0.001 and state 15 gets -0.001 * 15.
        state->Stat[i].Value = values[static_cast<std::size_t>(i) % valueCount] * i;
        // The two flags overlap on purpose of the divisors: state 1 is only reset, state 3 only
        // held constant, state 6 both, state 2 neither.
        state->Stat[i].HoldConstant = i % 3 == 0;
        state->Stat[i].Reset = i % 5 == 1;
    }
    for (std::int32_t j = 1; j <= def.NumParam; ++j)
        state->Par[j].Value = values[static_cast<std::size_t>(j * 7) % valueCount] / j;
    const std::string varied = text(0.5);
    Write(dir / "varied.par", varied);
    Write(dir / "residual-zero.par", text(0.0));
    Write(dir / "residual-small.par", text(1.5e-7));
    Write(dir / "line-feeds.par", WithLineBreaks(varied, "\n"));
    Write(dir / "carriage-returns.par", WithLineBreaks(varied, "\r"));

    // Broken ones.
    const std::size_t header = varied.find('\n') + 1;
    Write(dir / "header-only.par", varied.substr(0, header));
    // Lines count from 0: the header is 0, the states are 1 to 33, the parameters 34 to 142, so 1
    // + 33 + 109 = 143 is the residual.
    Write(dir / "no-residual.par", WithoutLine(varied, 1 + 33 + 109));
    Write(dir / "one-parameter-missing.par", WithoutLine(varied, 1 + 33 + 50));
    Write(dir / "one-state-missing.par", WithoutLine(varied, 1 + 5));
    Write(dir / "last-parameter-missing.par", WithoutLine(varied, 1 + 33 + 108));
    Write(dir / "byte-order-mark.par", "\xEF\xBB\xBF" + varied);
    // Values the reader takes that are not numbers a run can use.
    std::string notFinite = varied;
    const char* const notNumbers[] = {"NaN", "Inf", "-Inf", "nan", "-inf"};
    for (std::size_t k = 0; k < std::size(notNumbers); ++k) {
        std::size_t line = header;
        // Steps 7, 30, 53, 76 and 99 lines on from the first state, which reaches states 8 and 31
        // and then parameters 21, 44 and 67.
        for (std::size_t n = 0; n < 7 + 23 * k; ++n) line = notFinite.find('\n', line) + 1;
        const std::string field = notNumbers[k];
        // The value field starts at column 26 and is 25 characters wide. Padding the word to that
        // width keeps the line's length, so the columns after it do not move.
        notFinite.replace(line + 26, 25, field + std::string(25 - field.size(), ' '));
    }
    Write(dir / "not-finite.par", notFinite);
    Write(dir / "blank-after-residual.par", varied + "\r\n");
    // Replaces the first 31 characters and keeps the rest of the header line and the file.
    Write(dir / "other-version.par", "Fenwort                   13.10" + varied.substr(31));
    Write(dir / "cut-short.par", varied.substr(0, varied.size() / 2));
    std::string garbage = varied;
    // Skips two state lines of 131 characters, line break included, to reach the value column of
    // the third. Only five characters are overwritten, so the line keeps its length.
    garbage.replace(header + 2 * 131 + 26, 5, "1.2.3");
    Write(dir / "bad-value.par", garbage);
}

// Every file made from literals starts with the template's heading lines, so the reader gets past
// them and the seeds differ in their rows.
void DriverFiles(const fs::path& dir, const fs::path& sample) {
    const auto state = std::make_unique<TModelState>();
    std::string header;
    // The template's lines come without line breaks, so each gets one here.
    for (const std::string& line : DriverFileTemplate(state->ModelDef, state->Drive))
        header += line + "\r\n";
    Write(dir / "template.drr", header);

    // The first rows of a real series.
    std::string first;
    {
        TTextInput in(sample);
        std::string line;
        // Takes at most 40 lines, or fewer from a shorter sample, and ends each with CR LF
        // whatever the sample used.
        for (int n = 0; n < 40 && !in.AtEof(); ++n) {
            in.ReadLine(line);
            first += line + "\r\n";
        }
    }
    Write(dir / "seattle-first-rows.drr", first);

    // Mixes rows with positive and negative times, and whole, decimal and exponent notation, so
    // that the lookups meet both signs one after the other.
    Write(dir / "interpolated.drr", header + "0, 0, 1, 0, 0, 0, 0\r\n"
                                             "-10, 100, 11, 1, 2, 3, 4\r\n"
                                             "20, 5, 21, 0.5, 0.25, 1e-3, 2E2\r\n"
                                             "-30, -5, 31, 0, 0, 0, 0\r\n"
                                             "-45, 7.5, 46, 1, 1, 1, 1\r\n");
    // Blank lines stand before the headings and between the rows, and the line breaks are CR LF,
    // LF and a lone CR. Quoted fields hold a doubled quote and a comma, and the last row opens a
    // quote that is never closed.
    Write(dir / "quoted-and-blank.drr", "\r\n" + header +
                                            "  \r\n"
                                            "1, \"2.5\", 3, 4, 5, 6, 7\r\n"
                                            "\t\r\n"
                                            "\"2\", \"1\"\"5\", 3, 4, 5, 6, 7, extra, \"x,y\"\r\n"
                                            "5,1,2,3,4,5,6\n"
                                            "\n\n"
                                            "  7, 1 , 2 , 3 , 4 , 5 , 6 \r"
                                            "8, \"open quote, 1, 2\r\n");
    // The first fields after the good row are a decimal number, a number with a space behind it
    // and, last, one beyond the 32-bit integer range. Between them stand a row with too few fields
    // and one with letters for values.
    Write(dir / "broken-rows.drr", header + "0, 1, 2, 3, 4, 5, 6\r\n"
                                            "7.0, 1, 2, 3, 4, 5, 6\r\n"
                                            "8 , 1, 2, 3, 4, 5, 6\r\n"
                                            "9, 1, 2\r\n"
                                            "10, a, b, c, d, e, f\r\n"
                                            "99999999999, 1, 2, 3, 4, 5, 6\r\n");
    // A decimal comma splits a value in two: 8,9 makes the second row eight fields long where the
    // first has seven. The third has nine because of its notes.
    Write(dir / "decimal-commas.drr", header + "1, 8.9, 1, 0, 0, 0, 0\r\n"
                                               "2, 8,9, 2, 0,0,0,0\r\n"
                                               "4, 6.5, 4, 0, 0, 0, 0, note, more\r\n");
    // The series starts at day 5, not 0 or 1, and the second row gives the same day with a minus
    // sign.
    Write(dir / "bom-and-late-start.drr",
          "\xEF\xBB\xBF" + header + "5, 1, 2, 3, 4, 5, 6\r\n-5, 2, 3, 4, 5, 6, 7\r\n");
}

void OutputFiles(const fs::path& dir) {
    auto state = std::make_unique<TModelState>();
    const TModelDef& def = state->ModelDef;
    TOutputTable table(def, state->Drive, state->Stat, state->Proc);
    table.OutFilename = (dir / "header-only.out").string();
    // The table writes this file itself, without going through Write, so the folder has to exist
    // before the call.
    fs::create_directories(dir);
    table.WriteOutputFromMem();

    const double values[] = {0.0,
                             0.5,
                             1234.5678,
                             12345678,
                             123456789,
                             0.00001234,
                             0.000001234,
                             -0.00000025,
                             2.0 / 3.0,
                             1e20,
                             std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity(),
                             -1e-300};
    constexpr std::size_t valueCount = std::size(values);
    const double times[] = {0.0, 0.1, 365.0, 1e6 / 3.0};
    // Runs on through the drivers, states and processes and through all four times, so the
    // thirteen values are dealt out in turn without starting again for a new row.
    std::size_t k = 0;
    for (const double time : times) {
        for (std::int32_t j = 1; j <= def.NumDrive; ++j)
            state->Drive[j].Value = values[k++ % valueCount];
        for (std::int32_t j = 1; j <= def.NumState; ++j)
            state->Stat[j].Value = values[k++ % valueCount];
        // Starts after the first NumState entries of the process array, which keep their values
        // from the fresh state.
        for (std::int32_t j = def.NumState + 1; j <= def.NumProcess; ++j)
            state->Proc[j].Value = values[k++ % valueCount] * j;
        table.StoreResults(time, state->Drive, state->Stat, state->Proc);
    }
    table.OutFilename = (dir / "rows.out").string();
    table.WriteOutputFromMem();

    // Broken ones, made from the good one.
    const std::string rows = Read(dir / "rows.out");
    Write(dir / "blank-line-at-end.out", rows + "\r\n");
    Write(dir / "line-feeds.out", WithLineBreaks(rows, "\n"));
    // The text ends with CR LF. Searching back from the CR skips the final line feed and finds the
    // one before it, so the result is the start of the last row.
    const std::size_t lastLine = rows.rfind('\n', rows.size() - 2) + 1;
    const std::string last = rows.substr(lastLine);
    Write(dir / "few-fields.out",
          rows.substr(0, lastLine) + last.substr(0, last.size() / 2) + "\r\n");
    // Cuts off the final CR LF first, so that the extra fields join the last row instead of making
    // a new one.
    Write(dir / "extra-fields.out", rows.substr(0, rows.size() - 2) + ", 1, 2, x\r\n");
    // Only the first character of the row is replaced, so its first field begins with letters.
    Write(dir / "not-a-number.out", rows.substr(0, lastLine) + "abc" + last.substr(1));
}

void ObservationFiles(const fs::path& dir) {
    // Missing values appear both as an empty field and as NA, and the row for time 0 comes last,
    // so the reader has to put the rows in order.
    Write(dir / "microbes.csv", "# site A, microbes sampled monthly\r\n"
                                "time,MC,MC sd,microbeN,MP\r\n"
                                "31,50.5,2.5,6.5,0.9\r\n"
                                "59,52,,6.25,NA\r\n"
                                "\r\n"
                                "# a gap\r\n"
                                "90,48.25,1.5,NA,0.85\r\n"
                                "0,50,0,6.4,1\r\n");
    // The byte order mark is a literal of its own because a hex escape takes every hex digit that
    // follows: joined to "Day", the D and a would become part of the last escape.
    Write(dir / "tabs-and-bom.tsv", "\xEF\xBB\xBF"
                                    "Day\tTemperature\tT sd\tNH4\n"
                                    "1\t8.5\t0.1\t0.5\n"
                                    "2\t-1E-1\t\t0.25\n"
                                    "3.5\t12\t0.2\t\n");
    // Has a row of nothing but empty fields, spaces around quoted and plain fields, a doubled
    // quote inside a value, and an unclosed quote ended by a lone CR.
    Write(dir / "quoted.csv", "\"time\",\"Julian day\", \"TotalN\" \n"
                              ",,\n"
                              "\"7\",\"180\",\" 2.5\"\n"
                              "8 , 181 ,\"2\"\"5\"\n"
                              "9,182,\"2,5\r");

    // Every driver, state and process: by symbol, by name and in capitals in turn.
    const auto state = std::make_unique<TModelState>();
    const TColumnCatalogue catalogue(*state);
    std::string every = "time";
    std::string values = "-1";
    std::string missing = "1e6";
    std::size_t k = 0;
    for (const TColumnEntry& e : catalogue.Entries()) {
        // Goes round in threes: entry 0 is headed by its symbol, entry 1 by its name, entry 2 by
        // its symbol in capitals, entry 3 by its symbol again.
        std::string heading = k % 3 == 1 ? e.Name : e.Symbol;
        if (k % 3 == 2)
            for (char& c : heading)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        every += "," + heading;
        // Seventeen significant digits are enough to read a double back exactly, which matters for
        // values such as 1/3 that have no short decimal form.
        values += "," + FormatGeneral(1.0 / (k + 1.0), 17);
        missing += k % 2 == 0 ? ",NA" : ",";
        ++k;
    }
    Write(dir / "every-column.csv", every + "\n" + values + "\n" + missing + "\n");

    // Broken ones.
    Write(dir / "unknown-column.csv", "time,MC,microbC\n1,2,3\n");
    // The first and last times differ as text but are the same number.
    Write(dir / "duplicate-times.csv", "time,MC\n5,1\n6,2\n5.0,3\n");
    Write(dir / "few-fields.csv", "time,MC,NH4\n1,2,3\n2,4\n");
    Write(dir / "negative-sd.csv", "time,MC,mc sd\n1,2,0.5\n2,3,-0.5\n");
    // One row has a value that is not finite, the other a time.
    Write(dir / "not-finite.csv", "time,MC\n1,NaN\nInf,2\n");
    Write(dir / "sd-without-variable.csv", "time,NH4,MC sd\n1,2,3\n");
    Write(dir / "header-only.csv", "# nothing yet\ntime,MC\n");
}

} // namespace

// Each subfolder bears the name of the target it feeds. Returns 2 for a wrong number of arguments
// and 1 when an exception stops the work; files written before that stay.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: fuzz_make_corpus <corpus folder> <driver file>\n";
        return 2;
    }
    try {
        const fs::path root = argv[1];
        ParamFiles(root / "fuzz_paramfile");
        DriverFiles(root / "fuzz_driverfile", argv[2]);
        OutputFiles(root / "fuzz_outputfile");
        ObservationFiles(root / "fuzz_observations");
    } catch (const std::exception& error) {
        std::cerr << error.what() << '\n';
        return 1;
    }
    return 0;
}
