#pragma once

// Reading back what the recorder wrote, field by field as any CSV reader
// would (RFC 4180 quoting), so that tests see the file as its users do.

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace volmira::cli {

inline std::string ReadText(const std::string& path) {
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
  std::vector<std::vector<std::string>> rows;
};

// Notes never hold line breaks, so each row is one line.
inline CsvFile ReadCsv(const std::string& path) {
  std::istringstream text(ReadText(path));
  CsvFile file;
  std::string line;
  while (std::getline(text, line)) {
    if (file.header.empty() && line.starts_with('#')) {
      file.head.push_back(line);
    } else if (file.header.empty()) {
      file.header = line;
    } else {
      file.rows.push_back(SplitCsvLine(line));
    }
  }
  return file;
}

}  // namespace volmira::cli
