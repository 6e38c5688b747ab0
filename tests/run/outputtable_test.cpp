/*
 * Tests of an output table that gathers rows of model values in memory, writes them as
 * comma-separated text and reads such text back. The fixture fills the drivers, states and
 * processes of one model state, stores them as a row, and compares cell texts with the lines in a
 * temporary folder. A state shared by both write methods decides the outcome: while FirstWrite is
 * set a write replaces the file, and once a purging write has cleared it, later writes append. The
 * remaining tests cover the row limit, loading, and writes that fail partway.
 */
#include "run/outputtable.h"

#include "model/numtext.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace orvane {
namespace {

// Without a comma, find gives npos and the whole line comes back.
std::string FirstField(const std::string& line) {
    return line.substr(0, line.find(','));
}

// While it lives, no file may grow beyond `bytes`: a write past that fails as on a full
// disk (the signal that would stop the process is ignored).
class TFileSizeLimit {
public:
    // The old limit and handler are saved first because the destructor needs both.
    explicit TFileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &FOld);
        // Ignored before the limit is lowered, so that no oversized write can raise the signal
        // with its default action.
        FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = FOld;
        // Only the soft limit changes. A process may raise that again up to its hard limit,
        // whereas lowering the hard limit could not be undone without privileges.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~TFileSizeLimit() {
        // The limit goes back before the handler, so the signal stays ignored for as long as the
        // small limit is in force.
        setrlimit(RLIMIT_FSIZE, &FOld);
        std::signal(SIGXFSZ, FOldHandler);
    }
    // A copy would restore the limit and the handler a second time, perhaps while another object
    // still relies on them.
    TFileSizeLimit(const TFileSizeLimit&) = delete;
    TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

private:
    rlimit FOld{};
    void (*FOldHandler)(int) = nullptr;
};

// GoogleTest builds a new fixture for each test, so each starts with its own model state, empty
// table and temporary folder. Tests may therefore rename series or change values freely.
class OutputTable : public ::testing::Test {
protected:
    void SetUp() override { Table->OutFilename = File; }

    // Stores one row in which every value tells where it came from.
    void Store(double time) {
        // Series are numbered from 1. Time 0.1 gives drivers 0.6, 1.1 and so on, states -0.1,
        // -0.2, and processes time / 3 + j, so a value in the wrong column shows up in a
        // comparison.
        for (int j = 1; j <= S->ModelDef.NumDrive; ++j) S->Drive[j].Value = time + j * 0.5;
        for (int j = 1; j <= S->ModelDef.NumState; ++j) S->Stat[j].Value = -time * j;
        for (int j = 1; j <= S->ModelDef.NumProcess; ++j) S->Proc[j].Value = time / 3 + j;
        Table->StoreResults(time, S->Drive, S->Stat, S->Proc);
    }

    // The data rows as the file should hold them: the cell texts joined by ", ".
    std::vector<std::string> TableLines(const TOutputTable& table) const {
        // Built from Cell, so a comparison with the file also checks that both round numbers
        // alike. The header rows are left out.
        std::vector<std::string> lines;
        for (int row = TOutputTable::FirstRow; row < table.RowCount(); ++row) {
            std::string line = table.Cell(0, row);
            for (int col = 1; col < table.ColCount(); ++col) line += ", " + table.Cell(col, row);
            lines.push_back(line);
        }
        return lines;
    }

    std::vector<std::string> FileLines() const { return test::SplitCrLf(test::ReadBytes(File)); }

    std::string HeaderLines() const {
        const TModelDef& def = S->ModelDef;
        std::string names = "Time";
        std::string units = def.TimeUnit;
        for (int j = 1; j <= def.NumDrive; ++j) {
            names += ", " + S->Drive[j].Name;
            units += ", " + S->Drive[j].Units;
        }
        for (int j = 1; j <= def.NumState; ++j) {
            names += ", " + S->Stat[j].Name;
            units += ", " + S->Stat[j].Units;
        }
        // Processes up to NumState have no column of their own, since the states take those
        // places; the list starts after them.
        for (int j = def.NumState + 1; j <= def.NumProcess; ++j) {
            names += ", " + S->Proc[j].Name;
            units += ", " + S->Proc[j].Units;
        }
        return names + "\r\n" + units + "\r\n";
    }

