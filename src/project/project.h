// Projects (.orvane): the whole working state in one file that outlives the program: the three
// files (relative to the project where they can be), the times, run options, values and marks,
// the kept runs with their rows to the bit, the observation files with a copy of their content,
// the windows' settings and the analyses' last results. The file is an SQLite database
// (docs/file-formats.md lists its tables), so R, Python and the sqlite3 shell read it; a save
// is one transaction into a new file that then replaces the old one, all or nothing.
#pragma once

#include "session/session.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace orvane {

// The layout this program writes and reads; a newer program upgrades older layouts, and a file
// of a newer layout is refused.
inline constexpr int ProjectSchemaVersion = 1;
// The mark of an Orvane project in the SQLite header ("ORVN").
inline constexpr std::int32_t ProjectApplicationId = 0x4F52564E;
inline constexpr const char* ProjectExtension = ".orvane";

// A project that cannot be saved or opened: the message names the file and the reason.
class EProjectError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TProject {
    TSessionSetup Setup; // file names as found on opening (see ReadProject)
    // The windows' own choices ("display/series" → "MC;DOC") and the analyses' last results
    // ("calibration" → its JSON record), in their order.
    std::vector<std::pair<std::string, std::string>> Settings;
    std::vector<std::pair<std::string, std::string>> Results;
    // The checksums of the parameter and driver files when the project was saved.
    std::string ParamFileSha256;
    std::string DriverFileSha256;
    // Read from a file: which program saved it, when, and with which layout.
    std::string Program;
    std::string SavedAt;
    int SchemaVersion = ProjectSchemaVersion;
};

// The project of a session now, with the windows' settings and results.
TProject ProjectOf(const TSession& session,
                   std::vector<std::pair<std::string, std::string>> settings = {},
                   std::vector<std::pair<std::string, std::string>> results = {});

// Writes the project whole or not at all (a new file beside the target, renamed over it once
// complete). Raises EProjectError.
void SaveProject(const std::string& fileName, const TProject& project);

// Reads a project. A file name stored relative to the project is found from the project's
// folder, else where it was when saved (the absolute name kept too). Raises EProjectError for
// a file that is not a project, is damaged or cut short, or comes from a newer program; nothing
// is changed then.
TProject ReadProject(const std::string& fileName);

// Puts a project into the session and returns what the user should be told: input files
// missing or changed since the save (their checksums differ), and the kept runs that came from
// them (whose Note says so too), observations read from the project's copy.
std::vector<std::string> OpenProject(TSession& session, const TProject& project);

// A value of the settings, or `otherwise`.
std::string SettingOf(const TProject& project, const std::string& key,
                      const std::string& otherwise = {});

} // namespace orvane
