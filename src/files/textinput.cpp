/*
 * Serves a file's bytes out of one buffer, which Fill reloads once FPos has reached FLen. AtEof,
 * Peek, Get and ReadLine go through Fill before they touch the buffer, and SkipLine is a ReadLine
 * that keeps nothing. A failed open or read raises EInOutError, so a false from Fill means the end
 * of the file.
 */
#include "files/textinput.h"

#include "files/atomicfile.h"
#include "model/stypes.h"

#include <cerrno>
#include <cstring>

namespace orvane {

TTextInput::TTextInput(const std::filesystem::path& fileName) : FFileName(fileName) {
    errno = 0;
    std::error_code ec;
    // On POSIX systems fopen can open a directory for reading and only the later read fails, so a
    // directory is refused here.
    if (std::filesystem::is_directory(fileName, ec))
        throw EInOutError(FileErrorMessage("Cannot open file", fileName, EISDIR));
    FFile = std::fopen(fileName.c_str(), "rb");
    if (FFile == nullptr) throw EInOutError(FileErrorMessage("Cannot open file", fileName, errno));
    FBuffer = std::make_unique<char[]>(BufferSize);
}

TTextInput::~TTextInput() {
    if (FFile != nullptr) std::fclose(FFile);
}

bool TTextInput::Fill() {
    if (FPos < FLen) return true;
    errno = 0;
    FLen = std::fread(FBuffer.get(), 1, BufferSize, FFile);
    FPos = 0;
    if (FLen == 0 && std::ferror(FFile))
        throw EInOutError(FileErrorMessage("Cannot read file", FFileName, errno));
    return FLen > 0;
}

bool TTextInput::AtEof() {
    return !Fill();
}

int TTextInput::Peek() {
    // The cast keeps byte 0xFF at 255, apart from the -1 that marks the end.
    return Fill() ? static_cast<unsigned char>(FBuffer[FPos]) : -1;
}

int TTextInput::Get() {
    return Fill() ? static_cast<unsigned char>(FBuffer[FPos++]) : -1;
}

void TTextInput::ReadLine(std::string& line, std::size_t keep) {
    line.clear();
    while (Fill()) {
        const char* start = FBuffer.get() + FPos;
        const std::size_t available = FLen - FPos;
        // The line ends at the first line feed or carriage return.
        const void* lf = std::memchr(start, '\n', available);
        const std::size_t upTo =
            lf == nullptr ? available
                          : static_cast<std::size_t>(static_cast<const char*>(lf) - start);
        const void* cr = std::memchr(start, '\r', upTo);
        const std::size_t n =
            cr == nullptr ? upTo : static_cast<std::size_t>(static_cast<const char*>(cr) - start);
        if (line.size() < keep) line.append(start, std::min(n, keep - line.size()));
        FPos += n;
        if (n < available) {
            const char end = FBuffer[FPos++];
            // Peek may reload the buffer when the pair is split across two blocks; FPos is then 0
            // and still points at the line feed.
            if (end == '\r' && Peek() == '\n') ++FPos;
            return;
        }
    }
}

void TTextInput::SkipLine() {
    std::string ignored;
    ReadLine(ignored, 0);
}

} // namespace orvane