    // Members are built in the order of declaration: Table needs S, and File needs Dir. They are
    // destroyed in reverse, so the model state outlives the table built on it.
    std::unique_ptr<TModelState> S = std::make_unique<TModelState>();
    std::unique_ptr<TOutputTable> Table =
        std::make_unique<TOutputTable>(S->ModelDef, S->Drive, S->Stat, S->Proc);
    test::TTempDir Dir;
    std::string File = Dir.File("run.out");
};

TEST_F(OutputTable, HeaderRowsHoldIndicesNamesAndUnits) {
    const TModelDef& def = S->ModelDef;
    // One time column, 6 drivers, 33 states and processes 34 to 201 (168 of them) make 208.
    ASSERT_EQ(Table->ColCount(), 208);
    // The three header rows count as rows, so an empty table has RowCount 3 and its first data row
    // is row 3.
    EXPECT_EQ(Table->RowCount(), 3);
    EXPECT_EQ(Table->CurrentRow(), 3);
    EXPECT_EQ(Table->DataRowCount(), 0);
    EXPECT_EQ(Table->Cell(0, 0), "0");
    EXPECT_EQ(Table->Cell(207, 0), "207");
    EXPECT_EQ(Table->Cell(0, 1), "Time");
    EXPECT_EQ(Table->Cell(0, 2), "days");
    EXPECT_EQ(Table->Cell(1, 1), S->Drive[1].Name);
    EXPECT_EQ(Table->Cell(6, 2), S->Drive[6].Units);
    // States sit after the drivers; the processes after NumState follow them.
    EXPECT_EQ(Table->Cell(def.NumDrive + 1, 1), S->Stat[1].Name);
    EXPECT_EQ(Table->Cell(def.NumDrive + 33, 2), S->Stat[33].Units);
    EXPECT_EQ(Table->Cell(def.NumDrive + 34, 1), S->Proc[34].Name);
    EXPECT_EQ(Table->Cell(207, 1), S->Proc[201].Name);
    EXPECT_EQ(Table->Cell(207, 2), S->Proc[201].Units);
    EXPECT_THROW(Table->Cell(208, 0), ERangeError);
    // Row 3 does not exist until a row is stored. Row 2 exists but holds unit texts, so Cell can
    // read it while Value refuses it.
    EXPECT_THROW(Table->Cell(0, 3), ERangeError);
    EXPECT_THROW(Table->Value(0, 2), ERangeError);
    EXPECT_EQ(Table->FirstWrite, true);
    EXPECT_EQ(Table->LargeOutput, false);
}

// A clone holds the same rows in memory just large enough for them, and owns them: rows
// stored in the original afterwards (across several of its chunks) stay out of it.
TEST_F(OutputTable, ACloneCopiesTheRowsAndNothingElse) {
    for (const int rows : {0, 1, 1024, 2500}) {
        Table->ClearGrid();
        for (int r = 0; r < rows; ++r) Store(r * 0.25);
        const std::unique_ptr<TOutputTable> copy = Table->Clone();
        EXPECT_EQ(copy->DataRowCount(), rows);
        EXPECT_EQ(copy->ColCount(), Table->ColCount());
        EXPECT_EQ(TableLines(*copy), TableLines(*Table)) << rows << " rows";
        EXPECT_EQ(copy->Cell(5, 1), Table->Cell(5, 1));
        EXPECT_EQ(copy->Cell(5, 2), Table->Cell(5, 2));
        // No spare capacity is allowed: 2500 rows need exactly 2500 * 208 doubles, and an empty
        // clone holds no row memory at all.
        EXPECT_EQ(copy->MemoryBytes(), static_cast<std::size_t>(rows) * 208 * sizeof(double));
        EXPECT_TRUE(copy->OutFilename.empty());
        // Stored in the original only; the clone's count must not move.
        Store(1e6);
        EXPECT_EQ(copy->DataRowCount(), rows);
        // The clone takes rows too, in chunks of its own size.
        copy->StoreResults(7, S->Drive, S->Stat, S->Proc);
        copy->StoreResults(8, S->Drive, S->Stat, S->Proc);
        EXPECT_EQ(copy->Value(0, copy->RowCount() - 1), 8);
        EXPECT_EQ(copy->Value(0, copy->RowCount() - 2), 7);
        // With no rows cloned, the first data row is the 7 stored just above, not a copied 0.
        if (rows > 0) {
            EXPECT_EQ(copy->Value(0, TOutputTable::FirstRow), 0);
        }
    }
}

