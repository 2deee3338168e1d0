/*
 * Reads the action-script data files in place: the label table, fixed-size definition tables, the
 * Vozez text tables and scripts. Each table keeps pointers into the caller's buffer, so that
 * buffer must outlive the table, and reading again replaces the earlier contents. Offsets read
 * from table files are checked with 64-bit sums against the file size, and problems go through
 * AsLog to a replaceable hook. Scripts work differently: CheckAsScript validates a script once,
 * and the script accessors that follow read its offsets and arrays without those checks, so a
 * script must pass it first.
 */
#include "npc/actionscript/AsTables.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "character/NPCNameManager.h"
#include "npc/actionscript/CAsData.h"
#include "sdk/crt/byte_order.h"
#include "sdk/crt/crt_rand.h"

namespace
{
void LogToStandardError(const char* pcLine)
{
    std::fprintf(stderr, "%s\n", pcLine);
}

// True when [uiAt, uiAt + uiBytes) lies inside uiSize bytes (64-bit sums).
bool Inside(uint64_t uiAt, uint64_t uiBytes, uint64_t uiSize)
{
    // Written as a subtraction so a huge offset cannot wrap; e.g. 6 bytes at offset 10 fit a
    // 16-byte file, but 7 bytes do not.
    return uiAt <= uiSize && uiBytes <= uiSize - uiAt;
}

// A zero-terminated text starting at uiAt, wholly inside uiSize bytes.
bool TerminatedAt(const uint8_t* pucBase, uint64_t uiAt, uint64_t uiSize)
{
    // memchr scans only the bytes left after uiAt, so the terminator must lie before the end.
    return uiAt < uiSize && std::memchr(pucBase + uiAt, 0, uiSize - uiAt) != nullptr;
}

// Label values of the position kinds and the random-position range.
constexpr uint32_t LABEL_SINGLE_A = 292;
constexpr uint32_t LABEL_SINGLE_B = 294;
constexpr uint32_t LABEL_RANDOM_FIRST = 295;
constexpr uint32_t LABEL_RANDOM_LAST = 324;
} // namespace

// The default hook writes each line to standard error; setting the hook to null silences AsLog.
AsLogFunction AsLogHook = &LogToStandardError;

void AsLog(const char* pcFormat, ...)
{
    // Lines longer than 511 characters are cut by vsnprintf.
    char acLine[512];
    va_list kArgs;
    va_start(kArgs, pcFormat);
    std::vsnprintf(acLine, sizeof(acLine), pcFormat, kArgs);
    va_end(kArgs);
    if (AsLogHook)
        AsLogHook(acLine);
}

// ---------------------------------------------------------------------------
// Labels

bool CAsLabelTable::Read(const uint8_t* pucFile, uint32_t uiSize)
{
    // Clearing first keeps the entries of a previous file from surviving a failed or partial read.
    for (const uint8_t*& pucEntry : m_apucEntry)
        pucEntry = nullptr;
    m_pucBase = pucFile;
    m_uiSize = pucFile ? uiSize : 0;
    // A null file counts as 0 bytes and fails here.
    if (m_uiSize < 16)
    {
        AsLog("LabelDefinition: the header is cut (%u bytes)", m_uiSize);
        return false;
    }
    // Header: byte 0 is the group count and bytes 12-15 are the position area offset. The 8-byte
    // group headers follow from byte 16, and all entries come after them in one run across the
    // groups.
    const uint32_t uiGroups = pucFile[0];
    m_uiPositionArea = crt::ReadLe32(pucFile + 12);
    // E.g. 2 groups put the entries at 32; a group of 3 takes 32, 40 and 48, and the next group
    // starts at 56.
    uint64_t uiEntry = 16 + 8ull * uiGroups;
    for (uint32_t g = 0; g < uiGroups; g++)
    {
        const uint64_t uiHead = 16 + 8ull * g;
        if (!Inside(uiHead, 8, m_uiSize))
        {
            AsLog("LabelDefinition: group %u lies past the end of the file", g);
            // A cut body still counts as read, and the entries before the cut stay usable.
            return true;
        }
        const uint32_t uiCount = crt::ReadLe16(pucFile + uiHead);
        for (uint32_t i = 0; i < uiCount; i++, uiEntry += 8)
        {
            if (!Inside(uiEntry, 8, m_uiSize))
            {
                AsLog("LabelDefinition: entries stop at the end of the file (group %u)", g);
                return true;
            }
            const uint8_t* pucEntry = pucFile + uiEntry;
            // Entry layout: byte 0 is the kind, byte 1 the position count, bytes 2-3 the id and
            // bytes 4-5 the value; PositionAt reads bytes 4-7 as a 32-bit offset.
            const uint32_t uiId = crt::ReadLe16(pucEntry + 2);
            if (uiId >= SLOTS)
            {
                AsLog("LabelDefinition: label id %u has no slot; left out", uiId);
                continue;
            }
            m_apucEntry[uiId] = pucEntry; // a later entry replaces an earlier one
        }
    }
    return true;
}

