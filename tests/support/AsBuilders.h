#pragma once
// Builders of the action-script data files, written from their layouts: the
// label table, the NPC definition and location tables, the Vozez tables and
// the script pack with a small assembler. Each can be made to lie.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace astest
{
using Bytes = std::vector<uint8_t>;

// "Transition/LabelDefinition".
class LabelTableBuilder
{
public:
    struct Entry
    {
        uint8_t kind = 0;
        uint8_t positions = 0;
        uint16_t id = 0;
        uint32_t value = 0;
    };
    // Label N has value N + 1000 unless set; the position kinds (labels 292,
    // 294, 295 and 324) have values 1, 2, 3 and 9.
    LabelTableBuilder& WithDefaults(uint32_t uiUpTo = 3300);
    LabelTableBuilder& Set(uint16_t usId, uint32_t uiValue, uint8_t ucKind = 0);
    // A position label of kind ucKind with the given positions.
    LabelTableBuilder& Positions(uint16_t usId, uint8_t ucKind,
                                 const std::vector<std::array<float, 3>>& kPositions);
    // Entries go into groups of at most uiGroupSize.
    Bytes Build(uint32_t uiGroupSize = 200) const;

    std::vector<Entry> entries;
    std::vector<std::array<float, 3>> positions;
};

// "Transition/NpcDefinition" (48-byte records) and "Transition/NpcLocation"
// (84-byte records): records with a string area.
class DefinitionTableBuilder
{
public:
    explicit DefinitionTableBuilder(uint32_t uiRecordSize = 48) : m_uiRecordSize(uiRecordSize) {}
    // A record keyed by usId; the returned bytes may be filled by offset.
    Bytes& Record(uint16_t usId);
    // Puts a text or an array in the string area and returns its offset.
    uint32_t String(const std::string& kText);
    uint32_t Array(const std::vector<uint16_t>& kValues);
    static void Put16(Bytes& kRecord, uint32_t uiAt, uint16_t usValue);
    static void Put32(Bytes& kRecord, uint32_t uiAt, uint32_t uiValue);
    Bytes Build() const;

private:
    uint32_t m_uiRecordSize;
    std::vector<Bytes> m_kRecords;
    Bytes m_kStrings;
};

// "Transition/DefinitionVozez" and "$/Transition/DefinitionVozezString".
Bytes BuildVozez(const std::vector<std::pair<uint16_t, uint16_t>>& kEntries);
Bytes BuildVozezStrings(const std::map<uint32_t, std::vector<std::u16string>>& kTexts);

// The script pack with an assembler for its scripts.
class AsPackBuilder
{
public:
    struct Op
    {
        uint16_t opcode = 0;
        std::vector<uint16_t> args;
        uint8_t mask = 0;
        int32_t text = -1; // index into the script's string table, -1 for none
    };
    struct Script
    {
        std::string name;
        std::vector<Op> subs[13];
        std::vector<std::string> strings;
        uint32_t current = 0;
        Script& sub(uint32_t k)
        {
            current = k;
            return *this;
        }
        Script& op(uint16_t opcode, std::vector<uint16_t> args = {}, uint8_t mask = 0,
                   const std::string& text = {});
    };

    Script& Add(const std::string& kName);
    Bytes Build() const;
    // One script's bytes, as they stand in the pack.
    static Bytes BuildScript(const Script& kScript);

    std::vector<Script> scripts;
};
} // namespace astest
