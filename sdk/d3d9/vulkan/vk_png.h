#pragma once
#include <cstdint>
#include <string>

namespace d3d9::vk
{
// Writes 8-bit RGB rows (width * 3 bytes each) as a PNG file; false when the
// file cannot be written.
bool WritePng(const std::string& path, uint32_t width, uint32_t height, const uint8_t* rgb);
} // namespace d3d9::vk
