#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "setup/setup.h"

namespace volmira::setup {
namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

LoadResult LoadSetup(const std::filesystem::path& path) {
  const std::string name = path.string();
  const auto cannotRead = [&name](int error) {
    LoadResult result;
    result.errors.push_back(name + ": cannot be read: " + std::strerror(error));
    return result;
  };
  const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return cannotRead(errno);
  // One byte past the bound is enough to know the file is too large: the
  // parser refuses it with its size, as at most that many bytes.
  std::string text(kMaxSetupBytes + 1, '\0');
  const std::size_t read = std::fread(text.data(), 1, text.size(), file.get());
  if (std::ferror(file.get()) != 0) return cannotRead(errno);
  text.resize(read);
  if (read > kMaxSetupBytes) {
    LoadResult result;
    result.errors.push_back(name + ": the file is larger than " + std::to_string(kMaxSetupBytes) +
                            " bytes, the most a setup has");
    return result;
  }
  return ParseSetup(text, name);
}

}  // namespace volmira::setup
