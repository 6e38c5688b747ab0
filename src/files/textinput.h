// Buffered reading of text files a line or a character at a time. A line ends at a line
// feed, a carriage return, or a carriage return followed by a line feed. Lines of any
// length can be read; only their first characters are kept, so no input can make a reader
// hold more than it needs.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace orvane {

// The UTF-8 byte-order mark that some editors put at the start of a text file; the readers
// drop it there.
inline constexpr std::string_view Utf8Bom = "\xEF\xBB\xBF";

class TTextInput {
public:
    // Opens the file; raises EInOutError when it cannot be opened.
    explicit TTextInput(const std::filesystem::path& fileName);
    ~TTextInput();

    TTextInput(const TTextInput&) = delete;
    TTextInput& operator=(const TTextInput&) = delete;

    bool AtEof();
    // The next character without consuming it; -1 at the end of the file.
    int Peek();
    int Get();

    // Reads the rest of the current line and its line break into `line`, keeping at most
    // `keep` characters of it. At the end of the file the line is empty.
    void ReadLine(std::string& line, std::size_t keep = DefaultKeep);
    // Skips the rest of the current line and its line break.
    void SkipLine();

    const std::filesystem::path& FileName() const { return FFileName; }

    static constexpr std::size_t DefaultKeep = 1 << 16;

private:
    bool Fill();

    std::filesystem::path FFileName;
    std::FILE* FFile = nullptr;
    std::unique_ptr<char[]> FBuffer;
    std::size_t FPos = 0;
    std::size_t FLen = 0;
    static constexpr std::size_t BufferSize = 1 << 16;
};

} // namespace orvane
