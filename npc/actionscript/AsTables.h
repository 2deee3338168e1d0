#pragma once
// The action-script definition tables and the compiled-script format. The
// tables point into the loaded files; nothing is copied. Every file is
// outside data: each reader checks every count, offset and terminator once,
// when the file is read, so that the lookups can index without checks.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "engine/core/math/NiPoint3.h"

// Where the action-script data reports what it refused or could not find.
// The default writes the line to the standard error stream; tests replace it.
using AsLogFunction = void (*)(const char* pcLine);
extern AsLogFunction AsLogHook;
void AsLog(const char* pcFormat, ...);

// "Transition/LabelDefinition": label id -> entry (kind, position count,
// value word). The value of label N is the constant N of the scripts.
class CAsLabelTable
{
public:
    static constexpr uint32_t SLOTS = 3300;

    // Reads the file; false when even its header is cut. Entries past the
    // file's end, and entries whose id has no slot, are left out (logged).
    bool Read(const uint8_t* pucFile, uint32_t uiSize);

    bool Has(uint32_t uiId) const { return uiId < SLOTS && m_apucEntry[uiId]; }
    // Low 16 bits of the entry's value word; 0 (logged once) when absent.
    uint16_t GetValue(uint32_t uiId) const;
    uint8_t GetKind(uint32_t uiId) const;
    // The position rules of the label's kind; the zero vector when absent.
    NiPoint3 GetPosition(uint32_t uiId) const;

private:
    const uint8_t* Entry(uint32_t uiId) const;
    NiPoint3 PositionAt(const uint8_t* pucEntry, uint32_t uiIndex) const;

    const uint8_t* m_apucEntry[SLOTS] = {};
    const uint8_t* m_pucBase = nullptr;
    uint32_t m_uiSize = 0;
    uint32_t m_uiPositionArea = 0;
    mutable bool m_abWarned[SLOTS] = {};
};

// "Transition/NpcDefinition" and "Transition/NpcLocation": 16-bit id ->
// record, with the file's string area.
class CAsDefinitionTable
{
public:
    // Reads records of uiRecordSize bytes; a cut table keeps the whole
    // records before the cut (logged). False when the header is cut.
    bool Read(const uint8_t* pucFile, uint32_t uiSize, uint32_t uiRecordSize, const char* pcWhat);

    const uint8_t* Find(uint32_t uiId) const;
    size_t GetCount() const { return m_kRecords.size(); }
    // Id -> record, in id order.
    const std::map<uint16_t, const uint8_t*>& GetRecords() const { return m_kRecords; }
    // A zero-terminated text at a string-area offset; null when the offset
    // is outside the file or the text has no terminator inside it.
    const char* GetString(uint32_t uiOffset) const;
    // uiCount 16-bit values at a string-area offset; null when they do not
    // fit inside the file.
    const uint8_t* GetArray(uint32_t uiOffset, uint32_t uiBytes) const;

private:
    std::map<uint16_t, const uint8_t*> m_kRecords;
    const uint8_t* m_pucBase = nullptr;
    uint32_t m_uiSize = 0;
    uint32_t m_uiStringArea = 0;
};

// The fields of an NpcDefinition record by definition id (taken modulo
// 65536); each answers 0 (null for texts and lists) for an absent id.
class CAsNpcDefinitions
{
public:
    explicit CAsNpcDefinitions(const CAsDefinitionTable* pkTable) : m_pkTable(pkTable) {}

