#pragma once

// What is wrong with a setup file, gathered as the file is read, then put in
// the order of its lines.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace volmira::setup {

class SetupProblems {
 public:
  explicit SetupProblems(std::string_view displayName) : displayName_(displayName) {}

  void Add(std::uint32_t line, std::string text);
  bool Empty() const { return problems_.empty(); }
  std::size_t Count() const { return problems_.size(); }

  // "file:line: text", by line, the first `kMaxErrors`.
  std::vector<std::string> Messages() const;

  static constexpr std::size_t kMaxErrors = 10;

 private:
  struct Problem {
    std::uint32_t line = 0;
    std::string text;
  };
  std::string displayName_;
  std::vector<Problem> problems_;
};

}  // namespace volmira::setup