// Time keeps 15 significant digits and the other columns 8. Thus 123456789 stays whole as a time
// but becomes 1.2345679E8 elsewhere, since its nine digits do not fit in eight.
TEST_F(OutputTable, CellTextsAreTheGeneralFormOfTheValues) {
    struct TCase {
        double Value;
        const char* Time;  // 15 digits
        const char* Other; // 8 digits
    };
    const TCase cases[] = {
        {365, "365", "365"},
        {0.1, "0.1", "0.1"},
        {1e20, "1E20", "1E20"},
        {0, "0", "0"},
        {123456789, "123456789", "1.2345679E8"},
        {0.000001234, "1.234E-6", "1.234E-6"},
        {-0.00000025, "-2.5E-7", "-2.5E-7"},
        {2.0 / 3.0, "0.666666666666667", "0.66666667"},
        {-999, "-999", "-999"},
        {std::numeric_limits<double>::quiet_NaN(), "NaN", "NaN"},
        {HUGE_VAL, "Inf", "Inf"},
        {-HUGE_VAL, "-Inf", "-Inf"},
    };
    // State 5 lands in column 11 and process 40 in column 46, so with driver 2 each kind of series
    // is checked.
    const int stateCol = S->ModelDef.NumDrive + 5;
    const int procCol = S->ModelDef.NumDrive + 40;
    for (const TCase& c : cases) {
        S->Drive[2].Value = c.Value;
        S->Stat[5].Value = c.Value;
        S->Proc[40].Value = c.Value;
        Table->StoreResults(c.Value, S->Drive, S->Stat, S->Proc);
        const int row = Table->RowCount() - 1;
        SCOPED_TRACE(c.Time);
        EXPECT_EQ(Table->Cell(0, row), c.Time);
        EXPECT_EQ(Table->Cell(2, row), c.Other);
        EXPECT_EQ(Table->Cell(stateCol, row), c.Other);
        EXPECT_EQ(Table->Cell(procCol, row), c.Other);
    }
    EXPECT_EQ(Table->RowCount(), 3 + static_cast<int>(std::size(cases)));
}

// Process 3 falls within the 33 states, so its 99 must not reach column 9, which belongs to state
// 3. Process 34 is the first to have a column.
TEST_F(OutputTable, ProcessesStandingForStateDerivativesAreNotStored) {
    S->Stat[3].Value = 3.5;
    S->Proc[3].Value = 99;
    S->Proc[34].Value = 7.25;
    Table->StoreResults(1, S->Drive, S->Stat, S->Proc);
    EXPECT_EQ(Table->Value(S->ModelDef.NumDrive + 3, 3), 3.5);
    EXPECT_EQ(Table->Value(S->ModelDef.NumDrive + 34, 3), 7.25);
}

