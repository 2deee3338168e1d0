#pragma once
// The event-scene player as the host and the script manager reach it: the
// host owns one while the event game part runs. The scene itself (its
// file, clock, time table and prompts) is built on this class by the
// event-scene code.
#include <cstdint>

class CEventSceneUtility
{
public:
    CEventSceneUtility() = default;
    virtual ~CEventSceneUtility() = default;
    CEventSceneUtility(const CEventSceneUtility&) = delete;
    CEventSceneUtility& operator=(const CEventSceneUtility&) = delete;

    // Drops what the last script left (the manager calls it at every
    // script's end and at a full reset).
    virtual void Reset() { m_iPromptResult = 0; }

    // The event scene's mode, set by "SetScriptType" (0 play, 1 event, ...).
    int32_t GetMode() const { return m_iMode; }
    void SetScriptTypeValue(int32_t iMode) { m_iMode = iMode; }
    // The result of the button-wait prompt, kept when a shop ends.
    int32_t GetPromptResult() const { return m_iPromptResult; }
    void SetPromptResult(int32_t iResult) { m_iPromptResult = iResult; }
    // The prompt result the manager stored at the shop's end.
    int32_t GetStoredPromptResult() const { return m_iStoredPromptResult; }
    void StorePromptResult() { m_iStoredPromptResult = m_iPromptResult; }

private:
    int32_t m_iMode = 0;
    int32_t m_iPromptResult = 0;
    int32_t m_iStoredPromptResult = 0;
};
