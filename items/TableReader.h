#pragma once
// Reading the counted little-endian tables of the item data. Tables are
// outside data: a record is taken only when all of its bytes are there, so a
// cut table keeps the whole records before the cut (and says so in the log).
#include <cstdint>
#include <string>

#include "items/ItemLog.h"
#include "sdk/crt/byte_order.h"

namespace itemdata
{

// Reads a zero-terminated 8-bit text; false (nothing read) when the
// terminator is missing.
inline bool ReadNarrowText(crt::LeReader& kReader, std::string& kOut)
{
    const uint8_t* pucStart = kReader.Here();
    for (size_t i = 0; i < kReader.Remaining(); ++i)
    {
        if (pucStart[i] == 0)
        {
            kOut.assign(reinterpret_cast<const char*>(pucStart), i);
            kReader.Skip(i + 1);
            return true;
        }
    }
    kReader.Skip(kReader.Remaining() + 1); // marks the reader failed
    return false;
}

// Reads a zero-terminated UTF-16 text; false when the terminator is missing.
inline bool ReadWideText(crt::LeReader& kReader, std::u16string& kOut)
{
    std::u16string kText;
    while (kReader.Remaining() >= 2)
    {
        const char16_t c = kReader.U16();
        if (c == 0)
        {
            kOut = std::move(kText);
            return true;
        }
        kText.push_back(c);
    }
    kReader.Skip(kReader.Remaining() + 1);
    return false;
}

// Reads the signed 16-bit record count (a count below 1 is an empty table)
// and then each record through readRecord(reader), which reads one record
// into a local and keeps it only when the reader is still good. Stops at the
// first record that does not fit.
template <class ReadRecord>
void ReadCountedRecords(crt::LeReader& kReader, const char* pcTable, ReadRecord&& readRecord)
{
    const int16_t sCount = kReader.I16();
    if (!kReader.Ok())
    {
        ItemLog("%s: no record count", pcTable);
        return;
    }
    for (int i = 0; i < sCount; ++i)
    {
        readRecord(kReader);
        if (!kReader.Ok())
        {
            ItemLog("%s: cut after %d of %d records", pcTable, i, static_cast<int>(sCount));
            return;
        }
    }
}

} // namespace itemdata