const uint8_t* CAsLabelTable::Entry(uint32_t uiId) const
{
    if (uiId < SLOTS && m_apucEntry[uiId])
        return m_apucEntry[uiId];
    // Each missing id is reported once; out-of-range ids every time they
    // are asked for would flood the log, so they share the last slot's mark.
    const uint32_t uiMark = uiId < SLOTS ? uiId : SLOTS - 1;
    if (!m_abWarned[uiMark])
    {
        m_abWarned[uiMark] = true;
        AsLog("LabelDefinition: label %u is absent; its value reads as 0", uiId);
    }
    return nullptr;
}

uint16_t CAsLabelTable::GetValue(uint32_t uiId) const
{
    const uint8_t* pucEntry = Entry(uiId);
    // An absent label gives 0, so a caller cannot tell it from a label whose value is 0.
    return pucEntry ? crt::ReadLe16(pucEntry + 4) : 0;
}

uint8_t CAsLabelTable::GetKind(uint32_t uiId) const
{
    const uint8_t* pucEntry = Entry(uiId);
    return pucEntry ? pucEntry[0] : 0;
}

NiPoint3 CAsLabelTable::PositionAt(const uint8_t* pucEntry, uint32_t uiIndex) const
{
    // E.g. area 1000, entry offset 24 and index 2 give byte 1048; the 12 bytes there are three
    // little-endian floats.
    const uint64_t uiAt =
        uint64_t(m_uiPositionArea) + crt::ReadLe32(pucEntry + 4) + 12ull * uiIndex;
    if (!Inside(uiAt, 12, m_uiSize))
    {
        AsLog("LabelDefinition: a position lies outside the file");
        return NiPoint3(0.0f, 0.0f, 0.0f);
    }
    const uint8_t* p = m_pucBase + uiAt;
    return NiPoint3(crt::ReadLeF32(p), crt::ReadLeF32(p + 4), crt::ReadLeF32(p + 8));
}

NiPoint3 CAsLabelTable::GetPosition(uint32_t uiId) const
{
    const uint8_t* pucEntry = Entry(uiId);
    if (!pucEntry)
        return NiPoint3(0.0f, 0.0f, 0.0f);
    const uint32_t uiKind = pucEntry[0];
    // The kind codes are themselves labels of this table, so these four labels must be present;
    // otherwise they read as 0 and are logged.
    if (uiKind == GetValue(LABEL_SINGLE_A) || uiKind == GetValue(LABEL_SINGLE_B))
        return PositionAt(pucEntry, 0);
    if (uiKind >= GetValue(LABEL_RANDOM_FIRST) && uiKind <= GetValue(LABEL_RANDOM_LAST))
    {
        // Byte 1 is the number of stored positions; rand modulo that count picks one, e.g. count 3
        // and rand 7 give index 1.
        const uint32_t uiCount = pucEntry[1];
        if (uiCount == 0)
            return NiPoint3(0.0f, 0.0f, 0.0f);
        return PositionAt(pucEntry, static_cast<uint32_t>(crt::rand()) % uiCount);
    }
    // Any other kind gives the origin.
    return NiPoint3(0.0f, 0.0f, 0.0f);
}

// ---------------------------------------------------------------------------
// Definition tables

