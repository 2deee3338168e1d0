#pragma once
// The game's font: a glyph database ("$/Font/FontDatabase", one 8-byte
// record per character after an 8-byte header) and a scene file of page
// textures, plus the key-icon atlas ("Keyboard.nif") that becomes one more
// page, so that key and button icons stand inside text as glyphs. Codes from
// 20000 up are key icons made from the player's controller mapping.
//
// Database file, little-endian: u16 glyph count N, u8 line height, u8 page
// count (must be 1), 4 bytes not read, then N records {u16 code, u16 x,
// u16 y, u8 width, u8 page}.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/CFileManager.h"
#include "ui/framework/text/FontTexture.h"
#include "ui/framework/text/GlyphRecord.h"

class CFontDataManager
{
public:
    enum LoadState : int32_t
    {
        LOAD_CREATED = 1,
        LOAD_DATABASE_REQUESTED = 2,
        LOAD_DATABASE_DELIVERED = 3,
        LOAD_PAGES_REQUESTED = 4,
        LOAD_KEY_ICONS_REQUESTED = 5,
        LOAD_COMPLETE = 7,
        // A file was missing, empty or unreadable: the font never becomes
        // ready, and every wait on it ends.
        LOAD_FAILED = 8,
    };
    static constexpr uint32_t kBatchSize = 25;
    static constexpr const char* kKeyIconFile = "Keyboard.nif";

    CFontDataManager(const char* pcDatabaseName, const char* pcTextureName);
    ~CFontDataManager();
    CFontDataManager(const CFontDataManager&) = delete;
    CFontDataManager& operator=(const CFontDataManager&) = delete;

    // One step of the loading; true when the load was complete on entry.
    bool Step();
    int32_t GetLoadState() const { return m_iLoadState; }
    bool HasFailed() const { return m_iLoadState == LOAD_FAILED; }

    // The loader's two callbacks.
    bool SupplyBuffer(CFileRequest& kRequest);
    void OnLoaded(CFileRequest& kRequest);

    // Takes the database bytes as the file would deliver them; false (and
    // the failed state) for a database that cannot be used.
    bool ParseDatabase(std::vector<uint8_t> kBytes);

    // Builds the font's pages from a stream already read (tools and
    // benchmarks), without the key-icon page; the font texture.
    CEngineFontTexture* UsePages(NiStream& kStream);

    // The glyph of a code below 20000, null when the font has none; for a
    // code from 20000 up the key icon of its binding, built in one slot that
    // the next key-icon lookup overwrites, or null when no binding exists.
    const GlyphRecord* FindGlyph(uint16_t usCode);

    // Glyph batching: every 25th glyph hands the batch to the font texture.
    void AddGlyph(const GlyphDrawRecord& kRecord, float fLineHeight);
    void FlushBatch();
    void Render();

    const uint8_t* GetDatabase() const
    {
        return m_kDatabase.empty() ? nullptr : m_kDatabase.data();
    }
    uint8_t GetLineHeight() const { return m_kDatabase.size() > 2 ? m_kDatabase[2] : 0; }
    uint32_t GetPageCount() const { return m_uiPageCount; }
    uint32_t GetGlyphCount() const { return m_uiGlyphCount; }
    CEngineFontTexture* GetFontTexture() const { return m_pkFontTexture.get(); }
    uint32_t GetBatchCount() const { return m_uiBatchCount; }

private:
    void Fail(const char* pcWhat);
    void ReportMissingKeyIcon(uint16_t usCode, const char* pcWhy);

    std::vector<uint8_t> m_kDatabase;
    std::map<uint16_t, GlyphRecord> m_kGlyphs;
    int32_t m_iLoadState = LOAD_CREATED;
    std::unique_ptr<CEngineFontTexture> m_pkFontTexture;
    std::unique_ptr<CEngineFontTexture> m_pkKeyIconTexture;
    CCallBackObject<CFontDataManager> m_kCallback;
    uint32_t m_uiPageCount = 0;
    uint32_t m_uiGlyphCount = 0;
    std::string m_kDatabaseName;
    std::string m_kTextureName;
    GlyphDrawRecord m_akBatch[kBatchSize];
    float m_afLineHeights[kBatchSize] = {};
    uint32_t m_uiBatchCount = 0;
    GlyphRecord m_kKeyIconGlyph;
    std::set<uint16_t> m_kReportedCodes;
};
