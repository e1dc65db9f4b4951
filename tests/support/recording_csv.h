#pragma once

// Reading back what a recorder wrote, field by field as any CSV reader would
// (RFC 4180 quoting), so that tests see the file as its users do.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace volmira::test {

// The whole file, byte for byte; empty when it cannot be read.
inline std::string ReadText(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The fields of one line; a quoted field may hold commas and doubled quotes.
inline std::vector<std::string> SplitCsvLine(const std::string& line) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        fields.back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        fields.back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

struct CsvFile {
  std::vector<std::string> head;  // the comment lines, "# " included
  std::string header;
  std::vector<std::string> lines;  // the rows as written, without their line ends
  std::vector<std::vector<std::string>> rows;
};

// Notes never hold line breaks, so each row is one line.
inline CsvFile ReadCsv(const std::filesystem::path& path) {
  std::istringstream text(ReadText(path));
  CsvFile file;
  std::string line;
  while (std::getline(text, line)) {
    if (file.header.empty() && line.starts_with('#')) {
      file.head.push_back(line);
    } else if (file.header.empty()) {
      file.header = line;
    } else {
      file.lines.push_back(line);
      file.rows.push_back(SplitCsvLine(line));
    }
  }
  return file;
}

// Empty when the file ends with a line end and every row has all its 9
// fields; otherwise what is wrong, for the failure message.
inline std::string BrokenRows(const std::filesystem::path& path) {
  if (!ReadText(path).ends_with('\n')) return "no line end at the end";
  const CsvFile file = ReadCsv(path);
  for (std::size_t i = 0; i < file.rows.size(); ++i) {
    if (file.rows[i].size() != 9) return "row without 9 fields: " + file.lines[i];
  }
  return {};
}

}  // namespace volmira::test
