#pragma once

// Our fixed texts are UTF-8 string views; Qt wants QString.

#include <QString>
#include <string_view>

namespace volmira {

inline QString ToQString(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace volmira
