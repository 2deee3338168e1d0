#pragma once
// Writes a compiled-script file image for the tests (the program itself only
// reads them): "VS00", start offset, code length, two zero words, the code.
#include <cstdint>
#include <vector>

inline std::vector<uint8_t> WriteSx(const std::vector<uint8_t>& code, uint32_t start)
{
    std::vector<uint8_t> out = {'V', 'S', '0', '0'};
    auto word = [&](uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    word(start);
    word(static_cast<uint32_t>(code.size()));
    word(0);
    word(0);
    out.insert(out.end(), code.begin(), code.end());
    return out;
}
