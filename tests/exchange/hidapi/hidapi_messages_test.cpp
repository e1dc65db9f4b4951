#include "exchange/hidapi/hidapi_messages.h"

#include <gtest/gtest.h>

#include <string>

namespace volmira {
namespace {

// An unplug is told by the failing call's own words, as the system and hidapi
// 0.13 put them; other failures leave the board where it was.
TEST(HidapiMessagesTest, TellsAnUnplugFromOtherFailures) {
  struct TextCase {
    std::string text;
    bool unplugged;
  };
  for (const auto& [text, unplugged] : {
           // hidapi's read after a hang-up on the node, with no error number.
           TextCase{"hid_read_timeout: unexpected poll error (device disconnected)", true},
           TextCase{"No such device", true},
           TextCase{"No such file or directory", true},
           TextCase{"No such device or address", true},
           TextCase{"Input/output error", false},
           TextCase{"Broken pipe", false},
           TextCase{"Connection timed out", false},
           TextCase{"", false},
           TextCase{"No such device, or so it seems", false},
       }) {
    EXPECT_EQ(HidapiTextSaysUnplugged(text), unplugged) << text;
  }
}

// What reaches a line of text: ASCII as it is, anything else as '?', so that
// no control character or stray wide character reaches a terminal.
TEST(HidapiMessagesTest, ShowsOnlyPrintableAscii) {
  struct MessageCase {
    const wchar_t* message;
    std::string text;
  };
  for (const auto& [message, text] : {
           MessageCase{nullptr, ""},
           MessageCase{L"", ""},
           MessageCase{L"No such device", "No such device"},
           MessageCase{L"tab\there", "tab?here"},
           MessageCase{L"line\n", "line?"},
           MessageCase{L"\x7F del", "? del"},
           MessageCase{L"caf\u00E9", "caf?"},
           MessageCase{L"~ ends", "~ ends"},
       }) {
    EXPECT_EQ(HidapiMessageText(message), text) << text;
  }
}

}  // namespace
}  // namespace volmira
