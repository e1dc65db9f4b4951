#include "exchange/chosen_board_backend.h"

#include <algorithm>

namespace volmira {

std::vector<HidDeviceInfo> ChosenBoardBackend::Enumerate() {
  std::vector<HidDeviceInfo> devices = backend_->Enumerate();
  std::erase_if(devices, [this](const HidDeviceInfo& device) {
    return device.path != id_ && (device.instance.empty() || device.instance != id_);
  });
  return devices;
}

std::unique_ptr<HidConnection> ChosenBoardBackend::Open(const std::string& path) {
  return backend_->Open(path);
}

}  // namespace volmira