bool CAsDefinitionTable::Read(const uint8_t* pucFile, uint32_t uiSize, uint32_t uiRecordSize,
                              const char* pcWhat)
{
    m_kRecords.clear();
    m_pucBase = pucFile;
    m_uiSize = pucFile ? uiSize : 0;
    if (m_uiSize < 16)
    {
        AsLog("%s: the header is cut (%u bytes)", pcWhat, m_uiSize);
        return false;
    }
    // Header: the record count is at byte 0 (16 bits) and the string area offset at bytes 12-15.
    // Records of uiRecordSize bytes follow from byte 16, keyed by their first two bytes.
    const uint32_t uiCount = crt::ReadLe16(pucFile);
    m_uiStringArea = crt::ReadLe32(pucFile + 12);
    for (uint32_t i = 0; i < uiCount; i++)
    {
        const uint64_t uiAt = 16 + uint64_t(uiRecordSize) * i;
        if (!Inside(uiAt, uiRecordSize, m_uiSize))
        {
            AsLog("%s: cut after %u of %u records", pcWhat, i, uiCount);
            // Records before the cut stay in the map, and Read still returns true.
            break;
        }
        // The first record wins for a repeated id.
        m_kRecords.emplace(crt::ReadLe16(pucFile + uiAt), pucFile + uiAt);
    }
    return true;
}

const uint8_t* CAsDefinitionTable::Find(uint32_t uiId) const
{
    // Ids are cut to 16 bits, so 65537 finds record 1.
    auto it = m_kRecords.find(static_cast<uint16_t>(uiId));
    return it == m_kRecords.end() ? nullptr : it->second;
}

const char* CAsDefinitionTable::GetString(uint32_t uiOffset) const
{
    const uint64_t uiAt = uint64_t(m_uiStringArea) + uiOffset;
    // The offset is relative to the string area; the result is null when the text would not end
    // inside the file.
    if (!TerminatedAt(m_pucBase, uiAt, m_uiSize))
        return nullptr;
    return reinterpret_cast<const char*>(m_pucBase + uiAt);
}

const uint8_t* CAsDefinitionTable::GetArray(uint32_t uiOffset, uint32_t uiBytes) const
{
    const uint64_t uiAt = uint64_t(m_uiStringArea) + uiOffset;
    // All uiBytes must lie inside the file, else the result is null.
    return Inside(uiAt, uiBytes, m_uiSize) ? m_pucBase + uiAt : nullptr;
}

const uint8_t* CAsNpcDefinitions::Record(uint32_t uiId) const
{
    // The mask gives Find the same 16-bit cut, so ids differing only above bit 15 share a record.
    return m_pkTable ? m_pkTable->Find(uiId & 0xFFFF) : nullptr;
}

uint8_t CAsNpcDefinitions::U8(uint32_t uiId, uint32_t uiAt) const
{
    const uint8_t* pucRecord = Record(uiId);
    return pucRecord ? pucRecord[uiAt] : 0;
}

uint16_t CAsNpcDefinitions::U16(uint32_t uiId, uint32_t uiAt) const
{
    const uint8_t* pucRecord = Record(uiId);
    return pucRecord ? crt::ReadLe16(pucRecord + uiAt) : 0;
}

const char* CAsNpcDefinitions::GetScriptName(uint32_t uiId) const
{
    const uint8_t* pucRecord = Record(uiId);
    // Record bytes 20-23 hold the name's offset in the string area; the result is null when the
    // name is not terminated inside the file.
    return pucRecord ? m_pkTable->GetString(crt::ReadLe32(pucRecord + 20)) : nullptr;
}

const uint8_t* CAsNpcDefinitions::GetEquipmentList(uint32_t uiId) const
{
    const uint8_t* pucRecord = Record(uiId);
    if (!pucRecord)
        return nullptr;
    // Bytes 24-27 give the list's offset and byte 28 its length in 16-bit entries, so the array
    // check covers 2 bytes per entry.
    return m_pkTable->GetArray(crt::ReadLe32(pucRecord + 24), 2u * pucRecord[28]);
}

uint16_t CAsNpcDefinitions::GetEquipment(uint32_t uiId, uint32_t uiIndex) const
{
    const uint8_t* pucList = GetEquipmentList(uiId);
    // A missing list or an index past the count gives 0.
    if (!pucList || uiIndex >= GetEquipmentCount(uiId))
        return 0;
    return crt::ReadLe16(pucList + 2 * uiIndex);
}

