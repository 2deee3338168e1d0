#pragma once
// The base of every screen. The UI manager drives the lifecycle: a state
// word (0 off, 1 drawn only, 2 active) and twelve virtual operations in a
// fixed order. Owners open a screen by optionally calling Start, writing
// state 2 (or 1 for a display that is only drawn) and calling Open; they
// close it by writing state 0 or destroying it through the UI manager.
#include <cstdint>

class NiRenderer;

class CUIBase
{
public:
    enum : int32_t
    {
        STATE_OFF = 0,
        STATE_DRAW_ONLY = 1,
        STATE_ACTIVE = 2,
    };

    // Resets the text renderer's state and sets its scale to 0.8 by 0.8, so
    // every screen starts from that text state; the state word is 0.
    CUIBase();
    virtual ~CUIBase();

    virtual void Start() {}
    virtual void OnInput() {}
    virtual void Update() = 0;
    virtual bool LateUpdate() { return true; }
    virtual bool Draw(NiRenderer* pkRenderer) = 0;
    virtual bool DrawLate(NiRenderer* pkRenderer) { return true; }
    virtual bool IsFinished() = 0;
    virtual int32_t GetResult() { return -1; }
    virtual bool HasRequest() { return false; }
    virtual int32_t GetScreenId() const = 0;
    virtual void Open() {}

    void SetState(int32_t iState) { m_iState = iState; }
    int32_t GetState() const { return m_iState; }

private:
    int32_t m_iState = STATE_OFF;
};
