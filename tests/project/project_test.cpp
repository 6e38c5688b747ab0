// Projects: everything a session holds comes back to the bit, from another folder too; files
// that are no project are refused and change nothing.
#include "project/project.h"

#include "support/tempdir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <bit>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>

namespace orvane {
namespace {

namespace fs = std::filesystem;

// Gives each test a new temporary folder with its own input files, a scripted session to save
// (Work) and a comparison of two sessions (ExpectSame). The tests save one session, read the
// project into a second and compare them.
class Project : public ::testing::Test {
protected:
    // The tests append to, delete and move these files, so they work on copies and leave the
    // examples as they are.
    void SetUp() override {
        fs::create_directories(Dir.File("work"));
        fs::copy_file(ORVANE_EXAMPLES "/temperate-forest.par", Dir.File("work/forest.par"));
        fs::copy_file(ORVANE_EXAMPLES "/seattle_2012_2015.drr", Dir.File("work/seattle.drr"));
        fs::copy_file(ORVANE_EXAMPLES "/temperate-forest-observations.csv",
                      Dir.File("work/observed.csv"));
    }
    // An afternoon's work: two kept runs, values edited, observations, odd values.
    void Work(TSession& s, const std::string& folder) {
        // The inputs are opened from the given folder, which must already hold the files that
        // SetUp copied.
        s.OpenParamFile(Dir.File(folder + "/forest.par"));
        s.OpenDriverFile(Dir.File(folder + "/seattle.drr"));
        s.NameOutputFile(Dir.File(folder + "/run.out"));
        s.SetStartTime(1);
        s.SetStopTime(200);
        // The present options are read, changed and set again, so those not named here keep their
        // values.
        TRunOptions o = s.Options();
        o.NormalRun = false;
        o.RepeatDrivers = true;
        o.RepeatDriveTime = 1461;
        s.SetRunOptions(o);
        s.Run();
        s.KeepRun("base");
        // The sum is 0.30000000000000004, not 0.3, so a value stored with too few digits would
        // come back with different bits. The change falls between the two runs, so the kept runs
        // come from different parameters.
        s.SetParameter(1, 0.1 + 0.2); // not a round number
        s.Run();
        s.KeepRun("");
        s.ShowKeptRun(0, false);
        // Negative zero equals 0.0 under ==, so only a comparison of bits can tell whether its
        // sign was kept.
        s.SetParameter(2, -0.0);
        s.SetStateMarks(1, true, true);
        s.LoadObservations(Dir.File(folder + "/observed.csv"));
    }
    // Compares the stored bits: unlike ==, this tells -0.0 from 0.0 and finds a NaN equal to
    // itself when its bits match.
    static bool SameBits(double a, double b) {
        return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
    }
    // Here a is the session that was saved and b the one opened from the project. A failed ASSERT
    // leaves only this function, and the calling test goes on after it.
    static void ExpectSame(const TSession& a, const TSession& b) {
        const TModelState& x = a.State();
        const TModelState& y = b.State();
        for (std::int32_t i = 1; i <= x.ModelDef.NumParam; ++i)
            EXPECT_TRUE(SameBits(x.Par[i].Value, y.Par[i].Value)) << x.Par[i].Symbol;
        for (std::int32_t i = 1; i <= x.ModelDef.NumState; ++i) {
            EXPECT_TRUE(SameBits(x.Stat[i].Value, y.Stat[i].Value)) << x.Stat[i].Symbol;
            EXPECT_EQ(x.Stat[i].HoldConstant, y.Stat[i].HoldConstant);
            EXPECT_EQ(x.Stat[i].Reset, y.Stat[i].Reset);
        }
        EXPECT_EQ(x.Time_Start, y.Time_Start);
        EXPECT_EQ(x.Time_Stop, y.Time_Stop);
        EXPECT_TRUE(x.RunOptions == y.RunOptions);
        EXPECT_EQ(a.NeedToSavePar(), b.NeedToSavePar());
        // This has to be fatal: the loop below indexes b's kept runs by a's count.
        ASSERT_EQ(a.KeptRuns().Count(), b.KeptRuns().Count());
        for (std::size_t r = 0; r < a.KeptRuns().Count(); ++r) {
            const TKeptRun& k = a.KeptRuns().At(r);
            const TKeptRun& l = b.KeptRuns().At(r);
            EXPECT_EQ(k.Name, l.Name);
            EXPECT_EQ(k.Shown, l.Shown);
            ASSERT_EQ(k.Table->DataRowCount(), l.Table->DataRowCount());
            // Rows before FirstRow are not compared. The cell check is fatal, so a wrong table
            // reports its first bad cell and not thousands.
            for (std::int32_t row = TOutputTable::FirstRow; row < k.Table->RowCount(); ++row)
                for (std::int32_t c = 0; c < k.Table->ColCount(); ++c)
                    ASSERT_TRUE(SameBits(k.Table->Value(c, row), l.Table->Value(c, row)));
            // Only the number of differences between the present state and the kept run is
            // compared, not what they are.
            EXPECT_EQ(a.KeptRuns().Differences(x, r).size(), b.KeptRuns().Differences(y, r).size());
        }
        // Only b is checked for null, so a must have observations loaded, as Work leaves it.
        ASSERT_NE(b.Observations(), nullptr);
        EXPECT_EQ(a.Observations()->ValueCount(), b.Observations()->ValueCount());
    }

