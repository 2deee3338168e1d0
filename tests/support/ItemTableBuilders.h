/*
 * Builds byte images of item data files in memory, so tests can feed the readers exact input.
 * Small appenders write single bytes, little-endian words and floats, and zero-terminated narrow
 * or UTF-16 text. Each table builder writes a 16-bit record count and then every record field by
 * field in the file's order, and the blade and parts lists put one extra byte before the count.
 * Plain structs carry the fields with defaults, so a test sets only what it checks. Skill data is
 * written into zero-filled fixed-size slots at set offsets instead of being appended.
 */
#pragma once
// Little-endian builders of the item data tables for tests: the nine weapon
// tables, the skill data, skill names, combo tables and the weapon skill
// list, written field by field as the files lay them out.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sdk/crt/byte_order.h"

namespace tables
{
using Bytes = std::vector<uint8_t>;

inline void U8(Bytes& b, uint8_t v)
{
    b.push_back(v);
}
inline void U16(Bytes& b, uint16_t v)
{
    crt::AppendLe16(b, v);
}
inline void U32(Bytes& b, uint32_t v)
{
    crt::AppendLe32(b, v);
}
inline void F32(Bytes& b, float v)
{
    crt::AppendLeF32(b, v);
}
// Appends the bytes as they are plus one zero byte, so "ab" takes 3 bytes.
inline void Narrow(Bytes& b, const std::string& s)
{
    b.insert(b.end(), s.begin(), s.end());
    b.push_back(0);
}
// Each code unit becomes a little-endian word, followed by a zero word: u"ab" takes 6 bytes.
inline void Wide(Bytes& b, const std::u16string& s)
{
    for (char16_t c : s)
        U16(b, c);
    U16(b, 0);
}

// One 38-byte record: the id and name index, eight signed stats, five words and four object words,
// in that order.
struct Blade
{
    uint16_t id = 0;
    int16_t nameIndex = 0;
    int16_t attack = 0, defence = 0, durability = 3, strengthening = 0, limit = 1, valueD = 0;
    int16_t style = 0, skillTree = 0;
    uint16_t description = 0, blowSound = 0;
    uint16_t shopWord = 0, plateParam = 0, recordBook = 0;
    uint16_t objects[4] = {0, 0xFFFF, 0, 0};
};

// "Weapon/BladeList": a skipped byte, the count, 38-byte records.
inline Bytes BladeList(const std::vector<Blade>& blades, std::optional<int16_t> count = {})
{
    Bytes b;
    U8(b, 0xEE);
    // The count defaults to the number of records, but a test may pass another value; -1, for
    // example, is written as 0xFFFF while the records still follow.
    U16(b, static_cast<uint16_t>(count.value_or(static_cast<int16_t>(blades.size()))));
    for (const Blade& k : blades)
    {
        U16(b, k.id);
        U16(b, static_cast<uint16_t>(k.nameIndex));
        for (int16_t v : {k.attack, k.defence, k.durability, k.strengthening, k.limit, k.valueD,
                          k.style, k.skillTree})
            U16(b, static_cast<uint16_t>(v));
        for (uint16_t v : {k.description, k.blowSound, k.shopWord, k.plateParam, k.recordBook})
            U16(b, v);
        for (uint16_t v : k.objects)
            U16(b, v);
    }
    return b;
}

// "Weapon/BladePartsList": a skipped byte, the count, 30-byte records: words
// 0-11, the shop word, word 12, the sheath kind and a carried byte.
struct Part
{
    uint16_t words[13] = {};
    uint16_t shopWord = 0;
    uint8_t sheathKind = 0, carried = 0;
};
inline Bytes BladePartsList(const std::vector<Part>& parts)
{
    Bytes b;
    U8(b, 0xEE);
    U16(b, static_cast<uint16_t>(parts.size()));
    for (const Part& k : parts)
    {
        // Word 12 is left out of this loop because the shop word sits between word 11 and word 12
        // in the file.
        for (int w = 0; w < 12; ++w)
            U16(b, k.words[w]);
        U16(b, k.shopWord);
        U16(b, k.words[12]);
        U8(b, k.sheathKind);
        U8(b, k.carried);
    }
    return b;
}

inline Bytes BladeObjectList(const std::vector<std::pair<uint16_t, std::string>>& entries)
{
    Bytes b;
    // Records vary in size, an id plus a name and its zero, so (7, "ab") takes 5 bytes.
    U16(b, static_cast<uint16_t>(entries.size()));
    for (const auto& [id, name] : entries)
    {
        U16(b, id);
        Narrow(b, name);
    }
    return b;
}

struct PartsObject
{
    uint16_t a = 0, b = 0;
    std::string name;
};
inline Bytes BladePartsObjectList(const std::vector<PartsObject>& entries)
{
    Bytes b;
    U16(b, static_cast<uint16_t>(entries.size()));
    for (const PartsObject& k : entries)
    {
        U16(b, k.a);
        U16(b, k.b);
        Narrow(b, k.name);
    }
    return b;
}

// Counted zero-terminated UTF-16 texts ("$/Weapon/Bladename").
inline Bytes BladeNames(const std::vector<std::u16string>& names)
{
    Bytes b;
    U16(b, static_cast<uint16_t>(names.size()));
    for (const std::u16string& s : names)
        Wide(b, s);
    return b;
}

// "Weapon/NPCWeaponDataList": the id, then per difficulty ten (blade, weight).
struct NpcWeapons
{
    int16_t id = 0;
    int16_t candidates[4][10][2] = {};
};
// Each record is 162 bytes: the id, then the four blocks in order, each of ten pairs written blade
// before weight.
inline Bytes NpcWeaponDataList(const std::vector<NpcWeapons>& records)
{
    Bytes b;
    U16(b, static_cast<uint16_t>(records.size()));
    for (const NpcWeapons& k : records)
    {
        U16(b, static_cast<uint16_t>(k.id));
        for (const auto& block : k.candidates)
            for (const auto& c : block)
            {
                U16(b, static_cast<uint16_t>(c[0]));
                U16(b, static_cast<uint16_t>(c[1]));
            }
    }
    return b;
}

// "Weapon/BladeOffset": the id and thirty floats (value i is base + i).
inline Bytes BladeOffsets(const std::vector<std::pair<uint16_t, float>>& records)
{
    Bytes b;
    U16(b, static_cast<uint16_t>(records.size()));
    for (const auto& [id, base] : records)
    {
        U16(b, id);
        // Each record takes 122 bytes; a base of 1.5 writes 1.5, 2.5 and so on up to 30.5.
        for (int i = 0; i < 30; ++i)
            F32(b, base + static_cast<float>(i));
    }
    return b;
}

inline Bytes WeaponExpRates(const std::vector<uint32_t>& thresholds)
{
    Bytes b;
    U16(b, static_cast<uint16_t>(thresholds.size()));
    // Four bytes per threshold follow the count.
    for (uint32_t v : thresholds)
        U32(b, v);
    return b;
}

inline Bytes InfoPlateParams(const std::vector<std::array<uint16_t, 5>>& records)
{
    Bytes b;
    U16(b, static_cast<uint16_t>(records.size()));
    // Ten bytes per record, the five words in array order.
    for (const auto& k : records)
        for (uint16_t v : k)
            U16(b, v);
    return b;
}

// "Skill/SkillData": 118-byte records.
struct Skill
{
    int16_t id = 0;
    int16_t sequence = 0;
    uint16_t nameId = 0;
    int16_t kind = 0;
    uint8_t group = 0;
    uint16_t categories = 0;
    uint16_t attributes = 0;
    uint8_t companion = 0;
    int16_t cost = 0;
    uint8_t fixedDamage = 0;
    int16_t damage = 0;
    uint16_t customIds[5] = {};
};
inline Bytes SkillData(const std::vector<Skill>& skills)
{
    Bytes b;
    U16(b, static_cast<uint16_t>(skills.size()));
    for (const Skill& k : skills)
    {
        const size_t at = b.size();
        // Each slot is zero-filled to 118 bytes first, so the bytes no field covers (13-14, 18-22,
        // 26-67 and 78-117) stay zero.
        b.resize(at + 118, 0);
        // The pointer is taken after the resize, which may move the buffer, and it is used only
        // within this iteration.
        uint8_t* p = b.data() + at;
        crt::WriteLe16(p + 0, static_cast<uint16_t>(k.id));
        crt::WriteLe16(p + 2, static_cast<uint16_t>(k.sequence));
        crt::WriteLe16(p + 4, k.nameId);
        crt::WriteLe16(p + 6, static_cast<uint16_t>(k.kind));
        p[8] = k.group;
        // Fields need not be aligned: categories lands at offsets 9-10.
        crt::WriteLe16(p + 9, k.categories);
        crt::WriteLe16(p + 11, k.attributes);
        p[15] = k.companion;
        crt::WriteLe16(p + 16, static_cast<uint16_t>(k.cost));
        p[23] = k.fixedDamage;
        crt::WriteLe16(p + 24, static_cast<uint16_t>(k.damage));
        // The five custom ids fill offsets 68-77.
        for (int i = 0; i < 5; ++i)
            crt::WriteLe16(p + 68 + 2 * i, k.customIds[i]);
    }
    return b;
}

// "$/Skill/SkillName": id, unit count (terminator included), units.
inline Bytes SkillNames(const std::vector<std::pair<uint16_t, std::u16string>>& names)
{
    Bytes b;
    U16(b, static_cast<uint16_t>(names.size()));
    for (const auto& [id, text] : names)
    {
        U16(b, id);
        // The count includes the terminator, so u"Fire" writes 5 and then 10 bytes of text.
        U8(b, static_cast<uint8_t>(text.size() + 1));
        Wide(b, text);
    }
    return b;
}

struct Combo
{
    uint16_t id = 0;
    int16_t skill = 0;
    uint16_t nameId = 0;
    uint8_t starter = 0;
    std::vector<uint16_t> followUps;
    std::vector<uint16_t> second;
};
inline Bytes ComboTable(const std::vector<Combo>& combos)
{
    Bytes b;
    U16(b, static_cast<uint16_t>(combos.size()));
    for (const Combo& k : combos)
    {
        // A combo takes 7 fixed bytes, then a count byte and two bytes per follow-up, then the
        // same for the second list: two follow-ups and no second entries make 13 bytes.
        U16(b, k.id);
        U16(b, static_cast<uint16_t>(k.skill));
        U16(b, k.nameId);
        U8(b, k.starter);
        U8(b, static_cast<uint8_t>(k.followUps.size()));
        for (uint16_t v : k.followUps)
            U16(b, v);
        U8(b, static_cast<uint8_t>(k.second.size()));
        for (uint16_t v : k.second)
            U16(b, v);
    }
    return b;
}

// "Skill/WeaponSkillList".
struct TreeNode
{
    // The defaults go into the file as written: level and replaces of -1 become 0xFFFF, and the
    // chart fields become 255.
    uint16_t id = 0;
    uint16_t learnKind = 0xFFFF;
    int16_t level = -1;
    uint8_t root = 0;
    int16_t skill = 0;
    int16_t replaces = -1;
    std::vector<uint16_t> children;
    uint8_t chartLevel = 255, chartColumn = 255;
};
struct Tree
{
    int16_t id = 0;
    std::vector<TreeNode> nodes;
};
inline Bytes WeaponSkillList(const std::vector<Tree>& trees)
{
    Bytes b;
    U16(b, static_cast<uint16_t>(trees.size()));
    for (const Tree& t : trees)
    {
        U16(b, static_cast<uint16_t>(t.id));
        // The node count is one byte, as is each node's child count.
        U8(b, static_cast<uint8_t>(t.nodes.size()));
        for (const TreeNode& n : t.nodes)
        {
            // Each node takes 14 bytes plus 2 per child, so a node with two children takes 18
            // bytes.
            U16(b, n.id);
            U16(b, n.learnKind);
            U16(b, static_cast<uint16_t>(n.level));
            U8(b, n.root);
            U16(b, static_cast<uint16_t>(n.skill));
            U16(b, static_cast<uint16_t>(n.replaces));
            U8(b, static_cast<uint8_t>(n.children.size()));
            for (uint16_t c : n.children)
                U16(b, c);
            U8(b, n.chartLevel);
            U8(b, n.chartColumn);
        }
    }
    return b;
}

} // namespace tables
