#include "ui/framework/text/GlyphRecord.h"

#include <array>

namespace
{
// The atlas cell of a filled entry: keyboard keys by key code, mouse and pad
// buttons and the pad's direction pad, and the stick directions each take
// their own run of cells; -1 for an empty entry.
int CellOf(uint32_t n)
{
    const bool bKey = (n >= 1 && n <= 83) || n == 87 || n == 88 || n == 141 || n == 156 ||
                      n == 157 || n == 181 || n == 184 || (n >= 199 && n <= 201) || n == 203 ||
                      n == 205 || (n >= 207 && n <= 211);
    if (bKey)
        return static_cast<int>(n) + 76;
    if ((n >= 240 && n <= 247) || (n >= 250 && n <= 285))
        return static_cast<int>(n) - 75;
    if (n >= 290 && n <= 301)
        return static_cast<int>(n) + 10;
    return -1;
}

std::array<KeyIconRect, kKeyIconCount> BuildTable()
{
    std::array<KeyIconRect, kKeyIconCount> akTable{};
    constexpr int iColumns = 30;
    for (uint32_t n = 0; n < kKeyIconCount; ++n)
    {
        const int iCell = CellOf(n);
        if (iCell < 0)
            continue;
        const int32_t iLeft = (iCell % iColumns) * kKeyIconPitch + 3;
        const int32_t iTop = (iCell / iColumns) * kKeyIconPitch + 3;
        akTable[n] = {iLeft, iTop, iLeft + kKeyIconSize, iTop + kKeyIconSize};
    }
    return akTable;
}
} // namespace

const KeyIconRect* GetKeyIconRect(uint32_t uiIcon)
{
    static const std::array<KeyIconRect, kKeyIconCount> s_akTable = BuildTable();
    if (uiIcon >= kKeyIconCount || s_akTable[uiIcon].iRight == 0)
        return nullptr;
    return &s_akTable[uiIcon];
}