TEST_F(OutputTable, GetColumnNumberFindsTheLastColumnOfThatName) {
    EXPECT_EQ(Table->GetColumnNumber("Time"), 0);
    EXPECT_EQ(Table->GetColumnNumber(S->Drive[1].Name), 1);
    EXPECT_EQ(Table->GetColumnNumber(S->Proc[201].Name), 207);
    EXPECT_EQ(Table->GetColumnNumber("no such series"), -1);
    // Names match exactly: case and leading blanks count, and an empty name finds nothing.
    EXPECT_EQ(Table->GetColumnNumber("time"), -1);
    EXPECT_EQ(Table->GetColumnNumber(" Time"), -1);
    EXPECT_EQ(Table->GetColumnNumber(""), -1);

    S->Stat[2].Name = S->Drive[3].Name;
    S->Proc[50].Name = S->Drive[3].Name;
    S->Drive[4].Name = "Time";
    const TOutputTable table(S->ModelDef, S->Drive, S->Stat, S->Proc);
    // The shared name now heads columns 3, 8 and 56, and the last one wins. "Time" likewise moves
    // from column 0 to column 4.
    EXPECT_EQ(table.GetColumnNumber(S->Drive[3].Name), S->ModelDef.NumDrive + 50);
    EXPECT_EQ(table.GetColumnNumber("Time"), 4);
}

TEST_F(OutputTable, WritingAnEmptyTableGivesTheTwoHeaderLines) {
    // Longer than the two header lines in rows, so any leftover tail of the old content would
    // show.
    test::WriteBytes(File, "an older and longer file\r\n1, 2, 3\r\n4, 5, 6\r\n");
    Table->WriteOutputFromMem();
    EXPECT_EQ(test::ReadBytes(File), HeaderLines());
    EXPECT_TRUE(Table->FirstWrite);
}

TEST_F(OutputTable, WritingKeepsTheTableAndWritesItsCellTexts) {
    for (int k = 0; k < 5; ++k) Store(k * 0.1);
    Table->WriteOutputFromMem();
    EXPECT_EQ(Table->DataRowCount(), 5);
    EXPECT_TRUE(Table->FirstWrite);
    const std::vector<std::string> lines = FileLines();
    ASSERT_EQ(lines.size(), 7u);
    const std::vector<std::string> data = TableLines(*Table);
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()), data);
    EXPECT_EQ(FirstField(lines[3]), "0.1");
    // The second data row has time 0.1, followed by drivers 0.1 + 0.5 and 0.1 + 1.0.
    EXPECT_EQ(lines[3].substr(0, 14), "0.1, 0.6, 1.1,");
    // A second write while FirstWrite is set replaces the file again.
    Table->WriteOutputFromMem();
    EXPECT_EQ(FileLines(), lines);
}

TEST_F(OutputTable, PeriodicWritesAndTheFinalWriteMakeOneFileInTimeOrder) {
    for (int k = 1; k <= 3; ++k) Store(k);
    Table->WritePurgeOutputFromMem();
    // From here on writes append without header lines; the purge has also emptied the table.
    EXPECT_FALSE(Table->FirstWrite);
    EXPECT_EQ(Table->RowCount(), 3);
    Table->WritePurgeOutputFromMem(); // nothing stored since: nothing added
    for (int k = 4; k <= 5; ++k) Store(k);
    Table->WritePurgeOutputFromMem();
    Store(6);
    Store(7);
    Table->WriteOutputFromMem();
    // The final write appends rows 6 and 7 but, unlike the purging one, keeps them in memory.
    EXPECT_EQ(Table->DataRowCount(), 2);

    const std::string text = test::ReadBytes(File);
    EXPECT_EQ(text.substr(0, HeaderLines().size()), HeaderLines());
    const std::vector<std::string> lines = FileLines();
    ASSERT_EQ(lines.size(), 2u + 7u);
    for (int k = 1; k <= 7; ++k)
        EXPECT_EQ(FirstField(lines[static_cast<std::size_t>(k + 1)]), FormatGeneral(k, 15));
    EXPECT_EQ(lines[7], TableLines(*Table)[0]);
    EXPECT_FALSE(Table->LargeOutput);
}

