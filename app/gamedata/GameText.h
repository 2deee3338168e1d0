#pragma once
// Game text lookup: text identifiers to zero-terminated UTF-16 texts in the
// current language. The game-text loader supplies the instance; it is null
// until the text exists.

class CGameText
{
public:
    virtual ~CGameText() = default;

    static CGameText* GetInstance() { return s_pkInstance; }

    // Never null; the text stays valid while the game text exists.
    virtual const char16_t* GetText(int iTextId) = 0;

protected:
    static void SetInstance(CGameText* pkText) { s_pkInstance = pkText; }

private:
    static inline CGameText* s_pkInstance = nullptr;
};

// The text of an identifier, or an empty text while no game text exists.
inline const char16_t* GetGameText(int iTextId)
{
    CGameText* pkText = CGameText::GetInstance();
    return pkText ? pkText->GetText(iTextId) : u"";
}
