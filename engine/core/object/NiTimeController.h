#pragma once

#include "engine/core/object/NiObject.h"
#include "engine/core/object/NiObjectLink.h"
#include "engine/core/object/NiStream.h"

#include <cfloat>
#include <cstdint>

class NiObjectNET;
class NiTimeController;
NiSmartPointer(NiTimeController);

// Base of everything that animates an object over time. The controllers of
// one object form a chain from the object's controller head; each points
// back at its target without holding a reference. The base turns
// application time into controller time by frequency, phase, key range and
// cycle rule; subclasses evaluate their keys at that time.
// The target holds no reference (it usually owns the controller); it is a
// registered link, cleared when the target goes.
class NiTimeController : public NiObject, public NiObjectLinkHolder
{
    NiDeclareRTTI;
    NiDeclareAbstractStream;

public:
    enum AnimType : uint16_t
    {
        APP_TIME = 0,
        APP_INIT = 1
    };
    enum CycleType : uint16_t
    {
        LOOP = 0,
        REVERSE = 1,
        CLAMP = 2,
        MAX_CYCLE_TYPES = 3
    };
    enum : uint16_t
    {
        ANIMTYPE_MASK = 0x0001,
        CYCLETYPE_MASK = 0x0006,
        CYCLETYPE_POS = 1,
        ACTIVE_MASK = 0x0008,
        DIRECTION_MASK = 0x0010,
        MANAGERCONTROLLED_MASK = 0x0020,
        COMPUTESCALEDTIME_MASK = 0x0040,
        FORCEUPDATE_MASK = 0x0080
    };

    NiTimeController();
    ~NiTimeController() override;
    void OnLinkTargetGone(NiObjectNET* pkTarget) override;

    virtual void Start(float fTime = -FLT_MAX);
    virtual void Stop();
    virtual void Update(float fTime) = 0;
    virtual void SetTarget(NiObjectNET* pkTarget);
    virtual bool IsTransformController() const { return false; }
    virtual bool IsVertexController() const { return false; }
    virtual float ComputeScaledTime(float fTime);
    virtual void PrepareForDraw() {}
    virtual bool IsStreamable() const { return true; }
    virtual bool TargetIsRequiredType() const = 0;

    // The update gate: true (skip the update) when the controller is not
    // active, or when nothing changed since the last update and no update is
    // forced. With scaled time computed, "nothing changed" is judged on the
    // scaled time, which is stored here.
    bool DontDoUpdate(float fTime);

    // Whole chains and subtrees.
    static void StartAnimations(NiObjectNET* pkRoot);
    static void StartAnimations(NiObjectNET* pkRoot, float fTime);
    static void StopAnimations(NiObjectNET* pkRoot);

    NiObjectNET* GetTarget() const { return m_pkTarget; }
    NiTimeController* GetNext() const { return m_spNext; }
    void SetNext(NiTimeController* pkNext) { m_spNext = pkNext; }

    uint16_t GetFlags() const { return m_usFlags; }
    void SetFlags(uint16_t usFlags) { m_usFlags = usFlags; }
    AnimType GetAnimType() const { return AnimType(m_usFlags & ANIMTYPE_MASK); }
    void SetAnimType(AnimType eType) { SetBits(ANIMTYPE_MASK, 0, eType); }
    CycleType GetCycleType() const
    {
        return CycleType((m_usFlags & CYCLETYPE_MASK) >> CYCLETYPE_POS);
    }
    void SetCycleType(CycleType eType) { SetBits(CYCLETYPE_MASK, CYCLETYPE_POS, eType); }
    bool GetActive() const { return (m_usFlags & ACTIVE_MASK) != 0; }
    void SetActive(bool b) { SetBits(ACTIVE_MASK, 3, b); }
    bool GetPlayBackwards() const { return (m_usFlags & DIRECTION_MASK) != 0; }
    void SetPlayBackwards(bool b) { SetBits(DIRECTION_MASK, 4, b); }

    float GetFrequency() const { return m_fFrequency; }
    void SetFrequency(float f) { m_fFrequency = f; }
    float GetPhase() const { return m_fPhase; }
    void SetPhase(float f) { m_fPhase = f; }
    float GetBeginKeyTime() const { return m_fLoKeyTime; }
    float GetEndKeyTime() const { return m_fHiKeyTime; }
    void SetBeginKeyTime(float f) { m_fLoKeyTime = f; }
    void SetEndKeyTime(float f) { m_fHiKeyTime = f; }
    float GetStartTime() const { return m_fStartTime; }
    float GetLastTime() const { return m_fLastTime; }
    float GetAccumulatedTime() const { return m_fWeightedLastTime; }

    void ProcessClone(NiCloningProcess& kCloning) override;
    // A chain read from a file that runs back into itself is cut where it
    // closes, so that walking it ends and its controllers can be freed.
    void PostLinkObject(NiStream& kStream) override;
    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;

protected:
    void CopyMembers(NiTimeController* pkDest, NiCloningProcess& kCloning);
    void SetBits(uint16_t usMask, int iPos, unsigned int uiValue)
    {
        m_usFlags = uint16_t((m_usFlags & ~usMask) | ((uiValue << iPos) & usMask));
    }

    uint16_t m_usFlags;
    float m_fFrequency = 1.0f;
    float m_fPhase = 0.0f;
    float m_fLoKeyTime = FLT_MAX;
    float m_fHiKeyTime = -FLT_MAX;
    float m_fStartTime = -FLT_MAX;
    float m_fLastTime = -FLT_MAX;
    float m_fWeightedLastTime = 0.0f;
    float m_fScaledTime = -FLT_MAX;
    NiObjectNET* m_pkTarget = nullptr;
    NiTimeControllerPtr m_spNext;
};
