/*
 * Refreshes "ext_data" at each write, so later extra fields are included.
 */
#include "Share/CCodeData.h"

std::string CCodeData::ToJsonString() {
    objects_[L"ext_data"] = extData_;
    return CqJsonCpp::ToJsonString();
}