int32_t CAsNpcDefinitions::GetNameId(uint32_t uiId) const
{
    CNPCNameManager* pkNames = CNPCNameManager::GetInstance();
    if (!pkNames || !Has(uiId))
        return 0;
    const uint16_t usKind = GetKindValue(uiId);
    // Kinds below 10000 split into thousands and remainder; e.g. 2345 asks the name manager for
    // entry (2, 345).
    if (usKind < 10000)
        return pkNames->GetNameEntry(usKind / 1000, usKind % 1000);
    const uint8_t ucVariant = GetNameVariant(uiId);
    // Larger kinds take a generated name. A variant byte that matches label 126's value selects 0,
    // one that matches label 127's selects 1, and anything else selects 2; the class is passed one
    // higher.
    const int32_t iVariant = ucVariant == GetAsLabelValue(126)   ? 0
                             : ucVariant == GetAsLabelValue(127) ? 1
                                                                 : 2;
    return pkNames->GetGeneratedName(GetCharacterClass(uiId) + 1, iVariant);
}

uint8_t CAsNpcDefinitions::GetChosenByte(uint32_t uiId, uint32_t uiWhich) const
{
    // Four bytes sit at offsets 36-39; any other index gives 0.
    return uiWhich < 4 ? U8(uiId, 36 + uiWhich) : 0;
}

// ---------------------------------------------------------------------------
// Vozez texts

void CAsVozezTable::ReadVozez(const uint8_t* pucFile, uint32_t uiSize)
{
    m_kVozez.clear();
    if (!pucFile)
        return;
    // The file is a run of 4-byte pairs (Vozez id, string-record id); 1 to 3 trailing bytes are
    // ignored, and the first pair wins for a repeated id.
    for (uint32_t uiAt = 0; uiAt + 4 <= uiSize; uiAt += 4)
        m_kVozez.emplace(crt::ReadLe16(pucFile + uiAt), crt::ReadLe16(pucFile + uiAt + 2));
}

bool CAsVozezTable::ReadStrings(const uint8_t* pucFile, uint32_t uiSize)
{
    m_kStringRecords.clear();
    // Decoded texts are keyed by addresses in the old buffer, so they are dropped with it.
    m_kTexts.clear();
    m_pucStrings = pucFile;
    m_uiStringsSize = pucFile ? uiSize : 0;
    if (m_uiStringsSize < 16)
    {
        AsLog("DefinitionVozezString: the header is cut (%u bytes)", m_uiStringsSize);
        return false;
    }
    m_uiStringCount = crt::ReadLe16(pucFile);
    m_uiStringArea = crt::ReadLe32(pucFile + 12);
    for (uint32_t i = 0; i < m_uiStringCount; i++)
    {
        // Records are 24 bytes from byte 16, keyed by the low 16 bits of their first 32-bit word;
        // words 1 to 5 hold the offsets of texts 1 to 5 in the string area.
        const uint64_t uiAt = 16 + 24ull * i;
        if (!Inside(uiAt, 24, m_uiStringsSize))
        {
            AsLog("DefinitionVozezString: cut after %u of %u records", i, m_uiStringCount);
            break;
        }
        m_kStringRecords.emplace(static_cast<uint16_t>(crt::ReadLe32(pucFile + uiAt)),
                                 pucFile + uiAt);
    }
    return true;
}

