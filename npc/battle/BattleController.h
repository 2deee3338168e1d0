#pragma once
// The scripted battle controller as the script commands, the script manager
// and the full reset reach it: its tables and flags, the win and lose rules
// the scripts add, and its per-frame evaluation. The Battle script group
// makes it at start-up (Create) through the factory the NPC subsystem
// registers; until then it is absent and scripted fights decide nothing.
// The rules' evaluation belongs to the NPC subsystem's controller, which
// derives from this class.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/gamedata/ManagerPort.h"
#include "engine/core/math/NiPoint3.h"

class CBattleController : public CManagerPort<CBattleController>
{
public:
    static constexpr uint32_t kMaxPairs = 32;
    static constexpr uint32_t kMaxCharacters = 32;

    virtual ~CBattleController() = default;

    // Back to no battle: flags, counters, tables and rules cleared.
    virtual void Reset() { ResetState(); }

    // --- Rules: each starts the script of its label when it decides ------
    virtual void AddHpRule(const std::string& kLabel, int32_t iCharacterId, int32_t iHitPoints,
                           bool bKeepAlive, bool bFlag)
    {
    }
    virtual void AddDogezaRule(const std::string& kLabel, bool bFlag) {}
    virtual void AddTimeRule(const std::string& kLabel, float fSeconds, bool bFlag) {}
    // A count of -1 is every enemy.
    virtual void AddKillRule(const std::string& kLabel, int32_t iCount, bool bFlag) {}
    virtual void AddPosRule(const std::string& kLabel, int32_t iCharacterId, const NiPoint3& kPoint,
                            float fRadius, bool bFlag)
    {
    }
    virtual void AddReachRule(const std::string& kLabel, int32_t iCharacterId, int32_t iOtherId,
                              float fRadius, bool bFlag)
    {
    }
    virtual void AddKillListRule(const std::string& kLabel, const std::vector<int32_t>& kIds) {}

    // --- Fighters ----------------------------------------------------------
    virtual void AddGrunt(int32_t iCharacterId) {}
    virtual void SetChase(uint8_t ucChaser, uint8_t ucTarget, float fDistance) {}
    // The character's group joins the battle (for the player: the player's
    // group).
    virtual void SetGroup(int32_t iCharacterId, int32_t iGroup) {}
    virtual void ShowInfoPlate() {}
    virtual void Settle() { m_bSettled = true; }
    // One frame: true on the frame a rule decides the battle and on each of
    // the closing frames after the end delay.
    virtual bool Evaluate() { return false; }

    // Adds the pair as opponents (at most kMaxPairs); both join the battle
    // list (at most kMaxCharacters, no duplicates, never the player).
    void AddTargetPair(int32_t iA, int32_t iB)
    {
        if (m_kTargetPairs.size() >= kMaxPairs)
            return;
        m_kTargetPairs.emplace_back(iA, iB);
        AddBattleCharacter(iA);
        AddBattleCharacter(iB);
    }
    void AddBattleCharacter(int32_t iId)
    {
        if (iId == 0 || m_kBattleList.size() >= kMaxCharacters)
            return;
        for (int32_t iHeld : m_kBattleList)
            if (iHeld == iId)
                return;
        m_kBattleList.push_back(iId);
    }
    const std::vector<std::pair<int32_t, int32_t>>& GetTargetPairs() const
    {
        return m_kTargetPairs;
    }
    const std::vector<int32_t>& GetBattleList() const { return m_kBattleList; }

    // --- Flags and counters --------------------------------------------------
    bool IsRunning() const { return m_bRunning; }
    void SetRunning(bool b) { m_bRunning = b; }
    bool IsSettled() const { return m_bSettled; }
    void ClearSettled() { m_bSettled = false; }
    // The deciding rule's flag, and the flag set when it was clear while the
    // script manager's battle-event flag was set.
    bool GetResultFlag(uint32_t uiWhich) const { return m_abResult[uiWhich & 1]; }
    void SetResultFlag(uint32_t uiWhich, bool b) { m_abResult[uiWhich & 1] = b; }
    bool IsBoss() const { return m_bBoss; }
    void SetBoss(bool b) { m_bBoss = b; }
    int32_t GetDecidedFrames() const { return m_iDecidedFrames; }
    void SetDecidedFrames(int32_t i) { m_iDecidedFrames = i; }
    int32_t GetEndDelay() const { return m_iEndDelay; }
    void SetEndDelay(int32_t iFrames) { m_iEndDelay = iFrames; }
    bool IsRuleDecided() const { return m_bRuleDecided; }
    void SetRuleDecided(bool b) { m_bRuleDecided = b; }
    const std::u16string& GetInfoPlateText() const { return m_kInfoPlate; }
    void SetInfoPlateText(const std::u16string& kText) { m_kInfoPlate = kText; }
    int32_t GetResultId() const { return m_iResultId; }
    void SetResultId(int32_t i) { m_iResultId = i; }

protected:
    void ResetState()
    {
        m_kTargetPairs.clear();
        m_kBattleList.clear();
        m_bRunning = m_bSettled = m_bBoss = m_bRuleDecided = false;
        m_abResult[0] = m_abResult[1] = false;
        m_iDecidedFrames = m_iEndDelay = m_iResultId = 0;
        m_kInfoPlate.clear();
    }

private:
    std::vector<std::pair<int32_t, int32_t>> m_kTargetPairs;
    std::vector<int32_t> m_kBattleList;
    bool m_bRunning = false;
    bool m_bSettled = false;
    bool m_abResult[2] = {};
    bool m_bBoss = false;
    bool m_bRuleDecided = false;
    int32_t m_iDecidedFrames = 0;
    int32_t m_iEndDelay = 0;
    int32_t m_iResultId = 0;
    std::u16string m_kInfoPlate;
};

inline CBattleController* GetBattleController()
{
    return CBattleController::GetInstance();
}

// The crowd of grunts around a scripted fight ("SetWakiZako" and
// "AddWakiZakoPoint"). The NPC subsystem registers its factory.
class CGruntCrowd : public CManagerPort<CGruntCrowd>
{
public:
    virtual ~CGruntCrowd() = default;

    // The characters with their number and count values and one value per
    // character.
    virtual void SetMembers(const std::vector<int32_t>& kIds, int32_t iNumber, int32_t iCount,
                            const std::vector<int32_t>& kValues)
    {
    }
    virtual void AddPoint(const NiPoint3& kPoint) {}
};
