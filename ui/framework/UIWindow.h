#pragma once
// A framed panel drawn behind a dialog's or a screen's contents, around a
// pixel rectangle. The frames are made by the UI library; until it
// registers its maker, none can be made and owners draw without them.
class NiRenderer;

class CUIWindow
{
public:
    virtual ~CUIWindow() = default;

    virtual void Update() = 0;
    virtual void Draw(NiRenderer* pkRenderer) = 0;
    virtual void SetRect(float fX, float fY, float fWidth, float fHeight) = 0;

    // A new frame, or null while no maker is registered.
    static CUIWindow* Create() { return s_pfnMaker ? s_pfnMaker() : nullptr; }
    using Maker = CUIWindow* (*)();
    static void SetMaker(Maker pfnMaker) { s_pfnMaker = pfnMaker; }

    bool m_bShown = true;

private:
    static inline Maker s_pfnMaker = nullptr;
};