const char16_t* CAsVozezTable::GetText(uint32_t uiVozezId, uint32_t uiWhich) const
{
    // Only texts 1 to 5 exist, matching the five offset words after the id.
    if (uiWhich < 1 || uiWhich > 5)
        return nullptr;
    auto itVozez = m_kVozez.find(static_cast<uint16_t>(uiVozezId));
    if (itVozez == m_kVozez.end())
        return nullptr;
    // Two look-ups: the Vozez id gives a string-record id, and that id gives the record.
    auto itRecord = m_kStringRecords.find(itVozez->second);
    if (itRecord == m_kStringRecords.end())
        return nullptr;
    const uint64_t uiAt = uint64_t(m_uiStringArea) + crt::ReadLe32(itRecord->second + 4 * uiWhich);
    // The file need not keep its texts aligned for char16_t, so a text is
    // decoded once into a buffer of its own; it must end inside the file.
    const uint8_t* pucText = itRecord->second + 4 * uiWhich;
    auto itText = m_kTexts.find(pucText);
    if (itText != m_kTexts.end())
        return itText->second.c_str();
    std::u16string kText;
    // Reads 16-bit little-endian units up to a 0 unit; the cache keeps the first decoded copy for
    // later calls.
    for (uint64_t uiPos = uiAt;; uiPos += 2)
    {
        if (!Inside(uiPos, 2, m_uiStringsSize))
        {
            AsLog("DefinitionVozezString: text %u of Vozez %u is not terminated", uiWhich,
                  uiVozezId);
            return nullptr;
        }
        const char16_t c = crt::ReadLe16(m_pucStrings + uiPos);
        if (c == 0)
            break;
        kText.push_back(c);
    }
    return m_kTexts.emplace(pucText, std::move(kText)).first->second.c_str();
}

// ---------------------------------------------------------------------------
// Scripts

namespace
{
// Offsets of a checked script's parts.
uint32_t ArgumentArea(const uint8_t* pucScript)
{
    return crt::ReadLe32(pucScript + 8);
}
uint32_t StringTable(const uint8_t* pucScript)
{
    return crt::ReadLe32(pucScript + 12);
}
} // namespace

bool CheckAsScript(const uint8_t* pucStart, uint32_t uiExtent, std::string& kWhy)
{
    char acWhy[160];
    // Fail formats the reason with two numbers into kWhy and returns false, so only the first
    // problem found is reported.
    auto Fail = [&](const char* pcFormat, uint32_t a, uint32_t b)
    {
        std::snprintf(acWhy, sizeof(acWhy), pcFormat, a, b);
        kWhy = acWhy;
        return false;
    };
    // Layout: a 16-byte header (argument area offset at 8, string table offset at 12), then one
    // 16-byte descriptor per sub-script.
    const uint32_t uiHeader = 16 * (AS_SUBSCRIPTS + 1);
    if (!pucStart || uiExtent < uiHeader)
        return Fail("the header and descriptors need %u bytes, %u are there", uiHeader, uiExtent);
    const uint32_t uiArgs = ArgumentArea(pucStart);
    const uint32_t uiTable = StringTable(pucStart);
    if (!Inside(uiTable, 16, uiExtent))
        return Fail("the string table at %u lies outside the script (%u bytes)", uiTable, uiExtent);
    // String table: the count is at byte 0 and the text area at byte 12, followed by one 4-byte
    // text offset per string from byte 16.
    const uint32_t uiStrings = crt::ReadLe16(pucStart + uiTable);
    const uint32_t uiTextArea = crt::ReadLe32(pucStart + uiTable + 12);
    if (!Inside(uint64_t(uiTable) + 16, 4ull * uiStrings, uiExtent))
        return Fail("the string table's %u entries run past the script (%u bytes)", uiStrings,
                    uiExtent);
    for (uint32_t s = 0; s < uiStrings; s++)
    {
        const uint64_t uiAt = uint64_t(uiTextArea) + crt::ReadLe32(pucStart + uiTable + 16 + 4 * s);
        if (!TerminatedAt(pucStart, uiAt, uiExtent))
            return Fail("string %u of %u is outside the script or not terminated", s, uiStrings);
    }
    for (uint32_t k = 0; k < AS_SUBSCRIPTS; k++)
    {
        const uint8_t* pucDesc = pucStart + 16 * (k + 1);
        const uint32_t uiFirst = crt::ReadLe32(pucDesc);
        const uint32_t uiCount = crt::ReadLe16(pucDesc + 4);
        // Empty sub-scripts skip the offset check, so their first-instruction offset may hold any
        // value.
        if (uiCount == 0)
            continue;
        if (!Inside(uiFirst, uint64_t(AS_INSTRUCTION_SIZE) * uiCount, uiExtent))
            return Fail("sub-script %u's %u instructions run past the script", k, uiCount);
        for (uint32_t i = 0; i < uiCount; i++)
        {
            const uint8_t* pucIns = pucStart + uiFirst + AS_INSTRUCTION_SIZE * i;
            // The low nibble of byte 0 is the instruction's argument count, and bytes 8-11 are its
            // argument array offset from the argument area; each array must fit 2 bytes per
            // argument.
            const uint32_t uiArgCount = pucIns[0] & 0x0F;
            const uint64_t uiArray = uint64_t(uiArgs) + crt::ReadLe32(pucIns + 8);
            if (!Inside(uiArray, 2ull * uiArgCount, uiExtent))
                return Fail("sub-script %u instruction %u has arguments outside the script", k, i);
        }
    }
    return true;
}

