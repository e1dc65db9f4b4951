#include "setup/setup_reading.h"

#include <openssl/evp.h>

#include <array>
#include <fstream>
#include <stdexcept>
#include <string_view>
#include <system_error>

namespace volmira::setup {

namespace {

std::optional<std::filesystem::path> UsersOwn(const EnvironmentLookup& variable) {
  const auto lookup = [&variable](const char* name) {
    return variable ? variable(name) : std::nullopt;
  };
  std::filesystem::path config;
  // A relative $XDG_CONFIG_HOME is to be ignored: it would depend on where
  // the program was started.
  if (const auto xdg = lookup("XDG_CONFIG_HOME"); xdg && !xdg->empty() && xdg->front() == '/') {
    config = *xdg;
  } else if (const auto home = lookup("HOME"); home && !home->empty()) {
    config = std::filesystem::path(*home) / ".config";
  } else {
    return std::nullopt;
  }
  return config / "volmira" / "setup.toml";
}

bool Exists(const std::filesystem::path& path) {
  std::error_code error;
  // A file that cannot even be looked at is there for all we know: reading
  // it says why it cannot be used.
  const bool exists = std::filesystem::exists(path, error);
  return exists || error;
}

}  // namespace

std::optional<std::filesystem::path> SetupPath(const SetupFiles& files,
                                               const EnvironmentLookup& variable) {
  if (files.given) return std::filesystem::path(*files.given);
  std::optional<std::filesystem::path> fallback =
      files.fallback ? std::optional(std::filesystem::path(*files.fallback)) : UsersOwn(variable);
  if (fallback && Exists(*fallback)) return fallback;
  return std::nullopt;
}

ReadSetup ReadSetupFile(const std::filesystem::path& path) {
  ReadSetup read;
  std::ifstream file(path, std::ios::binary);
  std::string bytes;
  if (file) {
    // One byte past the bound tells a file that is too large.
    bytes.resize(kMaxSetupBytes + 1);
    file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(file.gcount()));
  }
  // The loader says why a file cannot be read or is too large, in its words.
  LoadResult loaded = file.bad() || !file.is_open() || bytes.size() > kMaxSetupBytes
                          ? LoadSetup(path)
                          : ParseSetup(bytes, path.string());
  read.errors = std::move(loaded.errors);
  read.warnings = std::move(loaded.warnings);
  if (loaded.setup && read.errors.empty()) {
    read.setup = std::make_shared<const Setup>(*std::move(loaded.setup));
    read.sha256 = Sha256Hex(bytes);
  }
  return read;
}

std::string Sha256Hex(const std::string& bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 is not available from libcrypto");
  }
  static constexpr std::string_view kHex = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4U];
    hex += kHex[digest[i] & 0xFU];
  }
  return hex;
}

}  // namespace volmira::setup
