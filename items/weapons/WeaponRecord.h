/*
 * Lays out the weapon record as fixed offsets in wrec and reads and writes it through
 * WeaponRecordBytes<N>, which owns exactly N zeroed bytes. Every accessor goes through the
 * little-endian byte helpers at its wrec offset, so the byte image is what gets stored and copied.
 * The static_asserts tie neighbouring fields together, so moving one offset without the next one
 * breaks the build. Members for bytes past the head carry a requires clause and exist only for the
 * full record, so a BladeRecord can never reach beyond its 116 bytes.
 */
#pragma once
// The weapon record: the 204 bytes in which a sword is stored (the player's
// carried swords and the storage chest in the game-state record, and so in
// the save files). Its first 116 bytes are a blade record of the blade list,
// which is what a sword is created from. Both are kept as little-endian
// bytes with typed accessors at the record's offsets.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "sdk/crt/byte_order.h"

namespace wrec
{
inline constexpr size_t kRecordSize = 204;
inline constexpr size_t kHeadSize = 116;
inline constexpr uint32_t kBladeId = 0;
inline constexpr uint32_t kNameIndex = 2;
// The own name is 32 UTF-16 units (64 bytes) from offset 4, ending at 68 where attack starts; the
// first static_assert below checks this.
inline constexpr uint32_t kName = 4;
inline constexpr size_t kNameUnits = 32;
inline constexpr uint32_t kAttack = 68;
inline constexpr uint32_t kDefence = 70;
inline constexpr uint32_t kDurability = 72;
inline constexpr uint32_t kStrengthening = 74;
inline constexpr uint32_t kStrengtheningLimit = 76;
inline constexpr uint32_t kValueD = 78;
inline constexpr uint32_t kStyle = 80;
inline constexpr uint32_t kSkillTreeId = 82;
// Four 16-bit part-object slots at 84-91, just before offset 92.
inline constexpr uint32_t kPartObjects = 84;
inline constexpr uint32_t kCarried92 = 92;
inline constexpr uint32_t kTitleTextId = 94;
inline constexpr uint32_t kExperience = 96;
inline constexpr uint32_t kDefeated = 100;
inline constexpr uint32_t kLevel = 104;
inline constexpr uint32_t kAppraisals = 106;
inline constexpr uint32_t kDescriptionTextId = 108;
inline constexpr uint32_t kBlowSound = 110;
// Four bytes at 112-115, the last field of the head, since kHeadSize is 116.
inline constexpr uint32_t kHeldSeconds = 112;
inline constexpr uint32_t kCarried116 = 116;
// 64 flag bytes at 120-183, so the made-from-parts byte follows at 184.
inline constexpr uint32_t kSkillFlags = 120;
inline constexpr size_t kSkillFlagCount = 64;
inline constexpr uint32_t kMadeFromParts = 184;
// Four int32 part ids at 188-203, filling the record to its 204 bytes.
inline constexpr uint32_t kPartIds = 188;
static_assert(kName + 2 * kNameUnits == kAttack);
static_assert(kSkillFlags + kSkillFlagCount == kMadeFromParts);
static_assert(kPartIds + 16 == kRecordSize);
} // namespace wrec

// Accessors over the bytes of a weapon record or of its 116-byte head.
template <size_t N>
class WeaponRecordBytes
{
public:
    // Only these two sizes are allowed, so every head offset fits in either one.
    static_assert(N == wrec::kHeadSize || N == wrec::kRecordSize);

    uint8_t* Data() { return m_aucBytes.data(); }
    const uint8_t* Data() const { return m_aucBytes.data(); }
    std::span<uint8_t, N> Bytes() { return m_aucBytes; }
    std::span<const uint8_t, N> Bytes() const { return m_aucBytes; }

