#pragma once

// --board naming one attached board: the controller sees only the device the
// user named, by its node, by the kernel's name for its plug, or by the USB
// socket it is in, and so checks out nothing else.

#include <memory>
#include <string>
#include <vector>

#include "exchange/hid_backend.h"

namespace volmira {

class ChosenBoardBackend : public HidBackend {
 public:
  enum class By {
    kPathOrInstance,  // "/dev/hidraw3" or "0003:0925:1234.000B"
    // "1-1.4": whatever device is in that socket at each listing, so a board
    // plugged back in there is taken again under its new node.
    kUsbPort,
  };

  ChosenBoardBackend(std::unique_ptr<HidBackend> backend, std::string id,
                     By by = By::kPathOrInstance)
      : backend_(std::move(backend)), id_(std::move(id)), by_(by) {}

  std::vector<HidDeviceInfo> Enumerate() override;
  std::unique_ptr<HidConnection> Open(const std::string& path) override;
  std::string InstanceAt(const std::string& path) override { return backend_->InstanceAt(path); }
  std::string UsbPortAt(const std::string& path) override { return backend_->UsbPortAt(path); }
  bool IsSimulated() const override { return backend_->IsSimulated(); }

 private:
  bool IsChosen(const HidDeviceInfo& device);

  std::unique_ptr<HidBackend> backend_;
  std::string id_;
  By by_;
};

}  // namespace volmira
