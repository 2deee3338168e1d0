#pragma once
// The file versions at which the bridge classes' stored forms changed, in one
// place so that every class names a version the same way.
#include "engine/core/object/NiStream.h"

#include <cstdint>

namespace NiPhysXVersions
{
inline constexpr uint32_t V20208 = NiStream::GetVersion(20, 2, 0, 8);
inline constexpr uint32_t V20231 = NiStream::GetVersion(20, 2, 3, 1);
inline constexpr uint32_t V20300 = NiStream::GetVersion(20, 3, 0, 0);
inline constexpr uint32_t V20301 = NiStream::GetVersion(20, 3, 0, 1);
inline constexpr uint32_t V20302 = NiStream::GetVersion(20, 3, 0, 2);
inline constexpr uint32_t V20305 = NiStream::GetVersion(20, 3, 0, 5);
inline constexpr uint32_t V20306 = NiStream::GetVersion(20, 3, 0, 6);
inline constexpr uint32_t V20309 = NiStream::GetVersion(20, 3, 0, 9);
} // namespace NiPhysXVersions
