#pragma once
// The action-script manager as the game-state record calls it. The NPC
// subsystem supplies the instance; it is null until the manager exists.
#include <cstdint>

class CAsManager
{
public:
    virtual ~CAsManager() = default;

    static CAsManager* GetInstance() { return s_pkInstance; }

    // Index of the character's 16-byte persistent record in the game-state
    // record; -1 for negative identifiers.
    virtual int32_t GetNpcSaveIndex(int32_t iId) = 0;
    // The 16-bit value of a named action-script constant.
    virtual uint16_t GetLabelValue(int32_t iLabelId) = 0;

protected:
    static void SetInstance(CAsManager* pkManager) { s_pkInstance = pkManager; }

private:
    static inline CAsManager* s_pkInstance = nullptr;
};

// The value of an action-script label; 0 without the manager.
inline uint16_t GetAsLabelValue(int32_t iLabelId)
{
    CAsManager* pkManager = CAsManager::GetInstance();
    return pkManager ? pkManager->GetLabelValue(iLabelId) : 0;
}