TEST_F(OutputTable, ARunReachingTheRowLimitFlushesOnceAtItsLastRow) {
    const int limitRows = TOutputTable::RowLimit - TOutputTable::FirstRow;
    ASSERT_EQ(limitRows, 99997);
    S->Stat[1].Value = 1;
    // Stops one row short: 99996 data rows and 3 header rows make 99999, and nothing may have been
    // written yet. The next row reaches 100000 and triggers the flush within StoreResults.
    for (int k = 1; k < limitRows; ++k) Table->StoreResults(k, S->Drive, S->Stat, S->Proc);
    EXPECT_FALSE(std::filesystem::exists(File));
    EXPECT_EQ(Table->RowCount(), TOutputTable::RowLimit - 1);
    Table->StoreResults(limitRows, S->Drive, S->Stat, S->Proc);

    EXPECT_TRUE(Table->LargeOutput);
    EXPECT_FALSE(Table->FirstWrite);
    EXPECT_EQ(Table->DataRowCount(), 0);
    EXPECT_EQ(Table->CurrentRow(), 3);
    const std::vector<std::string> lines = FileLines();
    ASSERT_EQ(lines.size(), 2u + 99997u);
    EXPECT_EQ(lines[0] + "\r\n" + lines[1] + "\r\n", HeaderLines());
    // Time 1, six drivers at 0, then state 1, the only value set to 1.
    EXPECT_EQ(lines[2].substr(0, 40), "1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0");
    for (int k = 1; k <= limitRows; ++k)
        ASSERT_EQ(FirstField(lines[static_cast<std::size_t>(k + 1)]), FormatGeneral(k, 15));

    Table->StoreResults(limitRows + 1, S->Drive, S->Stat, S->Proc);
    EXPECT_EQ(Table->RowCount(), 4);
    EXPECT_EQ(Table->Cell(0, 3), "99998");
    // FirstWrite was cleared by the flush, so this adds the one remaining row after the 99997
    // already in the file.
    Table->WriteOutputFromMem();
    const std::vector<std::string> all = FileLines();
    ASSERT_EQ(all.size(), 2u + 99998u);
    EXPECT_EQ(FirstField(all.back()), "99998");
}

// Texts are compared rather than values, because writing rounds to 15 or 8 digits. The loaded
// numbers differ slightly from the originals but must format to the same text again.
TEST_F(OutputTable, AFileWrittenAndLoadedBackGivesTheSameCellTexts) {
    const double values[] = {0,       1.0 / 3.0, -2.0 / 3.0, 1e20, -1.5e-300, 4.9e-324,
                             1.7e308, 123456789, 0.1,        -999, 99999.995, 0.00001234,
                             NAN,     HUGE_VAL,  -HUGE_VAL,  1e-5, 123456.785};
    int k = 0;
    for (double time : {-1.0, 0.0, 1.0 / 7.0, 365.25, 1e15, 123456789012345678.0}) {
        // The index shifts with each row, so extreme values move across the columns. Multiplying
        // by j also turns 1.7e308 into infinity for states beyond the first.
        for (int j = 1; j <= S->ModelDef.NumDrive; ++j)
            S->Drive[j].Value = values[(k + j) % std::size(values)];
        for (int j = 1; j <= S->ModelDef.NumState; ++j)
            S->Stat[j].Value = values[(k + 2 * j) % std::size(values)] * j;
        for (int j = 1; j <= S->ModelDef.NumProcess; ++j)
            S->Proc[j].Value = values[(k + j) % std::size(values)] / j;
        Table->StoreResults(time, S->Drive, S->Stat, S->Proc);
        ++k;
    }
    Table->WriteOutputFromMem();

    TOutputTable loaded(S->ModelDef, S->Drive, S->Stat, S->Proc);
    // A name that does not exist yet, so the later check can tell that loading writes no output.
    loaded.OutFilename = Dir.File("other.out");
    const TLoadResult result = loaded.LoadFromFile(File);
    EXPECT_EQ(result.RowsLoaded, 6);
    EXPECT_TRUE(result.Complete);
    EXPECT_EQ(TableLines(loaded), TableLines(*Table));
    EXPECT_EQ(loaded.Cell(0, 8), "1.23456789012346E17");
    EXPECT_FALSE(std::filesystem::exists(loaded.OutFilename));

    // Loading again replaces what the table held.
    EXPECT_EQ(loaded.LoadFromFile(File).RowsLoaded, 6);
    EXPECT_EQ(loaded.RowCount(), 9);
}

