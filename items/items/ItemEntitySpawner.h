#pragma once
// The spawner of item entities in the world as the action scripts drop items
// and blade parts. The item subsystem registers the factory; until then it
// is absent and nothing is spawned.

#include <cstdint>

#include "app/gamedata/ManagerPort.h"
#include "engine/core/math/NiMatrix3.h"
#include "engine/core/math/NiPoint3.h"

class CItemEntitySpawner : public CManagerPort<CItemEntitySpawner>
{
public:
    // Entities of this priority are never evicted.
    static constexpr uint16_t NEVER_EVICTED = 0xFFFF;

    virtual ~CItemEntitySpawner() = default;

    // Removes every spawned item entity.
    virtual void ClearAll() {}

    // An item of the item list at a position; true when the entity exists.
    virtual bool SpawnItem(int32_t iListId, const NiPoint3& kPosition, uint16_t usWordA,
                           uint32_t uiWordB, const NiMatrix3* pkRotation, const NiPoint3& kVelocity,
                           int32_t iLayoutLink, uint8_t ucFixed, uint16_t usPriority) = 0;
    // A blade part from its stored record (part id and four values).
    virtual bool SpawnBladePart(const int32_t (&aiRecord)[5], const NiPoint3& kPosition,
                                uint16_t usWordA, uint32_t uiWordB, const NiMatrix3* pkRotation,
                                const NiPoint3& kVelocity, uint16_t usPriority) = 0;
};
