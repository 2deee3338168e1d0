#pragma once
// The one rule for data names that come from files, scripts or settings: a
// name stays inside the folder or archive it is looked up in. Absolute names,
// names with a drive or stream part (':') and ".." components are refused.
#include <string_view>

namespace crt
{

bool IsSafeDataName(std::string_view name);

} // namespace crt