    bool Has(uint32_t uiId) const { return Record(uiId) != nullptr; }
    uint16_t GetSaveIndex(uint32_t uiId) const { return U16(uiId, 2); }
    uint16_t GetKindValue(uint32_t uiId) const { return U16(uiId, 4); }
    uint8_t GetTargetClass(uint32_t uiId) const { return U8(uiId, 6); }
    uint8_t GetVariant(uint32_t uiId) const { return U8(uiId, 7); }
    uint8_t GetModel(uint32_t uiId) const { return U8(uiId, 8); }
    uint8_t GetSecondModel(uint32_t uiId) const { return U8(uiId, 9); }
    uint16_t GetWeapon(uint32_t uiId) const { return U16(uiId, 10); }
    uint16_t GetValueA(uint32_t uiId) const { return U16(uiId, 12); }
    uint16_t GetValueB(uint32_t uiId) const { return U16(uiId, 14); }
    const char* GetScriptName(uint32_t uiId) const;
    // The equipment list's 16-bit values (little-endian) and their count.
    const uint8_t* GetEquipmentList(uint32_t uiId) const;
    uint8_t GetEquipmentCount(uint32_t uiId) const { return U8(uiId, 28); }
    uint16_t GetEquipment(uint32_t uiId, uint32_t uiIndex) const;
    uint8_t GetValueC(uint32_t uiId) const { return U8(uiId, 29); }
    uint8_t GetGroup(uint32_t uiId) const { return U8(uiId, 30); }
    uint16_t GetHitPoints(uint32_t uiId) const { return U16(uiId, 32); }
    uint16_t GetValueD(uint32_t uiId) const { return U16(uiId, 34); }
    // One of the four bytes at +36 (uiWhich 0 to 3; others give 0).
    uint8_t GetChosenByte(uint32_t uiId, uint32_t uiWhich) const;
    uint8_t GetCharacterClass(uint32_t uiId) const { return U8(uiId, 40); }
    uint8_t GetNameVariant(uint32_t uiId) const { return U8(uiId, 41); }
    uint8_t GetPercentE(uint32_t uiId) const { return U8(uiId, 42); }
    uint8_t GetPercentF(uint32_t uiId) const { return U8(uiId, 43); }
    uint8_t GetFlags1(uint32_t uiId) const { return U8(uiId, 44); }
    uint8_t GetFlags2(uint32_t uiId) const { return U8(uiId, 45); }
    // Kind value above 10000.
    bool IsGenerated(uint32_t uiId) const { return GetKindValue(uiId) > 10000; }
    // The displayed name: a generated name for kind values of 10000 or more,
    // else the named entry (kind / 1000, kind % 1000); 0 without the name
    // tables.
    int32_t GetNameId(uint32_t uiId) const;

    static constexpr uint32_t RECORD_SIZE = 48;

private:
    const uint8_t* Record(uint32_t uiId) const;
    uint8_t U8(uint32_t uiId, uint32_t uiAt) const;
    uint16_t U16(uint32_t uiId, uint32_t uiAt) const;

    const CAsDefinitionTable* m_pkTable;
};

// "Transition/DefinitionVozez" with "$/Transition/DefinitionVozezString":
// Vozez id -> text id -> five UTF-16 texts.
class CAsVozezTable
{
public:
    void ReadVozez(const uint8_t* pucFile, uint32_t uiSize);
    bool ReadStrings(const uint8_t* pucFile, uint32_t uiSize);
    // Text uiWhich (1 to 5) of the Vozez id; null when any step is absent.
    const char16_t* GetText(uint32_t uiVozezId, uint32_t uiWhich) const;

private:
    std::map<uint16_t, uint16_t> m_kVozez;               // Vozez id -> text id
    std::map<uint16_t, const uint8_t*> m_kStringRecords; // text id -> record
    std::map<const uint8_t*, std::u16string> mutable m_kTexts;
    const uint8_t* m_pucStrings = nullptr;
    uint32_t m_uiStringsSize = 0;
    uint32_t m_uiStringArea = 0;
    uint32_t m_uiStringCount = 0;
};

// A compiled script inside the pack. Made only by CheckAsScript, so that
// every reader below may trust the offsets it follows.
struct CAsScript
{
    const uint8_t* m_pucStart = nullptr;
    uint32_t m_uiExtent = 0; // bytes from the start to the end of the pack
};

constexpr uint32_t AS_SUBSCRIPTS = 13;
constexpr uint32_t AS_INSTRUCTION_SIZE = 12;

// Checks a script at pucStart with uiExtent bytes available: header,
// descriptors, instructions, argument arrays and the string table with its
// terminators. False (with the reason) when anything lies outside.
bool CheckAsScript(const uint8_t* pucStart, uint32_t uiExtent, std::string& kWhy);

// Script access; a null script reads as absent.
const uint8_t* GetAsInstruction(const uint8_t* pucScript, uint32_t uiSub, uint32_t uiIndex);
uint16_t GetAsInstructionCount(const uint8_t* pucScript, uint32_t uiSub);
uint32_t GetAsArgumentCount(const uint8_t* pucScript, uint32_t uiSub, uint32_t uiIndex);
// Argument i, resolved through the label table when its mask bit is set; 0
// for a missing instruction or an index not below its argument count.
uint16_t GetAsArgument(const uint8_t* pucScript, uint32_t uiSub, uint32_t uiIndex, uint32_t uiArg,
                       const CAsLabelTable* pkLabels);
uint16_t GetAsOpcode(const uint8_t* pucScript, uint32_t uiSub, uint32_t uiIndex);
const char* GetAsString(const uint8_t* pucScript, uint32_t uiSub, uint32_t uiIndex);
