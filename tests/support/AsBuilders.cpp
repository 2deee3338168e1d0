/*
 * Builds little-endian byte images for tests: label tables, definition tables of fixed-size
 * records with a shared pool, flat 16-bit pairs, five-text records, and a pack of named scripts.
 * Builders gather entries through chained calls and lay everything out only in Build or the Build
 * functions. Every image except the flat pairs starts with a 16-byte header whose 32-bit word at
 * 12 marks where the data after the fixed part begins, and the offsets handed out beforehand by
 * String, Array and Positions count from that point. Put16At and Put32At grow the buffer when a
 * write lands past its end.
 */
#include "tests/support/AsBuilders.h"

#include <cstring>

#include "sdk/crt/byte_order.h"

namespace astest
{
namespace
{
void Put16At(Bytes& kBytes, size_t uiAt, uint16_t usValue)
{
    if (kBytes.size() < uiAt + 2)
        kBytes.resize(uiAt + 2);
    crt::WriteLe16(kBytes.data() + uiAt, usValue);
}

void Put32At(Bytes& kBytes, size_t uiAt, uint32_t uiValue)
{
    if (kBytes.size() < uiAt + 4)
        kBytes.resize(uiAt + 4);
    crt::WriteLe32(kBytes.data() + uiAt, uiValue);
}
} // namespace

// ---------------------------------------------------------------------------
// Labels

LabelTableBuilder& LabelTableBuilder::WithDefaults(uint32_t uiUpTo)
{
    // Ids below the limit get id + 1000; the fixed ids after the loop replace those values through
    // Set rather than adding second entries.
    for (uint32_t i = 0; i < uiUpTo; i++)
        Set(static_cast<uint16_t>(i), i + 1000);
    Set(292, 1);
    Set(294, 2);
    Set(295, 3);
    Set(324, 9);
    return *this;
}

LabelTableBuilder& LabelTableBuilder::Set(uint16_t usId, uint32_t uiValue, uint8_t ucKind)
{
    // An id already present is updated in place, so each id appears once; a new id goes to the end
    // with no positions.
    for (Entry& kEntry : entries)
    {
        if (kEntry.id == usId)
        {
            kEntry.value = uiValue;
            kEntry.kind = ucKind;
            return *this;
        }
    }
    entries.push_back({ucKind, 0, usId, uiValue});
    return *this;
}

LabelTableBuilder& LabelTableBuilder::Positions(uint16_t usId, uint8_t ucKind,
                                                const std::vector<std::array<float, 3>>& kPositions)
{
    // Each position is three 4-byte floats, 12 bytes, so the entry's value is the byte offset of
    // its first position in the position area.
    const uint32_t uiOffset = static_cast<uint32_t>(positions.size() * 12);
    positions.insert(positions.end(), kPositions.begin(), kPositions.end());
    Set(usId, uiOffset, ucKind);
    for (Entry& kEntry : entries)
    {
        if (kEntry.id == usId)
            kEntry.positions = static_cast<uint8_t>(kPositions.size());
    }
    return *this;
}

Bytes LabelTableBuilder::Build(uint32_t uiGroupSize) const
{
    // Entries are split into groups by count alone: 5 entries with group size 2 give 3 groups
    // counting 2, 2 and 1, and the header then takes 16 + 24 bytes.
    const uint32_t uiGroups =
        static_cast<uint32_t>((entries.size() + uiGroupSize - 1) / uiGroupSize);
    Bytes kOut(16 + 8 * uiGroups, 0);
    kOut[0] = static_cast<uint8_t>(uiGroups);
    for (uint32_t g = 0; g < uiGroups; g++)
    {
        const size_t uiLeft = entries.size() - g * uiGroupSize;
        Put16At(kOut, 16 + 8 * g,
                static_cast<uint16_t>(uiLeft < uiGroupSize ? uiLeft : uiGroupSize));
    }
    // Entries follow in the order they were first set, 8 bytes each: kind, position count, 16-bit
    // id, 32-bit value.
    for (const Entry& kEntry : entries)
    {
        const size_t uiAt = kOut.size();
        kOut.resize(uiAt + 8);
        kOut[uiAt] = kEntry.kind;
        kOut[uiAt + 1] = kEntry.positions;
        Put16At(kOut, uiAt + 2, kEntry.id);
        Put32At(kOut, uiAt + 4, kEntry.value);
    }
    // The word at 12 is written before the floats are appended, so it points at the position area
    // that Positions offsets count from.
    Put32At(kOut, 12, static_cast<uint32_t>(kOut.size()));
    for (const auto& kPosition : positions)
    {
        for (float f : kPosition)
            crt::AppendLeF32(kOut, f);
    }
    return kOut;
}

// ---------------------------------------------------------------------------
// Definition tables

Bytes& DefinitionTableBuilder::Record(uint16_t usId)
{
    // A new record is zero-filled to the record size, with its id in the first two bytes.
    m_kRecords.emplace_back(m_uiRecordSize, 0);
    Put16(m_kRecords.back(), 0, usId);
    return m_kRecords.back();
}

uint32_t DefinitionTableBuilder::String(const std::string& kText)
{
    // Texts go into the shared pool with a terminating zero; the returned offset counts from the
    // pool's start.
    const uint32_t uiAt = static_cast<uint32_t>(m_kStrings.size());
    m_kStrings.insert(m_kStrings.end(), kText.begin(), kText.end());
    m_kStrings.push_back(0);
    return uiAt;
}

uint32_t DefinitionTableBuilder::Array(const std::vector<uint16_t>& kValues)
{
    // Arrays share the same pool with no terminator or length, so the caller must store the count
    // itself.
    const uint32_t uiAt = static_cast<uint32_t>(m_kStrings.size());
    for (uint16_t us : kValues)
        crt::AppendLe16(m_kStrings, us);
    return uiAt;
}

void DefinitionTableBuilder::Put16(Bytes& kRecord, uint32_t uiAt, uint16_t usValue)
{
    Put16At(kRecord, uiAt, usValue);
}

void DefinitionTableBuilder::Put32(Bytes& kRecord, uint32_t uiAt, uint32_t uiValue)
{
    Put32At(kRecord, uiAt, uiValue);
}

Bytes DefinitionTableBuilder::Build() const
{
    // The header holds the record count at 0; the records follow back to back.
    Bytes kOut(16, 0);
    Put16At(kOut, 0, static_cast<uint16_t>(m_kRecords.size()));
    for (const Bytes& kRecord : m_kRecords)
        kOut.insert(kOut.end(), kRecord.begin(), kRecord.end());
    // The pool starts here, and String and Array offsets count from this point.
    Put32At(kOut, 12, static_cast<uint32_t>(kOut.size()));
    kOut.insert(kOut.end(), m_kStrings.begin(), m_kStrings.end());
    return kOut;
}

// ---------------------------------------------------------------------------
// Vozez

Bytes BuildVozez(const std::vector<std::pair<uint16_t, uint16_t>>& kEntries)
{
    // Each pair takes 4 bytes, first then second, with no header or count.
    Bytes kOut;
    for (const auto& kEntry : kEntries)
    {
        crt::AppendLe16(kOut, kEntry.first);
        crt::AppendLe16(kOut, kEntry.second);
    }
    return kOut;
}

Bytes BuildVozezStrings(const std::map<uint32_t, std::vector<std::u16string>>& kTexts)
{
    // One 24-byte record per key in ascending key order: the key, then five offsets into the text
    // area, which starts at the word at 12.
    Bytes kOut(16 + 24 * kTexts.size(), 0);
    Put16At(kOut, 0, static_cast<uint16_t>(kTexts.size()));
    const uint32_t uiArea = static_cast<uint32_t>(kOut.size());
    Put32At(kOut, 12, uiArea);
    size_t uiRecord = 16;
    for (const auto& kEntry : kTexts)
    {
        Put32At(kOut, uiRecord, kEntry.first);
        for (uint32_t i = 0; i < 5; i++)
        {
            // Missing texts become empty strings and texts past the fifth are dropped; for one key
            // with only "ab", the offsets are 0, 6, 8, 10 and 12.
            const std::u16string kText = i < kEntry.second.size() ? kEntry.second[i] : u"";
            Put32At(kOut, uiRecord + 4 + 4 * i, static_cast<uint32_t>(kOut.size() - uiArea));
            for (char16_t c : kText)
                crt::AppendLe16(kOut, c);
            crt::AppendLe16(kOut, 0);
        }
        uiRecord += 24;
    }
    return kOut;
}

// ---------------------------------------------------------------------------
// Scripts and the pack

AsPackBuilder::Script& AsPackBuilder::Script::op(uint16_t opcode, std::vector<uint16_t> args,
                                                 uint8_t mask, const std::string& text)
{
    Op kOp;
    kOp.opcode = opcode;
    kOp.args = std::move(args);
    kOp.mask = mask;
    // A non-empty text gets the next index in the script's string list; the operation goes into
    // the sub selected by current.
    if (!text.empty())
    {
        kOp.text = static_cast<int32_t>(strings.size());
        strings.push_back(text);
    }
    subs[current].push_back(kOp);
    return *this;
}

AsPackBuilder::Script& AsPackBuilder::Add(const std::string& kName)
{
    // Each script gets its name; ops are then added to the returned script.
    scripts.emplace_back();
    scripts.back().name = kName;
    return scripts.back();
}

Bytes AsPackBuilder::BuildScript(const Script& kScript)
{
    // Header and 13 descriptors, then the instructions, the argument area
    // and the string table with its texts.
    Bytes kOut(16 * 14, 0);
    // Descriptor k sits at 16 * (k + 1), with the offset of its first 12-byte instruction and the
    // number of instructions.
    for (uint32_t k = 0; k < 13; k++)
    {
        Put32At(kOut, 16 * (k + 1), static_cast<uint32_t>(kOut.size()));
        Put16At(kOut, 16 * (k + 1) + 4, static_cast<uint16_t>(kScript.subs[k].size()));
        kOut.resize(kOut.size() + 12 * kScript.subs[k].size());
    }
    Bytes kArgs;
    size_t uiIns = 16 * 14;
    for (uint32_t k = 0; k < 13; k++)
    {
        for (const Op& kOp : kScript.subs[k])
        {
            // Byte 0 holds the argument count in its low four bits, byte 1 the mask, then opcode,
            // string index (0xFFFF for none) and the offset of the arguments in the argument area.
            kOut[uiIns] = static_cast<uint8_t>(kOp.args.size() & 0x0F);
            kOut[uiIns + 1] = kOp.mask;
            Put16At(kOut, uiIns + 4, kOp.opcode);
            Put16At(kOut, uiIns + 6, static_cast<uint16_t>(kOp.text < 0 ? 0xFFFF : kOp.text));
            Put32At(kOut, uiIns + 8, static_cast<uint32_t>(kArgs.size()));
            for (uint16_t us : kOp.args)
                crt::AppendLe16(kArgs, us);
            uiIns += 12;
        }
    }
    // For one op with two arguments in the first sub, the instructions fill 224..235, the
    // arguments start at 236 and the string table at 240.
    Put32At(kOut, 8, static_cast<uint32_t>(kOut.size()));
    kOut.insert(kOut.end(), kArgs.begin(), kArgs.end());
    const size_t uiTable = kOut.size();
    Put32At(kOut, 12, static_cast<uint32_t>(uiTable));
    // The string table holds its count, at +12 the start of the texts, then one 4-byte offset per
    // string relative to that start, then the zero-terminated texts.
    kOut.resize(uiTable + 16 + 4 * kScript.strings.size(), 0);
    Put16At(kOut, uiTable, static_cast<uint16_t>(kScript.strings.size()));
    const size_t uiText = kOut.size();
    Put32At(kOut, uiTable + 12, static_cast<uint32_t>(uiText));
    for (size_t s = 0; s < kScript.strings.size(); s++)
    {
        Put32At(kOut, uiTable + 16 + 4 * s, static_cast<uint32_t>(kOut.size() - uiText));
        kOut.insert(kOut.end(), kScript.strings[s].begin(), kScript.strings[s].end());
        kOut.push_back(0);
    }
    return kOut;
}

Bytes AsPackBuilder::Build() const
{
    // The header holds the script count; each script has an 8-byte slot with the offset of its
    // name and of its body.
    Bytes kOut(16 + 8 * scripts.size(), 0);
    Put32At(kOut, 0, static_cast<uint32_t>(scripts.size()));
    for (size_t i = 0; i < scripts.size(); i++)
    {
        // Offsets inside a script body count from that body's start, because BuildScript lays out
        // each script on its own.
        Put32At(kOut, 16 + 8 * i, static_cast<uint32_t>(kOut.size()));
        kOut.insert(kOut.end(), scripts[i].name.begin(), scripts[i].name.end());
        kOut.push_back(0);
        Put32At(kOut, 16 + 8 * i + 4, static_cast<uint32_t>(kOut.size()));
        const Bytes kScript = BuildScript(scripts[i]);
        kOut.insert(kOut.end(), kScript.begin(), kScript.end());
    }
    return kOut;
}
} // namespace astest
