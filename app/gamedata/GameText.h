#pragma once
// Game text: text identifiers to zero-terminated UTF-16 texts in the current
// language. The game text file of the language folder is loaded once at
// start-up; a small built-in table in three languages answers the
// identifiers 10001 to 10023 (quit, controller, display-mode, save and
// language texts) that the file does not hold.
//
// The file ("$/GameText/GameText") is outside data: a count, the offset of
// the entry table, one offset per entry (relative to the entry table, 0 for
// no text) and the UTF-16 texts. Every offset is checked; an entry that
// points outside the file has no text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/CFileManager.h"

class CGameText
{
public:
    static constexpr uint32_t kFirstBuiltInId = 10001;
    static constexpr uint32_t kLastBuiltInId = 10023;
    static constexpr uint32_t kLanguageColumns = 3;
    static constexpr uint32_t kFixedTextCount = 11;

    virtual ~CGameText();
    CGameText(const CGameText&) = delete;
    CGameText& operator=(const CGameText&) = delete;

    static CGameText* GetInstance() { return s_pkInstance; }
    // Creates the game text when none exists, empty, with the language
    // column taken from the "Language" setting (clamped to 0-2).
    static CGameText* Create();
    // Deletes the game text made by Create.
    static void Destroy();

    // Loads "$/GameText/GameText" through the loader and waits for it, when
    // the table is not there yet. True when the table is there afterwards
    // (a missing or empty file leaves it absent; a later call tries again).
    bool Load();
    bool IsLoaded() const { return m_bLoaded; }

    // Reads a whole game text file; false (no table) when its header does
    // not hold together.
    bool Parse(const uint8_t* pucData, size_t uiSize);

    // The text of an identifier; never null. An identifier the file holds
    // gives its entry (an empty text for an entry without one); one beyond
    // the file and outside 10001-10023 gives entry 0's text; 10001-10023
    // give the built-in text of the language column. Without a table only
    // the built-in texts exist; everything else is empty.
    virtual const char16_t* GetText(int iTextId);
    // Index 0-10: the texts 314-323 and 622; any other index: an empty text.
    const char16_t* GetFixedText(uint32_t uiIndex);

    uint32_t GetCount() const { return static_cast<uint32_t>(m_kStarts.size()); }
    int GetLanguageColumn() const { return m_iColumn; }
    void SetLanguageColumn(int iColumn);

    // The built-in text of an identifier 10001-10023 in a column, or null.
    static const char16_t* GetBuiltInText(uint32_t uiId, int iColumn);

protected:
    // An empty game text; it is the instance only when made by Create (test
    // doubles derive from it and install themselves).
    CGameText();
    static void SetInstance(CGameText* pkText) { s_pkInstance = pkText; }

private:
    static constexpr uint32_t kNoText = 0xFFFFFFFFu;

    bool RequestBuffer(CFileRequest& kRecord);
    void ParseRequest(CFileRequest& kRecord);
    const char16_t* EntryText(uint32_t uiIndex) const;

    static inline CGameText* s_pkInstance = nullptr;

    std::vector<uint8_t> m_kBuffer;
    // The texts, each followed by a terminator, and where each entry's starts.
    std::u16string m_kPool;
    std::vector<uint32_t> m_kStarts;
    bool m_bLoaded = false;
    int m_iColumn = 0;
    CCallBackObject<CGameText> m_kCallback;
};

// The text of an identifier, or an empty text while no game text exists.
inline const char16_t* GetGameText(int iTextId)
{
    CGameText* pkText = CGameText::GetInstance();
    return pkText ? pkText->GetText(iTextId) : u"";
}