TEST_F(OutputTable, AFailedLoadKeepsTheRowsReadBeforeTheBadLine) {
    for (int k = 1; k <= 3; ++k) Store(k);
    Table->WriteOutputFromMem();
    std::string text = test::ReadBytes(File);
    // The file now holds rows 1 to 3, a line with two fields, then rows 2 and 3 again. Good lines
    // after the bad one show that loading stops there instead of skipping it.
    test::WriteBytes(File, text + "4, 5\r\n" + text.substr(text.find("\r\n2, ") + 2));
    Store(4);
    try {
        Table->LoadFromFile(File);
        FAIL() << "no error";
    } catch (const EConvertError& e) {
        // The third field of the short line is missing and is read as an empty text, which is no
        // number.
        EXPECT_STREQ(e.what(), "\"\" is an invalid float");
    }
    // The row stored before the load is gone, and nothing of the bad line is kept.
    EXPECT_EQ(Table->DataRowCount(), 3);
    EXPECT_EQ(Table->Cell(0, 5), "3");

    EXPECT_THROW(Table->LoadFromFile(Dir.File("missing.out")), EInOutError);
    // The table is emptied even when the file cannot be opened.
    EXPECT_EQ(Table->DataRowCount(), 0);
}

TEST_F(OutputTable, LoadingAFolderOrANulByteFailsWithTheProgramsErrors) {
    Store(1);
    EXPECT_THROW(Table->LoadFromFile(Dir.Path().string()), EInOutError);
    EXPECT_EQ(Table->DataRowCount(), 0);

    Store(1);
    Store(2);
    Table->WriteOutputFromMem();
    std::string text = test::ReadBytes(File);
    // Offset 3 skips the line break and the digit 2, so the NUL replaces the comma after the
    // second row's time. The first row still loads.
    text[text.rfind("\r\n2, ") + 3] = '\0';
    test::WriteBytes(File, text);
    EXPECT_THROW(Table->LoadFromFile(File), EConvertError);
    EXPECT_EQ(Table->DataRowCount(), 1);
}

