#pragma once
// What both flows do once the download SDK reports an image complete: forget
// the SDK's stored task and leave exactly one file of the image's name in its
// folder, the one of the expected size, under the target path.
#include <cstdint>
#include <string>

namespace sdk_delivery {

void KeepDeliveredImage(uint64_t taskId, const std::wstring& folder, const std::wstring& name,
                        const std::wstring& target, uint64_t size);

}  // namespace sdk_delivery
