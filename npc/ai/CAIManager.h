#pragma once
// The AI manager singleton and the orders given to characters' AI by
// character id. Here so far: the stop order, which the AI controller
// carries out (it drops its primary task and idles); the controller, the
// other orders and the manager's map join it with the AI's own work.

#include <cstdint>

class CAIManager
{
public:
    virtual ~CAIManager() = default;

    static CAIManager* GetInstance() { return s_pkInstance; }

    virtual void StopCharacterAI(int32_t iCharacterId) = 0;

protected:
    static void SetInstance(CAIManager* pkManager) { s_pkInstance = pkManager; }

private:
    static inline CAIManager* s_pkInstance = nullptr;
};

// Nothing while no AI manager exists.
inline void StopCharacterAI(int32_t iCharacterId)
{
    if (CAIManager* pkManager = CAIManager::GetInstance())
        pkManager->StopCharacterAI(iCharacterId);
}