TEST_F(OutputTable, LoadingALongerFileStopsWhenTheTableIsFullAndWritesNothing) {
    // A model of two columns keeps the file small.
    TModelDef def = S->ModelDef;
    def.NumDrive = 1;
    def.NumState = 0;
    def.NumProcess = 0;
    TOutputTable table(def, S->Drive, S->Stat, S->Proc);
    const std::string source = Dir.File("long.out");
    table.OutFilename = File;
    test::WriteBytes(File, "the current output\r\n");
    std::string text = "Time, Temperature\r\ndays, oC\r\n";
    for (int k = 1; k <= 100'005; ++k) text += FormatGeneral(k, 15) + ", 1\r\n";
    test::WriteBytes(source, text);

    // Only 99997 of the 100005 lines fit beside the 3 header rows. Unlike StoreResults, loading
    // does not flush at the limit: the rows stay, and the current output file is untouched.
    const TLoadResult result = table.LoadFromFile(source);
    EXPECT_EQ(result.RowsLoaded, 99997);
    EXPECT_FALSE(result.Complete);
    EXPECT_EQ(table.RowCount(), TOutputTable::RowLimit);
    EXPECT_EQ(table.Cell(0, TOutputTable::RowLimit - 1), "99997");
    EXPECT_FALSE(table.LargeOutput);
    EXPECT_TRUE(table.FirstWrite);
    EXPECT_EQ(test::ReadBytes(File), "the current output\r\n");
    EXPECT_EQ(test::ReadBytes(source), text);

    // Exactly as many lines as the table holds: complete.
    test::WriteBytes(source, text.substr(0, text.find("\r\n99998, ") + 2));
    // The cut keeps the line break ending row 99997, so a full table with nothing left to read
    // counts as complete.
    const TLoadResult exact = table.LoadFromFile(source);
    EXPECT_EQ(exact.RowsLoaded, 99997);
    EXPECT_TRUE(exact.Complete);
}

TEST_F(OutputTable, AFailedFirstWriteLeavesTheOldFileAndTheTable) {
    for (int k = 1; k <= 50; ++k) Store(k);
    const std::vector<std::string> before = TableLines(*Table);
    test::WriteBytes(File, "the old output\r\n");
    {
        // Fifty rows of 208 fields take over 30000 bytes, so the write fails partway. The block
        // ends the limit before the checks that follow.
        const TFileSizeLimit limit(4096);
        EXPECT_THROW(Table->WriteOutputFromMem(), EInOutError);
        EXPECT_THROW(Table->WritePurgeOutputFromMem(), EInOutError);
    }
    EXPECT_EQ(test::ReadBytes(File), "the old output\r\n");
    // One entry in the folder means that the failed writes left no partial file beside the old
    // one.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Dir.Path()),
                            std::filesystem::directory_iterator()),
              1);
    EXPECT_EQ(TableLines(*Table), before);
    EXPECT_TRUE(Table->FirstWrite);
}

TEST_F(OutputTable, AFailedAppendCutsTheFileBackAndKeepsTheTable) {
    Store(1);
    Table->WritePurgeOutputFromMem();
    const std::string written = test::ReadBytes(File);
    for (int k = 2; k <= 50; ++k) Store(k);
    const std::vector<std::string> before = TableLines(*Table);
    {
        // Leaves room for 3000 bytes of the 49 new rows, so some text can reach the file before
        // the failure and has to be cut off again.
        const TFileSizeLimit limit(written.size() + 3000);
        EXPECT_THROW(Table->WritePurgeOutputFromMem(), EInOutError);
        EXPECT_THROW(Table->WriteOutputFromMem(), EInOutError);
    }
    EXPECT_EQ(test::ReadBytes(File), written);
    EXPECT_EQ(TableLines(*Table), before);
    EXPECT_FALSE(Table->FirstWrite);

    // A file removed during the run is not created again without its header lines.
    std::filesystem::remove(File);
    // FirstWrite is already clear, so this is an append, and an append needs the file to exist.
    EXPECT_THROW(Table->WritePurgeOutputFromMem(), EInOutError);
    EXPECT_FALSE(std::filesystem::exists(File));
    EXPECT_EQ(TableLines(*Table), before);

    // Once the file can be written again the rows follow the earlier ones.
    test::WriteBytes(File, written);
    Table->WritePurgeOutputFromMem();
    // Two header lines, the row purged first and the 49 kept through the failures, none lost or
    // doubled.
    EXPECT_EQ(FileLines().size(), 2u + 50u);
    EXPECT_EQ(Table->DataRowCount(), 0);
}

TEST_F(OutputTable, WritingWithoutAnOutputFileFails) {
    Store(1);
    Table->OutFilename.clear();
    EXPECT_THROW(Table->WriteOutputFromMem(), EInOutError);
    Table->OutFilename = Dir.File("no/such/folder/run.out");
    EXPECT_THROW(Table->WritePurgeOutputFromMem(), EInOutError);
    // Neither failure, an empty name or a missing folder, may cost the stored row, even with the
    // purging write.
    EXPECT_EQ(Table->DataRowCount(), 1);
}

} // namespace
} // namespace orvane
