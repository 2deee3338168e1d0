#pragma once
// The screen base and the UI manager's screen table as the item code uses
// them. The UI subsystem supplies the manager; it is null until it exists.

class CUIBase
{
public:
    virtual ~CUIBase() = default;

    // 0 off, 1 drawn only, 2 active.
    void SetState(int iState) { m_iState = iState; }
    int GetState() const { return m_iState; }

    virtual void Open() = 0;

private:
    int m_iState = 0;
};

class CUIManager
{
public:
    virtual ~CUIManager() = default;

    static CUIManager* GetInstance() { return s_pkInstance; }

    // The screen of an identifier, or null.
    virtual CUIBase* GetScreen(int iScreenId) = 0;

protected:
    static void SetInstance(CUIManager* pkManager) { s_pkInstance = pkManager; }

private:
    static inline CUIManager* s_pkInstance = nullptr;
};
