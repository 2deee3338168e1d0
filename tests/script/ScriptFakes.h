/*
 * Fakes that override the controller, crowd, tracker and balloon interfaces and turn each call
 * into a text entry in one process-wide log, formatted so a whole run can be compared as a list of
 * strings. RecordingWorld ties them together: its constructor empties the log and registers a
 * factory for each fake, and its destructor tears them down. Only the battle fake returns a value
 * the test picks (Evaluate), and only the balloon fake answers a query (IsShowing); the other
 * overrides just log. The battle, crowd, tracker and balloon overrides that log never call the
 * base class, so those requests have no real effect.
 */
#pragma once
// Recording stand-ins for what the script manager and the Battle group
// reach: the scripted battle controller, the grunt crowd, the target
// tracker and the balloons. Each writes what it is asked into one shared
// call log ("name(arguments)"), so a test can compare the log of a run.
#include <string>
#include <vector>

#include "npc/ai/BattleAIManager.h"
#include "npc/battle/BattleController.h"
#include "ui/hud/BalloonManager.h"

namespace scripttest
{

// A function-local static, so every fake writes into the same vector for the whole process; only
// RecordingWorld's constructor empties it.
inline std::vector<std::string>& CallLog()
{
    static std::vector<std::string> s;
    return s;
}
inline void Log(std::string kCall)
{
    CallLog().push_back(std::move(kCall));
}
// %g keeps entries short and stable, e.g. 2.5f gives "2.5", 3.0f gives "3" and 0.00001f gives
// "1e-05".
inline std::string Num(float f)
{
    char ac[32];
    std::snprintf(ac, sizeof(ac), "%g", double(f));
    return ac;
}

class RecordingBattle : public CBattleController
{
public:
    // Logs first and then runs the base reset, so unlike the rule methods this one still does its
    // real work.
    void Reset() override
    {
        Log("battle.Reset");
        CBattleController::Reset();
    }
    // bools pass through std::to_string as ints, so AddHpRule("a", 3, 100, true, false) logs
    // "battle.AddHpRule(a,3,100,1,0)".
    void AddHpRule(const std::string& kLabel, int32_t iId, int32_t iHp, bool bKeep,
                   bool bFlag) override
    {
        Log("battle.AddHpRule(" + kLabel + "," + std::to_string(iId) + "," + std::to_string(iHp) +
            "," + std::to_string(bKeep) + "," + std::to_string(bFlag) + ")");
    }
    void AddDogezaRule(const std::string& kLabel, bool bFlag) override
    {
        Log("battle.AddDogezaRule(" + kLabel + "," + std::to_string(bFlag) + ")");
    }
    void AddTimeRule(const std::string& kLabel, float fSeconds, bool bFlag) override
    {
        Log("battle.AddTimeRule(" + kLabel + "," + Num(fSeconds) + "," + std::to_string(bFlag) +
            ")");
    }
    void AddKillRule(const std::string& kLabel, int32_t iCount, bool bFlag) override
    {
        Log("battle.AddKillRule(" + kLabel + "," + std::to_string(iCount) + "," +
            std::to_string(bFlag) + ")");
    }
    void AddPosRule(const std::string& kLabel, int32_t iId, const NiPoint3& k, float fRadius,
                    bool bFlag) override
    {
        Log("battle.AddPosRule(" + kLabel + "," + std::to_string(iId) + "," + Num(k.x) + "," +
            Num(k.y) + "," + Num(k.z) + "," + Num(fRadius) + "," + std::to_string(bFlag) + ")");
    }
    void AddReachRule(const std::string& kLabel, int32_t iId, int32_t iOther, float fRadius,
                      bool bFlag) override
    {
        Log("battle.AddReachRule(" + kLabel + "," + std::to_string(iId) + "," +
            std::to_string(iOther) + "," + Num(fRadius) + "," + std::to_string(bFlag) + ")");
    }
    // Every id is preceded by a comma, so an empty list logs just "battle.AddKillListRule(label)".
    void AddKillListRule(const std::string& kLabel, const std::vector<int32_t>& kIds) override
    {
        std::string k = "battle.AddKillListRule(" + kLabel;
        for (int32_t i : kIds)
            k += "," + std::to_string(i);
        Log(k + ")");
    }
    void AddGrunt(int32_t iId) override { Log("battle.AddGrunt(" + std::to_string(iId) + ")"); }
    // The uint8_t arguments are promoted to int by std::to_string, so they log as numbers rather
    // than characters.
    void SetChase(uint8_t a, uint8_t b, float f) override
    {
        Log("battle.SetChase(" + std::to_string(a) + "," + std::to_string(b) + "," + Num(f) + ")");
    }
    void SetGroup(int32_t iId, int32_t iGroup) override
    {
        Log("battle.SetGroup(" + std::to_string(iId) + "," + std::to_string(iGroup) + ")");
    }
    void ShowInfoPlate() override { Log("battle.ShowInfoPlate"); }
    // The result is m_bDecides, which a test sets to choose the outcome; it is false unless
    // changed.
    bool Evaluate() override
    {
        Log("battle.Evaluate");
        return m_bDecides;
    }

