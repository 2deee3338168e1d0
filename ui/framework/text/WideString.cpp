/*
 * Converts between zero-terminated UTF-16 text and Shift-JIS, and provides the small string
 * helpers the UI uses. Decoding turns a two-byte code into a row/cell code with ShiftJisToJis,
 * then reads the character from kJisTable with JisToWide. Encoding looks the character up in a
 * reverse table built once from that same array, then rebuilds the two bytes with JisToShiftJis. A
 * few codes are handled by explicit cases in both directions instead of the table. FormatWide
 * formats into a byte buffer and then runs the same decoder.
 */
#include "ui/framework/text/WideString.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <memory>

namespace
{
constexpr uint16_t kJisTable[94 * 94] = {
#include "ui/framework/text/JisTable.inc"
};

// The exact inverse of kJisTable: 256 pages by the high byte of the
// character, each absent or 256 JIS codes by the low byte (0: none).
class ReverseJisTable
{
public:
    ReverseJisTable()
    {
        // Index i stands for row i / 94 and cell i % 94, each offset by 0x21, so i = 95 gives
        // row/cell 0x2222. Empty entries are skipped, and a page is allocated only for a high byte
        // that some character uses.
        for (int i = 0; i < 94 * 94; ++i)
        {
            const uint16_t ch = kJisTable[i];
            if (!ch)
                continue;
            auto& page = m_apkPages[ch >> 8];
            if (!page)
                page = std::make_unique<std::array<uint16_t, 256>>();
            (*page)[ch & 0xFF] = static_cast<uint16_t>(((i / 94 + 0x21) << 8) | (i % 94 + 0x21));
        }
    }
    uint16_t Find(char16_t ch) const
    {
        const auto& page = m_apkPages[ch >> 8];
        return page ? (*page)[ch & 0xFF] : 0;
    }

private:
    std::unique_ptr<std::array<uint16_t, 256>> m_apkPages[256];
};

const ReverseJisTable& GetReverseTable()
{
    // Built on first use and kept for the rest of the run, so only encoding pays for it.
    static const ReverseJisTable kTable;
    return kTable;
}

// The character of a two-byte Shift-JIS code (lead byte high).
char16_t DoubleByteToWide(uint16_t c)
{
    if (c >= 0x8740 && c <= 0x8753)
        return static_cast<char16_t>(c - 0x62E0); // circled numbers of row 13
    // These codes are answered before the table is consulted; WideCharToShiftJis maps each of
    // these characters back to 0x8160, 0x817C or 0x815C.
    switch (c)
    {
    case 0x8160: return 0xFF5E;
    case 0x817C: return 0xFF0D;
    case 0x815C:
    case 0x849F: return 0x2015;
    default: break;
    }
    return JisToWide(ShiftJisToJis(c));
}
} // namespace

size_t WideStringLength(const char16_t* pkText)
{
    size_t uiLength = 0;
    if (pkText)
        while (pkText[uiLength])
            ++uiLength;
    return uiLength;
}

void WideStringCopy(char16_t* pkDest, const char16_t* pkSource, size_t uiCount)
{
    size_t i = 0;
    // A count of 0 means no limit. The terminator is written at the stop index even for a null
    // source, so with a nonzero count the destination needs count + 1 units.
    if (pkSource)
        for (; (uiCount == 0 || i < uiCount) && pkSource[i]; ++i)
            pkDest[i] = pkSource[i];
    pkDest[i] = 0;
}

void WideStringAppend(char16_t* pkDest, const char16_t* pkSource)
{
    WideStringCopy(pkDest + WideStringLength(pkDest), pkSource);
}

char16_t* ShiftJisToWide(char16_t* pkDest, const char* pcSource, int iLimit)
{
    // The largest size_t as the capacity means the capacity check never stops the conversion.
    return ShiftJisToWide(pkDest, static_cast<size_t>(-1), pcSource, iLimit);
}

