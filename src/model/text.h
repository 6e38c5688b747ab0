// Small text helpers that the readers and the option parsers share: blanks trimmed, letters
// compared without regard to case (ASCII only, whatever the process locale), and the edit
// distance behind the "nearest" suggestions of an unknown name.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvane {

// A blank or a control character (every byte up to the space).
constexpr bool IsBlank(char c) {
    return static_cast<unsigned char>(c) <= ' ';
}

// The text without the blanks and control characters around it.
std::string_view TrimBlanks(std::string_view text);

constexpr char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
std::string LowerAscii(std::string_view text);
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

// A CSV field: the text as it stands, or in double quotes (quotes doubled) when it holds a
// comma, a quote or a line break.
std::string CsvField(const std::string& text);

// The edit distance (insertions, deletions, substitutions) between two short texts.
std::size_t EditDistance(std::string_view a, std::string_view b);

} // namespace orvane
