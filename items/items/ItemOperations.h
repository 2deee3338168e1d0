#pragma once
// Item operations that the action scripts and the NPC loader call: the
// player's pockets, new blade parts and the equipment of NPCs. The item
// subsystem supplies the instance; until it exists every call refuses.

#include <cstdint>
#include <vector>

class CItemOperations
{
public:
    virtual ~CItemOperations() = default;

    static CItemOperations* GetInstance() { return s_pkInstance; }

    // Adds items to the carried pockets; 1 added, -1 already full of it, -2
    // no free entry; the excess (when asked) is what did not fit.
    virtual int32_t AddPocketItem(int32_t iItemId, int32_t iCount, int32_t* piExcess) = 0;
    // Kind 4: lowers the count of carried entry uiEntry (of the type-14
    // pocket when the flag is set); at zero the entry empties.
    virtual void ConsumePocketEntry(int32_t iKind, uint32_t uiEntry, int32_t iCount,
                                    bool bType14) = 0;
    // The stored record of a new blade part; false without the part.
    virtual bool GeneratePartStats(int32_t iPartId, int32_t (&aiOut)[5], int32_t iMode) = 0;
    // A weapon drawn at random from an NPC weapon-data entry (two with the flag).
    virtual bool EquipRandomNpcWeapon(uint32_t uiCharacterId, int16_t sEntry, uint8_t ucTwo) = 0;
    // A new sword of a blade id in a slot of the character.
    virtual bool GiveCharacterBlade(uint32_t uiCharacterId, uint32_t uiSlot, int32_t iBladeId) = 0;
    // The items of an NPC definition's equipment list (values below 1000).
    virtual void GiveNpcItems(uint32_t uiCharacterId, const std::vector<uint16_t>& kItems) = 0;

protected:
    static void SetInstance(CItemOperations* pkOperations) { s_pkInstance = pkOperations; }

private:
    static inline CItemOperations* s_pkInstance = nullptr;
};

inline int32_t AddPocketItem(int32_t iItemId, int32_t iCount, int32_t* piExcess = nullptr)
{
    CItemOperations* pk = CItemOperations::GetInstance();
    return pk ? pk->AddPocketItem(iItemId, iCount, piExcess) : -2;
}

inline void ConsumePocketEntry(int32_t iKind, uint32_t uiEntry, int32_t iCount, bool bType14)
{
    if (CItemOperations* pk = CItemOperations::GetInstance())
        pk->ConsumePocketEntry(iKind, uiEntry, iCount, bType14);
}

inline bool GeneratePartStats(int32_t iPartId, int32_t (&aiOut)[5], int32_t iMode)
{
    CItemOperations* pk = CItemOperations::GetInstance();
    return pk && pk->GeneratePartStats(iPartId, aiOut, iMode);
}

inline bool EquipRandomNpcWeapon(uint32_t uiCharacterId, int16_t sEntry, uint8_t ucTwo)
{
    CItemOperations* pk = CItemOperations::GetInstance();
    return pk && pk->EquipRandomNpcWeapon(uiCharacterId, sEntry, ucTwo);
}

inline bool GiveCharacterBlade(uint32_t uiCharacterId, uint32_t uiSlot, int32_t iBladeId)
{
    CItemOperations* pk = CItemOperations::GetInstance();
    return pk && pk->GiveCharacterBlade(uiCharacterId, uiSlot, iBladeId);
}

inline void GiveNpcItems(uint32_t uiCharacterId, const std::vector<uint16_t>& kItems)
{
    if (CItemOperations* pk = CItemOperations::GetInstance())
        pk->GiveNpcItems(uiCharacterId, kItems);
}