    bool m_bDecides = false;
};

class RecordingCrowd : public CGruntCrowd
{
public:
    // Ids are each followed by a space, the two ints sit between bars, and values are each
    // preceded by a space: ids {1,2}, 3, 4, values {5} logs "crowd.SetMembers(1 2 |3,4| 5)".
    void SetMembers(const std::vector<int32_t>& kIds, int32_t iA, int32_t iB,
                    const std::vector<int32_t>& kValues) override
    {
        std::string k = "crowd.SetMembers(";
        for (int32_t i : kIds)
            k += std::to_string(i) + " ";
        k += "|" + std::to_string(iA) + "," + std::to_string(iB) + "|";
        for (int32_t i : kValues)
            k += " " + std::to_string(i);
        Log(k + ")");
    }
    void AddPoint(const NiPoint3& k) override
    {
        Log("crowd.AddPoint(" + Num(k.x) + "," + Num(k.y) + "," + Num(k.z) + ")");
    }
};

class RecordingTracker : public CTargetTracker
{
public:
    void Update() override { Log("tracker.Update"); }
};

class RecordingBalloons : public CBalloonManager
{
public:
    // Answers without logging; it is true only for the id stored in m_iShowing, which starts at
    // -1.
    bool IsShowing(int32_t iId) const override { return m_iShowing == iId; }
    void Close(int32_t iId) override { Log("balloons.Close(" + std::to_string(iId) + ")"); }
    void Update() override { Log("balloons.Update"); }
    int32_t m_iShowing = -1;
};

// Installs the recording stand-ins through their factories for one test.
class RecordingWorld
{
public:
    // The log is cleared first so a test sees only its own calls. Crowd, tracker and balloons are
    // created at once, but the battle controller only gets a factory, so its instance appears only
    // when something else creates it.
    RecordingWorld()
    {
        CallLog().clear();
        CBattleController::SetFactory([]() -> CBattleController* { return new RecordingBattle; });
        CGruntCrowd::SetFactory([]() -> CGruntCrowd* { return new RecordingCrowd; });
        CGruntCrowd::Create();
        CTargetTracker::SetFactory([]() -> CTargetTracker* { return new RecordingTracker; });
        CTargetTracker::Create();
        CBalloonManager::SetFactory([]() -> CBalloonManager* { return new RecordingBalloons; });
        CBalloonManager::Create();
    }
    // Instances are destroyed before the factories are cleared, and clearing them stops a later
    // test from building recording types.
    ~RecordingWorld()
    {
        CGruntCrowd::Destroy();
        CTargetTracker::Destroy();
        CBalloonManager::Destroy();
        CBattleController::Destroy();
        CBattleController::SetFactory(nullptr);
        CGruntCrowd::SetFactory(nullptr);
        CTargetTracker::SetFactory(nullptr);
        CBalloonManager::SetFactory(nullptr);
    }
    // The static_cast is only valid while the instance was built by the recording factory
    // installed above.
    static RecordingBattle* Battle()
    {
        return static_cast<RecordingBattle*>(CBattleController::GetInstance());
    }
    static RecordingBalloons* Balloons()
    {
        return static_cast<RecordingBalloons*>(CBalloonManager::GetInstance());
    }
};

} // namespace scripttest