    uint16_t GetBladeId() const { return U16(wrec::kBladeId); }
    void SetBladeId(uint16_t v) { SetU16(wrec::kBladeId, v); }
    int16_t GetNameIndex() const { return I16(wrec::kNameIndex); }
    void SetNameIndex(int16_t v) { SetI16(wrec::kNameIndex, v); }
    // Unit i (0-31) of the own name; the name has no terminator when it
    // fills all 32 units.
    char16_t GetNameUnit(size_t i) const { return U16(wrec::kName + static_cast<uint32_t>(2 * i)); }
    void SetNameUnit(size_t i, char16_t c)
    {
        SetU16(wrec::kName + static_cast<uint32_t>(2 * i), c);
    }
    int16_t GetAttack() const { return I16(wrec::kAttack); }
    void SetAttack(int16_t v) { SetI16(wrec::kAttack, v); }
    int16_t GetDefence() const { return I16(wrec::kDefence); }
    void SetDefence(int16_t v) { SetI16(wrec::kDefence, v); }
    int16_t GetDurability() const { return I16(wrec::kDurability); }
    void SetDurability(int16_t v) { SetI16(wrec::kDurability, v); }
    int16_t GetStrengthening() const { return I16(wrec::kStrengthening); }
    void SetStrengthening(int16_t v) { SetI16(wrec::kStrengthening, v); }
    int16_t GetStrengtheningLimit() const { return I16(wrec::kStrengtheningLimit); }
    void SetStrengtheningLimit(int16_t v) { SetI16(wrec::kStrengtheningLimit, v); }
    int16_t GetValueD() const { return I16(wrec::kValueD); }
    void SetValueD(int16_t v) { SetI16(wrec::kValueD, v); }
    int16_t GetStyle() const { return I16(wrec::kStyle); }
    void SetStyle(int16_t v) { SetI16(wrec::kStyle, v); }
    int16_t GetSkillTreeId() const { return I16(wrec::kSkillTreeId); }
    void SetSkillTreeId(int16_t v) { SetI16(wrec::kSkillTreeId, v); }
    // uiSlot must be 0-3: slot 3 is at 90-91 and anything higher reads later fields.
    uint16_t GetPartObject(size_t uiSlot) const
    {
        return U16(wrec::kPartObjects + static_cast<uint32_t>(2 * uiSlot));
    }
    void SetPartObject(size_t uiSlot, uint16_t v)
    {
        SetU16(wrec::kPartObjects + static_cast<uint32_t>(2 * uiSlot), v);
    }
    uint16_t GetTitleTextId() const { return U16(wrec::kTitleTextId); }
    void SetTitleTextId(uint16_t v) { SetU16(wrec::kTitleTextId, v); }
    uint32_t GetExperience() const { return U32(wrec::kExperience); }
    // Writes only the stored word; nothing else is derived from it.
    void SetExperienceField(uint32_t v) { SetU32(wrec::kExperience, v); }
    uint32_t GetDefeated() const { return U32(wrec::kDefeated); }
    void SetDefeated(uint32_t v) { SetU32(wrec::kDefeated, v); }
    int16_t GetLevel() const { return I16(wrec::kLevel); }
    void SetLevel(int16_t v) { SetI16(wrec::kLevel, v); }
    uint16_t GetAppraisals() const { return U16(wrec::kAppraisals); }
    void SetAppraisals(uint16_t v) { SetU16(wrec::kAppraisals, v); }
    uint16_t GetDescriptionTextId() const { return U16(wrec::kDescriptionTextId); }
    void SetDescriptionTextId(uint16_t v) { SetU16(wrec::kDescriptionTextId, v); }
    uint16_t GetBlowSound() const { return U16(wrec::kBlowSound); }
    void SetBlowSound(uint16_t v) { SetU16(wrec::kBlowSound, v); }
    uint32_t GetHeldSeconds() const { return U32(wrec::kHeldSeconds); }
    void SetHeldSeconds(uint32_t v) { SetU32(wrec::kHeldSeconds, v); }

    // The stored-only fields after the head.
    uint32_t GetCarried116() const requires(N == wrec::kRecordSize)
    {
        return U32(wrec::kCarried116);
    }
    void SetCarried116(uint32_t v) requires(N == wrec::kRecordSize)
    {
        SetU32(wrec::kCarried116, v);
    }
    // A view into the record's own bytes, so writes through it change the record directly.
    std::span<uint8_t, wrec::kSkillFlagCount> SkillFlags() requires(N == wrec::kRecordSize)
    {
        return std::span<uint8_t, wrec::kSkillFlagCount>(&m_aucBytes[wrec::kSkillFlags],
                                                         wrec::kSkillFlagCount);
    }
    uint8_t GetMadeFromParts() const requires(N == wrec::kRecordSize)
    {
        return m_aucBytes[wrec::kMadeFromParts];
    }
    void SetMadeFromParts(uint8_t v) requires(N == wrec::kRecordSize)
    {
        m_aucBytes[wrec::kMadeFromParts] = v;
    }
    // uiSlot must be 0-3: 188 + 4 × 3 = 200, the last word before 204.
    int32_t GetPartId(size_t uiSlot) const requires(N == wrec::kRecordSize)
    {
        return crt::ReadLeI32(&m_aucBytes[wrec::kPartIds + 4 * uiSlot]);
    }
    void SetPartId(size_t uiSlot, int32_t v) requires(N == wrec::kRecordSize)
    {
        crt::WriteLe32(&m_aucBytes[wrec::kPartIds + 4 * uiSlot], static_cast<uint32_t>(v));
    }

private:
    // Offsets are not checked, since std::array's operator[] does no bounds check. The byte
    // helpers work on single bytes, so no field needs to be aligned.
    uint16_t U16(uint32_t o) const { return crt::ReadLe16(&m_aucBytes[o]); }
    int16_t I16(uint32_t o) const { return crt::ReadLeI16(&m_aucBytes[o]); }
    uint32_t U32(uint32_t o) const { return crt::ReadLe32(&m_aucBytes[o]); }
    void SetU16(uint32_t o, uint16_t v) { crt::WriteLe16(&m_aucBytes[o], v); }
    void SetI16(uint32_t o, int16_t v) { crt::WriteLe16(&m_aucBytes[o], static_cast<uint16_t>(v)); }
    void SetU32(uint32_t o, uint32_t v) { crt::WriteLe32(&m_aucBytes[o], v); }

    // Zero-filled, so a new record reads 0 in every field until one is set.
    std::array<uint8_t, N> m_aucBytes{};
};

// A blade record of the blade list: the head of the weapon record.
using BladeRecord = WeaponRecordBytes<wrec::kHeadSize>;
// A whole stored weapon record.
using WeaponRecord = WeaponRecordBytes<wrec::kRecordSize>;
