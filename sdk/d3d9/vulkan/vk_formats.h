#pragma once
// How the Vulkan back end holds each Direct3D 9 format: the Vulkan format,
// the component swizzle a sampler reads it through, and whether its bytes are
// converted on upload.
#include <cstdint>
#include <vulkan/vulkan.h>

#include "sdk/d3d9/d3d9.h"

namespace d3d9::vk
{

struct FormatInfo
{
    VkFormat format = VK_FORMAT_UNDEFINED;
    VkComponentMapping swizzle{VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY,
                               VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY};
    // Bytes per texel on the GPU (0 for an unknown format).
    uint32_t texelBytes = 0;
    // The bytes are expanded to B8G8R8A8 on upload (block formats and the
    // small packed formats); such a format is never a render target.
    bool expanded = false;
    bool depth = false;
    bool stencil = false;
};

// VK_FORMAT_UNDEFINED for a format the back end does not draw with.
// `depthStencilFormat` is the device's choice for the 24-bit depth formats.
FormatInfo Describe(D3DFORMAT format, VkFormat depthStencilFormat);

// Expands `width` x `height` texels of one slice to B8G8R8A8 rows of
// width * 4 bytes.  `pitch` is the source row pitch (of block rows for the
// block formats).
void Expand(D3DFORMAT format, const uint8_t* source, uint32_t pitch, uint32_t width,
            uint32_t height, uint8_t* out);

// Decodes one 4x4 block of DXT1, DXT3 or DXT5 (DXT2 and DXT4 as DXT3 and
// DXT5) into 16 B8G8R8A8 texels, row by row.
void DecodeBlock(D3DFORMAT format, const uint8_t* block, uint8_t out[64]);

} // namespace d3d9::vk
