/*
 * Narrows the wrapped backend's listing to the devices that match id_, judged afresh at every
 * listing, while opens pass straight through.
 */
#include "exchange/chosen_board_backend.h"

#include <algorithm>

namespace volmira {

bool ChosenBoardBackend::IsChosen(const HidDeviceInfo& device) {
  switch (by_) {
    case By::kUsbPort:
      return backend_->UsbPortAt(device.path) == id_;
    case By::kPathOrInstance:
      break;
  }
  // An empty instance means unknown, so it is never compared: two empty strings would count as a
  // match.
  return device.path == id_ || (!device.instance.empty() && device.instance == id_);
}

std::vector<HidDeviceInfo> ChosenBoardBackend::Enumerate() {
  std::vector<HidDeviceInfo> devices = backend_->Enumerate();
  std::erase_if(devices, [this](const HidDeviceInfo& device) { return !IsChosen(device); });
  return devices;
}

std::unique_ptr<HidConnection> ChosenBoardBackend::Open(const std::string& path) {
  return backend_->Open(path);
}

}  // namespace volmira
