// Files written whole or not at all: the text goes to a temporary file in the target's
// folder, which replaces the target only when everything was written.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

class TAtomicFile {
public:
    // Creates the temporary file beside `target`; raises EInOutError when it cannot.
    explicit TAtomicFile(const std::filesystem::path& target);
    ~TAtomicFile();

    TAtomicFile(const TAtomicFile&) = delete;
    TAtomicFile& operator=(const TAtomicFile&) = delete;

    void Write(std::string_view text);
    // Closes the temporary file and renames it over the target (keeping the target's
    // permissions). Until then the target is untouched; raises EInOutError on failure,
    // and the temporary file is removed.
    void Commit();

private:
    void Fail(const std::string& what);

    std::filesystem::path FTarget;
    std::filesystem::path FTemp;
    std::FILE* FFile = nullptr;
    static constexpr std::size_t BufferSize = 1 << 16;
    std::unique_ptr<char[]> FBuffer;
};

// Whether TAtomicFile could replace `target`: creates the temporary file it would create and
// removes it again. Returns 0, or the error number (errno) of the failure.
int CanReplace(const std::filesystem::path& target);

// A file's bytes; nullopt when it cannot be opened or read.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& file);
// Writes `text` to `target` whole or not at all.
void WriteWholeFile(const std::filesystem::path& target, std::string_view text);

// The message of a failed file operation: what was tried, the file and the reason.
std::string FileErrorMessage(std::string_view action, const std::filesystem::path& file, int error);

} // namespace orvane
