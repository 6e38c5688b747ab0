// SHA-256 checksums of files, to tell whether an input file changed since a run or a project
// used it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvane {

class TSha256 {
public:
    TSha256();
    void Add(std::string_view bytes);
    // The checksum as 64 lower-case hexadecimal digits; the object is spent afterwards.
    std::string HexDigest();

private:
    void Block(const unsigned char* block);

    std::uint32_t FState[8];
    unsigned char FBuffer[64];
    std::size_t FBuffered = 0;
    std::uint64_t FLength = 0; // bytes added
};

std::string Sha256(std::string_view bytes);
// The checksum of a file's bytes; empty when it cannot be read.
std::string FileSha256(const std::string& fileName);

} // namespace orvane
