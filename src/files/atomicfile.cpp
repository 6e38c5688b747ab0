/*
 * Writes a file by filling a temporary one in the same folder and renaming it over the target, so
 * a failure part-way leaves the old file as it was. FFile tells the state of a TAtomicFile: while
 * it is set, the temporary file is open and the destructor discards it; Commit and a failed write
 * clear it, after which Write and Commit raise. Symbolic links are resolved first, so the
 * temporary file lies beside the real target.
 */
#include "files/atomicfile.h"

#include "model/stypes.h"

#include <cerrno>
#include <fstream>
#include <random>
#include <sstream>
#include <system_error>

namespace orvane {

namespace fs = std::filesystem;

std::string FileErrorMessage(std::string_view action, const fs::path& file, int error) {
    std::string message(action);
    message += " \"" + file.string() + "\"";
    if (error != 0) message += ": " + std::generic_category().message(error);
    return message;
}

namespace {

// The file to replace: a symbolic link is followed, so that the link stays and its target
// gets the new text.
fs::path ResolveTarget(const fs::path& target) {
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(target, ec))) {
        const fs::path resolved = fs::weakly_canonical(target, ec);
        if (!ec) return resolved;
    }
    return target;
}

std::string RandomSuffix() {
    static constexpr char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::random_device device;
    std::uniform_int_distribution<int> pick(0, 35);
    std::string suffix;
    for (int i = 0; i < 10; ++i) suffix += digits[pick(device)];
    return suffix;
}

// Creates a new temporary file beside `target` (already resolved) into `file` and `temp`;
// returns 0, or the error number of the failure.
int CreateTemporary(const fs::path& target, std::FILE*& file, fs::path& temp) {
    if (target.filename().empty()) return EISDIR;
    const fs::path folder = target.parent_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name(1, '.');
        name += target.filename().string();
        name += '.';
        name += RandomSuffix();
        name += ".tmp";
        temp = folder / name;
        errno = 0;
        // The x mode fails if the name exists, so an existing file is never overwritten; only that
        // failure is worth another random name.
        file = std::fopen(temp.c_str(), "wbx");
        if (file != nullptr) return 0;
        if (errno != EEXIST) return errno != 0 ? errno : EIO;
    }
    return EEXIST;
}

} // namespace

int CanReplace(const fs::path& target) {
    std::FILE* file = nullptr;
    fs::path temp;
    const int error = CreateTemporary(ResolveTarget(target), file, temp);
    if (error != 0) return error;
    std::fclose(file);
    std::error_code ec;
    fs::remove(temp, ec);
    return 0;
}

TAtomicFile::TAtomicFile(const fs::path& target) : FTarget(ResolveTarget(target)) {
    const int error = CreateTemporary(FTarget, FFile, FTemp);
    if (error != 0) throw EInOutError(FileErrorMessage("Cannot create file", target, error));
    FBuffer = std::make_unique<char[]>(BufferSize);
    // The buffer must be set before the first write and outlive the stream; the destructor closes
    // the file before the member is freed.
    std::setvbuf(FFile, FBuffer.get(), _IOFBF, BufferSize);
}

TAtomicFile::~TAtomicFile() {
    if (FFile != nullptr) {
        std::fclose(FFile);
        std::error_code ec;
        fs::remove(FTemp, ec);
    }
}

void TAtomicFile::Fail(const std::string& what) {
    // Read errno first, since closing and removing may change it.
    const int error = errno;
    if (FFile != nullptr) std::fclose(FFile);
    FFile = nullptr;
    std::error_code ec;
    fs::remove(FTemp, ec);
    throw EInOutError(FileErrorMessage(what, FTarget, error));
}

void TAtomicFile::Write(std::string_view text) {
    if (FFile == nullptr) throw EInOutError(FileErrorMessage("Cannot write file", FTarget, EBADF));
    errno = 0;
    if (!text.empty() && std::fwrite(text.data(), 1, text.size(), FFile) != text.size())
        Fail("Cannot write file");
}

void TAtomicFile::Commit() {
    if (FFile == nullptr) throw EInOutError(FileErrorMessage("Cannot write file", FTarget, EBADF));
    errno = 0;
    if (std::fflush(FFile) != 0) Fail("Cannot write file");
    // FFile is cleared before closing, because a stream is gone after fclose even when that fails,
    // and the destructor must not close it again.
    std::FILE* file = FFile;
    FFile = nullptr;
    if (std::fclose(file) != 0) {
        FFile = nullptr;
        const int error = errno;
        std::error_code ec;
        fs::remove(FTemp, ec);
        throw EInOutError(FileErrorMessage("Cannot write file", FTarget, error));
    }
    std::error_code ec;
    const fs::file_status old = fs::status(FTarget, ec);
    // Copied before the rename, while the old target's permissions can still be read.
    if (!ec && fs::exists(old)) fs::permissions(FTemp, old.permissions(), ec);
    fs::rename(FTemp, FTarget, ec);
    if (ec) {
        // A separate code keeps the rename's error for the message.
        std::error_code ignored;
        fs::remove(FTemp, ignored);
        throw EInOutError(FileErrorMessage("Cannot replace file", FTarget, ec.value()));
    }
}

std::optional<std::string> ReadWholeFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    // An empty file sets the fail bit of `bytes`, not of `in`, so it gives an empty text rather
    // than nullopt.
    if (in.bad()) return std::nullopt;
    return std::move(bytes).str();
}

void WriteWholeFile(const fs::path& target, std::string_view text) {
    TAtomicFile file(target);
    file.Write(text);
    file.Commit();
}

} // namespace orvane
