/*
 * Writes a tightly packed 8-bit RGB image to a PNG file through libpng. The file is opened first,
 * then a write struct and an info struct are set up, and the row pointers aim straight into the
 * caller's buffer. Everything is released on success and on error alike.
 */
#include "sdk/d3d9/vulkan/vk_png.h"

#include <cstdio>
#include <png.h>
#include <vector>

namespace d3d9::vk
{

bool WritePng(const std::string& path, uint32_t width, uint32_t height, const uint8_t* rgb)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = false;
    // libpng reports errors by jumping back here, so setjmp then returns nonzero; ok stays false
    // and the cleanup below still runs.
    if (png && info && !setjmp(png_jmpbuf(png)))
    {
        png_init_io(png, file);
        png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_set_compression_level(png, 3);
        std::vector<png_bytep> rows(height);
        for (uint32_t y = 0; y < height; ++y)
            rows[y] = const_cast<png_bytep>(rgb + size_t(y) * width * 3);
        png_write_info(png, info);
        png_write_image(png, rows.data());
        png_write_end(png, nullptr);
        ok = true;
    }
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    // The file is closed on every path, and a failed close also counts as failure.
    return std::fclose(file) == 0 && ok;
}

} // namespace d3d9::vk