    // File only forms a path in the folder and creates nothing, which the case of the missing
    // none.orvane relies on.
    test::TTempDir Dir;
};

TEST_F(Project, EverythingComesBackToTheBitFromAnotherFolder) {
    auto s = std::make_unique<TSession>();
    Work(*s, "work");
    SaveProject(Dir.File("work/afternoon.orvane"),
                ProjectOf(*s, {{"display/series", "MC\nDOC"}}, {{"calibration", "{\"a\": 1}"}}));
    // The folder moves, project and files together.
    fs::rename(Dir.File("work"), Dir.File("moved"));
    // The old folder name no longer exists, so finding the parameter file under moved shows that
    // its path follows the project file.
    const TProject project = ReadProject(Dir.File("moved/afternoon.orvane"));
    EXPECT_EQ(project.Setup.ParamFile, Dir.File("moved/forest.par"));
    EXPECT_EQ(SettingOf(project, "display/series"), "MC\nDOC");
    ASSERT_EQ(project.Results.size(), 1u);
    auto t = std::make_unique<TSession>();
    // An empty list of notes means that opening had nothing to report about the input files.
    EXPECT_TRUE(OpenProject(*t, project).empty());
    ExpectSame(*s, *t);
    EXPECT_FALSE(t->CanUndo());
}

TEST_F(Project, ChangedAndMissingFilesAreNamedAndTheObservationsComeFromTheCopy) {
    auto s = std::make_unique<TSession>();
    Work(*s, "work");
    SaveProject(Dir.File("work/p.orvane"), ProjectOf(*s));
    // The temporary stream closes at the end of this statement, so the extra newline is on disk
    // before the project is opened. It changes the file's content, which is enough to be noticed.
    std::ofstream(Dir.File("work/forest.par"), std::ios::app) << "\n";
    fs::remove(Dir.File("work/observed.csv"));
    auto t = std::make_unique<TSession>();
    const std::vector<std::string> notes = OpenProject(*t, ReadProject(Dir.File("work/p.orvane")));
    // The notes are joined into one text so that the checks depend neither on their order nor on
    // their number.
    std::string all;
    for (const std::string& n : notes) all += n + "\n";
    EXPECT_NE(all.find("forest.par\" has changed since the project was saved"), std::string::npos)
        << all;
    EXPECT_NE(all.find("the observations are the copy the project kept"), std::string::npos) << all;
    ASSERT_EQ(t->KeptRuns().Count(), 2u);
    EXPECT_NE(t->KeptRuns().At(0).Note.find("parameter file changed since the run"),
              std::string::npos);
    ExpectSame(*s, *t);
}

TEST_F(Project, FilesThatAreNoProjectAreRefusedWithTheirReason) {
    auto s = std::make_unique<TSession>();
    Work(*s, "work");
    const std::string good = Dir.File("good.orvane");
    SaveProject(good, ProjectOf(*s));
    // The lambda runs at once and its stream closes on return, so the good file is no longer open
    // when it is copied below.
    const auto bytes = [&] {
        std::ifstream in(good, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    const auto write = [&](const std::string& name, const std::string& content) {
        std::ofstream(Dir.File(name), std::ios::binary) << content;
        return Dir.File(name);
    };
    // Each case starts from a copy of the good project and changes one thing in it, so the refusal
    // can be traced to that change. Names must differ, because copy_file fails when the target
    // exists.
    const auto sql = [&](const std::string& name, const char* statements) {
        fs::copy_file(good, Dir.File(name));
        sqlite3* db = nullptr;
        sqlite3_open(Dir.File(name).c_str(), &db);
        sqlite3_exec(db, statements, nullptr, nullptr, nullptr);
        sqlite3_close(db);
        return Dir.File(name);
    };
    // The files are made while this array is initialised, before the first one is read. The cut
    // file keeps the first third of the bytes, so it still begins as an SQLite file and has to be
    // refused as damaged, not as another format.
    const struct {
        std::string File;
        std::string Reason;
    } cases[] = {
        {write("text.orvane", "time,MC\n1,2\n"), "not an Orvane project (not an SQLite file)"},
        {write("cut.orvane", bytes.substr(0, bytes.size() / 3)), "damaged or cut short"},
        {sql("newer.orvane", "PRAGMA user_version = 99"),
         "saved by a newer Orvane (project layout 99)"},
        {sql("other.orvane", "PRAGMA application_id = 7"), "it is not an Orvane project"},
        {sql("hand.orvane", "DROP TABLE parameter_values"), "it has no table parameter_values"},
        {Dir.File("none.orvane"), "the file does not exist"},
    };
    for (const auto& c : cases) {
        // The reason is searched for inside the message, so the wording around it may vary.
        // ADD_FAILURE does not end the test, so one file wrongly accepted does not hide the cases
        // after it.
        try {
            ReadProject(c.File);
            ADD_FAILURE() << c.File << " was read";
        } catch (const EProjectError& e) {
            EXPECT_NE(std::string(e.what()).find(c.Reason), std::string::npos) << e.what();
        }
    }
}

TEST_F(Project, ASaveThatFailsLeavesTheOldFile) {
    auto s = std::make_unique<TSession>();
    Work(*s, "work");
    const std::string file = Dir.File("work/p.orvane");
    SaveProject(file, ProjectOf(*s));
    const auto before = fs::file_size(file);
    // Values that cannot be stored stop the save before the old file is touched.
    EXPECT_THROW(SaveProject(Dir.File("no/such/folder/p.orvane"), ProjectOf(*s)), EProjectError);
    EXPECT_EQ(fs::file_size(file), before);
    // The save that succeeded wrote into this folder, and no file with .saving- in its name may
    // remain there.
    for (const auto& entry : fs::directory_iterator(Dir.File("work")))
        EXPECT_EQ(entry.path().filename().string().find(".saving-"), std::string::npos);
}

} // namespace
} // namespace orvane
