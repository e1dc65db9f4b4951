#pragma once

// --board naming one attached board: the controller sees only the device the
// user named, by its node or by the kernel's name for its plug, and so checks
// out nothing else.

#include <memory>
#include <string>
#include <vector>

#include "exchange/hid_backend.h"

namespace volmira {

class ChosenBoardBackend : public HidBackend {
 public:
  // `id` is a path ("/dev/hidraw3") or an instance ("0003:0925:1234.000B").
  ChosenBoardBackend(std::unique_ptr<HidBackend> backend, std::string id)
      : backend_(std::move(backend)), id_(std::move(id)) {}

  std::vector<HidDeviceInfo> Enumerate() override;
  std::unique_ptr<HidConnection> Open(const std::string& path) override;
  std::string InstanceAt(const std::string& path) override { return backend_->InstanceAt(path); }
  bool IsSimulated() const override { return backend_->IsSimulated(); }

 private:
  std::unique_ptr<HidBackend> backend_;
  std::string id_;
};

}  // namespace volmira
