#pragma once
// The AI manager singleton and the orders given to characters' AI by
// character id. Here so far: the stop order, which the AI controller
// carries out (it drops its primary task and idles); the controller, the
// other orders and the manager's map join it with the AI's own work.

#include <cstdint>

#include "app/gamedata/ManagerPort.h"

class CAIManager : public CManagerPort<CAIManager>
{
public:
    virtual ~CAIManager() = default;

    // Drops the AI objects of the map (a full reset before the title).
    virtual void Reset() {}

    virtual void StopCharacterAI(int32_t iCharacterId) = 0;
};

// Nothing while no AI manager exists.
inline void StopCharacterAI(int32_t iCharacterId)
{
    if (CAIManager* pkManager = CAIManager::GetInstance())
        pkManager->StopCharacterAI(iCharacterId);
}