const uint8_t* GetAsInstruction(const uint8_t* pucScript, uint32_t uiSub, uint32_t uiIndex)
{
    // Only the sub-script number and the index are checked here, against the descriptor's count;
    // the offsets are not checked again.
    if (!pucScript || uiSub >= AS_SUBSCRIPTS)
        return nullptr;
    const uint8_t* pucDesc = pucScript + 16 * (uiSub + 1);
    const uint32_t uiCount = crt::ReadLe16(pucDesc + 4);
    if (uiIndex >= uiCount)
        return nullptr;
    return pucScript + crt::ReadLe32(pucDesc) + AS_INSTRUCTION_SIZE * uiIndex;
}

uint16_t GetAsInstructionCount(const uint8_t* pucScript, uint32_t uiSub)
{
    if (!pucScript || uiSub >= AS_SUBSCRIPTS)
        return 0;
    return crt::ReadLe16(pucScript + 16 * (uiSub + 1) + 4);
}

uint32_t GetAsArgumentCount(const uint8_t* pucScript, uint32_t uiSub, uint32_t uiIndex)
{
    const uint8_t* pucIns = GetAsInstruction(pucScript, uiSub, uiIndex);
    return pucIns ? (pucIns[0] & 0x0F) : 0;
}

uint16_t GetAsArgument(const uint8_t* pucScript, uint32_t uiSub, uint32_t uiIndex, uint32_t uiArg,
                       const CAsLabelTable* pkLabels)
{
    const uint8_t* pucIns = GetAsInstruction(pucScript, uiSub, uiIndex);
    if (!pucIns || uiArg >= static_cast<uint32_t>(pucIns[0] & 0x0F))
        return 0;
    const uint8_t* pucArray = pucScript + ArgumentArea(pucScript) + crt::ReadLe32(pucIns + 8);
    // Bit n of byte 1 marks argument n as a label id, which is replaced by the label's value; e.g.
    // mask 0x05 resolves arguments 0 and 2, and without a label table they read as 0.
    const uint16_t usValue = crt::ReadLe16(pucArray + 2 * uiArg);
    // Only arguments 0 to 7 have a mask bit.
    if (uiArg < 8 && (pucIns[1] & (1u << uiArg)))
        return pkLabels ? pkLabels->GetValue(usValue) : 0;
    return usValue;
}

uint16_t GetAsOpcode(const uint8_t* pucScript, uint32_t uiSub, uint32_t uiIndex)
{
    const uint8_t* pucIns = GetAsInstruction(pucScript, uiSub, uiIndex);
    // The opcode is held in instruction bytes 4-5.
    return pucIns ? crt::ReadLe16(pucIns + 4) : 0;
}

const char* GetAsString(const uint8_t* pucScript, uint32_t uiSub, uint32_t uiIndex)
{
    const uint8_t* pucIns = GetAsInstruction(pucScript, uiSub, uiIndex);
    if (!pucIns)
        return nullptr;
    const uint32_t uiTable = StringTable(pucScript);
    // Bytes 6-7 give the string index; an index at or past the table's count gives null, and the
    // text's termination rests on CheckAsScript.
    const uint32_t uiString = crt::ReadLe16(pucIns + 6);
    if (uiString >= crt::ReadLe16(pucScript + uiTable))
        return nullptr;
    const uint32_t uiTextArea = crt::ReadLe32(pucScript + uiTable + 12);
    return reinterpret_cast<const char*>(pucScript + uiTextArea +
                                         crt::ReadLe32(pucScript + uiTable + 16 + 4 * uiString));
}
