#pragma once

// The backend the application runs on: hidapi over the kernel's hidraw nodes.

#include <memory>
#include <string>
#include <vector>

#include "exchange/hid_backend.h"

namespace volmira {

// hidapi keeps process-wide state between hid_init and hid_exit, so keep one
// backend alive at a time.
class HidapiBackend : public HidBackend {
 public:
  // Throws std::runtime_error when hidapi cannot start.
  HidapiBackend();
  HidapiBackend(const HidapiBackend&) = delete;
  HidapiBackend& operator=(const HidapiBackend&) = delete;
  ~HidapiBackend() override;

  // A device whose report descriptor cannot be read or parsed is listed with
  // vendor and product ID 0, so that it never passes for a board.
  std::vector<HidDeviceInfo> Enumerate() override;
  std::unique_ptr<HidConnection> Open(const std::string& path) override;
};

}  // namespace volmira