char16_t* ShiftJisToWide(char16_t* pkDest, size_t uiCapacity, const char* pcSource, int iLimit)
{
    if (uiCapacity == 0)
        return pkDest;
    const auto* pucSource = reinterpret_cast<const unsigned char*>(pcSource ? pcSource : "");
    size_t uiOut = 0;
    // Keeping uiOut + 1 below the capacity reserves the terminator's slot. A negative limit is
    // never decremented, so it never reaches 0.
    while (*pucSource && iLimit != 0 && uiOut + 1 < uiCapacity)
    {
        char16_t ch;
        if (pucSource[0] < 0x80)
        {
            ch = pucSource[0];
            pucSource += 1;
        }
        else
        {
            if (!pucSource[1])
                break; // a lead byte cut off by the end of the text
            ch = DoubleByteToWide(static_cast<uint16_t>((pucSource[0] << 8) | pucSource[1]));
            pucSource += 2;
        }
        pkDest[uiOut++] = ch;
        if (iLimit > 0)
            --iLimit;
    }
    pkDest[uiOut] = 0;
    return pkDest;
}

uint16_t WideCharToShiftJis(char16_t ch)
{
    if (ch < 0x80)
        return ch;
    uint16_t usCode;
    switch (ch)
    {
    case 0xFF5E: usCode = 0x8160; break;
    case 0xFF0D: usCode = 0x817C; break;
    case 0x2015:
    case 0x2500: usCode = 0x815C; break;
    default:
    {
        const uint16_t usJis = GetReverseTable().Find(ch);
        if (!usJis)
            return '?';
        usCode = JisToShiftJis(usJis);
        break;
    }
    }
    // The byte swap puts the lead byte low, so 0x82A0 is returned as 0xA082.
    return static_cast<uint16_t>((usCode >> 8) | (usCode << 8));
}

uint16_t JisToShiftJis(uint16_t usJis)
{
    const unsigned uiRow = usJis >> 8;
    const unsigned uiCell = usJis & 0xFF;
    // Two rows share one lead byte, and lead bytes past 0x9F jump by 0x40. Odd rows take trail
    // bytes from 0x40 and even rows from 0x9F, skipping 0x7F. Example: JIS 0x2422 gives lead 0x82
    // and trail 0x22 + 0x7D = 0x9F, bumped to 0xA0, so the result is 0x82A0.
    unsigned uiLead = (uiRow - 0x21) / 2 + 0x81;
    if (uiLead > 0x9F)
        uiLead += 0x40;
    unsigned uiTrail = uiCell + ((uiRow & 1) ? 0x1F : 0x7D);
    if (uiTrail >= 0x7F)
        ++uiTrail;
    return static_cast<uint16_t>(((uiLead & 0xFF) << 8) | (uiTrail & 0xFF));
}

uint16_t ShiftJisToJis(uint16_t usShiftJis)
{
    const unsigned uiLead = usShiftJis >> 8;
    unsigned uiTrail = usShiftJis & 0xFF;
    // This is the inverse step. 0x82A0 gives row 0x23; the trail drops to 0x9F because it is past
    // 0x7F, and since that is at least 0x9E the row becomes 0x24 and the cell 0x22. Nothing is
    // range-checked here; JisToWide rejects rows or cells outside 0x21 to 0x7E.
    unsigned uiRow = ((uiLead > 0x9F) ? uiLead - 0xB1 : uiLead - 0x71) * 2 + 1;
    unsigned uiCell;
    if (uiTrail > 0x7F)
        --uiTrail;
    if (uiTrail >= 0x9E)
    {
        ++uiRow;
        uiCell = uiTrail - 0x7D;
    }
    else
        uiCell = uiTrail - 0x1F;
    return static_cast<uint16_t>(((uiRow & 0xFF) << 8) | (uiCell & 0xFF));
}

char16_t JisToWide(uint16_t usJis)
{
    const unsigned uiRow = usJis >> 8;
    const unsigned uiCell = usJis & 0xFF;
    if (uiRow < 0x21 || uiRow > 0x7E || uiCell < 0x21 || uiCell > 0x7E)
        return 0;
    return kJisTable[(uiRow - 0x21) * 94 + (uiCell - 0x21)];
}

char16_t* FormatWide(char16_t* pkDest, size_t uiCapacity, const char* pcFormat, ...)
{
    char acBuffer[1024];
    va_list args;
    va_start(args, pcFormat);
    const int iWritten = std::vsnprintf(acBuffer, sizeof(acBuffer), pcFormat, args);
    va_end(args);
    // vsnprintf cuts the result at 1,023 bytes plus the terminator; an encoding error leaves an
    // empty text.
    if (iWritten < 0)
        acBuffer[0] = 0;
    return ShiftJisToWide(pkDest, uiCapacity, acBuffer);
}
