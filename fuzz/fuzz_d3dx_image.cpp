// The D3DX image-file decoder (bitmaps, Targa images, DDS files) on
// arbitrary bytes: the description alone, then the whole image.
#include <cstddef>
#include <cstdint>

#include "sdk/d3d9/d3dx/d3dx9tex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    d3d9::d3dx::DecodedImage image;
    d3d9::d3dx::DecodeImageFile(data, size, image, true);
    d3d9::d3dx::DecodeImageFile(data, size, image, false);
    return 0;
}
