// A fresh folder for one test, removed with everything in it afterwards.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace orvane::test {

class TTempDir {
public:
    TTempDir() {
        std::random_device device;
        // The random name alone keeps two tests apart, since create_directories also accepts a
        // folder that already exists.
        FPath = std::filesystem::temp_directory_path() /
                ("orvane-test-" + std::to_string(device()) + std::to_string(device()));
        std::filesystem::create_directories(FPath);
    }
    ~TTempDir() {
        // With an error code remove_all does not throw on failure; an exception leaving the
        // destructor would end the test program.
        std::error_code ec;
        std::filesystem::remove_all(FPath, ec);
    }
    // A copy would hold the same path, and whichever object died first would remove the folder
    // under the other.
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;

    const std::filesystem::path& Path() const { return FPath; }
    std::string File(const std::string& name) const { return (FPath / name).string(); }

private:
    std::filesystem::path FPath;
};

inline std::string ReadBytes(const std::string& fileName) {
    // Binary mode keeps CR LF unchanged on Windows. A file that cannot be opened reads as empty.
    std::ifstream in(fileName, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& fileName, const std::string& bytes) {
    std::ofstream out(fileName, std::ios::binary);
    out << bytes;
}

// The lines of a text whose lines end with CR LF (a last line without one included).
inline std::vector<std::string> SplitCrLf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // "a\r\nb" gives "a" and "b"; "a\r\n" gives only "a", because start reaches 3, the size. Empty
    // text gives no lines.
    while (start < text.size()) {
        const std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

} // namespace orvane::test
