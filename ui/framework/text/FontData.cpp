/*
 * Loads the font in a fixed order driven by repeated Step calls: first the glyph database through
 * the file loader, then the page file into a font texture sized by the database's page count, then
 * the key-icon page, which is appended to the font texture as one more page. The loader's two
 * callbacks choose their work by the current load state, so each request sets that state before it
 * is made. Once loaded, FindGlyph maps character codes to glyph records. AddGlyph and FlushBatch
 * pass draw records to the font texture in batches of 25, and its Render draws what the flushed
 * batches filled.
 */
#include "ui/framework/text/FontData.h"

#include "Src/VeylithLite/vyControllerMapping.h"
#include "ui/framework/UILog.h"

namespace
{
constexpr size_t kHeaderSize = 8;
constexpr size_t kRecordSize = 8;
// Distinct codes reported without a key icon before the reports stop.
constexpr size_t kMaxReportedCodes = 64;

// Little-endian: the bytes 0x2C, 0x01 give 300.
uint16_t ReadU16(const uint8_t* pucBytes)
{
    return static_cast<uint16_t>(pucBytes[0] | (pucBytes[1] << 8));
}
} // namespace

// Null names become empty strings, and the callback routes the loader's buffer request and
// completion to SupplyBuffer and OnLoaded.
CFontDataManager::CFontDataManager(const char* pcDatabaseName, const char* pcTextureName)
    : m_kCallback(this, &CFontDataManager::SupplyBuffer, &CFontDataManager::OnLoaded),
      m_kDatabaseName(pcDatabaseName ? pcDatabaseName : ""),
      m_kTextureName(pcTextureName ? pcTextureName : "")
{
}

CFontDataManager::~CFontDataManager()
{
    // No callback may reach the textures or the database once they go.
    m_kCallback.Withdraw();
    m_pkKeyIconTexture.reset();
    m_pkFontTexture.reset();
    m_kGlyphs.clear();
}

// Only the first failure is logged, so a second missing file in the same load adds no message; the
// failed state is final because Step has no case for it.
void CFontDataManager::Fail(const char* pcWhat)
{
    if (m_iLoadState != LOAD_FAILED)
        UILog("font: %s; text is not drawn", pcWhat);
    m_iLoadState = LOAD_FAILED;
}

bool CFontDataManager::Step()
{
    // The state on entry decides the result, so the call that reaches LOAD_COMPLETE still returns
    // false and the caller sees true only on the next call.
    const int32_t iEntry = m_iLoadState;
    switch (m_iLoadState)
    {
    case LOAD_CREATED:
    {
        // Set before the request: if the loader calls back during RequestLoad, SupplyBuffer and
        // OnLoaded must already choose the database branch.
        m_iLoadState = LOAD_DATABASE_REQUESTED;
        CFileManager* pkLoader = CFileManager::GetInstance();
        if (!pkLoader || !pkLoader->RequestLoad(m_kDatabaseName.c_str(), &m_kCallback, 0))
            Fail("the font database could not be requested");
        break;
    }
    // Reached only through OnLoaded after ParseDatabase accepted the bytes; the page count it read
    // sizes the font texture.
    case LOAD_DATABASE_DELIVERED:
        m_iLoadState = LOAD_PAGES_REQUESTED;
        m_pkFontTexture = std::make_unique<CEngineFontTexture>(m_uiPageCount);
        if (!m_pkFontTexture->Load(m_kTextureName.c_str(), &m_kCallback, this))
            Fail("the font pages could not be requested");
        break;
    // IsLoaded turns true once the texture's OnLoaded has built its pages, and until then each
    // step waits here.
    case LOAD_PAGES_REQUESTED:
        if (m_pkFontTexture->IsLoaded())
        {
            m_pkKeyIconTexture = std::make_unique<CEngineFontTexture>(1);
            // Set before Load for the same reason as the database request, so callbacks during
            // Load reach the key-icon texture.
            m_iLoadState = LOAD_KEY_ICONS_REQUESTED;
            if (!m_pkKeyIconTexture->Load(kKeyIconFile, &m_kCallback, this))
                Fail("the key-icon page could not be requested");
        }
        break;
    case LOAD_KEY_ICONS_REQUESTED:
        if (m_pkKeyIconTexture->IsLoaded())
        {
            // The key-icon page object is shared into the font texture, not copied; with the
            // one-page font it becomes page 1.
            m_pkFontTexture->AppendPageOf(*m_pkKeyIconTexture);
            m_iLoadState = LOAD_COMPLETE;
        }
        break;
    default: break;
    }
    return iEntry == LOAD_COMPLETE;
}

bool CFontDataManager::SupplyBuffer(CFileRequest& kRequest)
{
    if (kRequest.size == 0)
    {
        // A missing or empty file: nothing more will come for this load.
        Fail(m_iLoadState == LOAD_DATABASE_REQUESTED ? "the font database is missing or empty"
             : m_iLoadState == LOAD_PAGES_REQUESTED  ? "the font pages are missing or empty"
                                                     : "the key-icon page is missing or empty");
        return false;
    }
    if (m_iLoadState == LOAD_DATABASE_REQUESTED)
    {
        // The buffer is sized to the whole file and owned here; OnLoaded later moves it out and
        // trims it to the bytes actually read.
        m_kDatabase.assign(kRequest.size, 0);
        kRequest.buffer = m_kDatabase.data();
    }
    else if (m_iLoadState == LOAD_PAGES_REQUESTED && m_pkFontTexture)
        m_pkFontTexture->OnBufferRequest(kRequest);
    else if (m_iLoadState == LOAD_KEY_ICONS_REQUESTED && m_pkKeyIconTexture)
        m_pkKeyIconTexture->OnBufferRequest(kRequest);
    return true;
}

void CFontDataManager::OnLoaded(CFileRequest& kRequest)
{
    if (m_iLoadState == LOAD_DATABASE_REQUESTED)
    {
        // Moving out empties m_kDatabase so that ParseDatabase takes it back as the only copy; a
        // short read (readCount below the size) shrinks it first.
        std::vector<uint8_t> kBytes = std::move(m_kDatabase);
        kBytes.resize(std::min<size_t>(kBytes.size(), kRequest.readCount));
        // A rejected database has already set the failed state in ParseDatabase, so the load stops
        // here.
        if (ParseDatabase(std::move(kBytes)))
            m_iLoadState = LOAD_DATABASE_DELIVERED;
    }
    else if (m_iLoadState == LOAD_PAGES_REQUESTED && m_pkFontTexture)
    {
        m_pkFontTexture->OnLoaded(kRequest);
        // Only page 0 is checked because DrawGlyphs maps every text glyph's texture coordinates by
        // that page's size.
        if (m_pkFontTexture->GetTextureWidth() == 0)
            UILog("font: the first page has no texture size; glyphs draw untextured");
    }
    else if (m_iLoadState == LOAD_KEY_ICONS_REQUESTED && m_pkKeyIconTexture)
        m_pkKeyIconTexture->OnLoaded(kRequest);
}

bool CFontDataManager::ParseDatabase(std::vector<uint8_t> kBytes)
{
    m_kGlyphs.clear();
    m_kDatabase = std::move(kBytes);
    if (m_kDatabase.size() < kHeaderSize)
    {
        Fail("the font database is shorter than its header");
        return false;
    }
    // Byte 2, the line height, stays in the kept buffer for GetLineHeight.
    m_uiPageCount = m_kDatabase[3];
    m_uiGlyphCount = ReadU16(m_kDatabase.data());
    if (m_uiPageCount != 1)
    {
        Fail("the font database must name exactly one page");
        return false;
    }
    // A count beyond the bytes delivered is cut to the whole records there.
    const size_t uiRecords =
        std::min<size_t>(m_uiGlyphCount, (m_kDatabase.size() - kHeaderSize) / kRecordSize);
    // Example: a header count of 300 in a 1,608-byte file gives (1608 - 8) / 8 = 200 records, so
    // 200 are read and the gap is logged; m_uiGlyphCount keeps the header's 300.
    if (uiRecords < m_uiGlyphCount)
        UILog("font: the database holds %zu of its %u glyphs", uiRecords, m_uiGlyphCount);
    for (size_t i = 0; i < uiRecords; ++i)
    {
        const uint8_t* pucRecord = m_kDatabase.data() + kHeaderSize + i * kRecordSize;
        GlyphRecord kGlyph;
        kGlyph.usCode = ReadU16(pucRecord);
        kGlyph.usX = ReadU16(pucRecord + 2);
        kGlyph.usY = ReadU16(pucRecord + 4);
        kGlyph.ucWidth = pucRecord[6];
        kGlyph.ucPage = pucRecord[7];
        // Codes from 20000 up are key icons; pages past the font's own
        // cannot be drawn.
        if (kGlyph.usCode >= kKeyIconCodeBase || kGlyph.ucPage >= m_uiPageCount)
            continue;
        m_kGlyphs.emplace(kGlyph.usCode, kGlyph); // the first record of a code wins
    }
    return true;
}

CEngineFontTexture* CFontDataManager::UsePages(NiStream& kStream)
{
    // A page count of zero, as before any database was parsed, still gives one page; the load
    // state is left as it is.
    m_pkFontTexture = std::make_unique<CEngineFontTexture>(m_uiPageCount ? m_uiPageCount : 1);
    m_pkFontTexture->BuildPages(kStream);
    return m_pkFontTexture.get();
}

void CFontDataManager::ReportMissingKeyIcon(uint16_t usCode, const char* pcWhy)
{
    // The size check comes first, so once 64 codes are recorded nothing more is inserted or
    // logged, and a recorded code is never logged twice.
    if (m_kReportedCodes.size() < kMaxReportedCodes && m_kReportedCodes.insert(usCode).second)
        UILog("font: U+%04X has no glyph and %s; the fallback glyph is drawn", usCode, pcWhy);
}

const GlyphRecord* CFontDataManager::FindGlyph(uint16_t usCode)
{
    if (usCode < kKeyIconCodeBase)
    {
        auto it = m_kGlyphs.find(usCode);
        return it != m_kGlyphs.end() ? &it->second : nullptr;
    }
    // Offsets 0 to 99 from the base name an action's first binding and 100 up its second: 20003
    // gives action 3, slot 0, and 20105 gives action 5, slot 1.
    int32_t iAction = static_cast<uint16_t>(usCode - kKeyIconCodeBase);
    int32_t iSlot = 0;
    if (iAction >= 100)
    {
        iAction -= 100;
        iSlot = 1;
    }
    const ControllerMapping* pkMapping = vyGetMappings().current;
    if (!pkMapping)
    {
        ReportMissingKeyIcon(usCode, "there is no controller mapping");
        return nullptr;
    }
    if (iAction >= pkMapping->inputs.Count())
    {
        ReportMissingKeyIcon(usCode, "names no action of the mapping");
        return nullptr;
    }
    const ControllerInput* pkInput = pkMapping->inputs[iAction];
    if (!pkInput || iSlot >= pkInput->bindings.Count())
    {
        ReportMissingKeyIcon(usCode, "names no binding of its action");
        return nullptr;
    }
    const InputBinding& kBinding = pkInput->bindings[iSlot];
    int32_t iIcon = GetBindingGlyphCode(pkMapping->controller, kBinding.type, kBinding.index);
    // A binding without a mapped glyph code uses its raw index as the icon number.
    if (iIcon < 0)
        iIcon = kBinding.index;
    // A binding whose icon has no rectangle still yields a record, marked with kNoKeyIcon so that
    // DrawGlyphs leaves its texture coordinates at zero.
    const bool bHasIcon = iIcon >= 0 && GetKeyIconRect(static_cast<uint32_t>(iIcon)) != nullptr;
    m_kKeyIconGlyph.usCode = usCode;
    m_kKeyIconGlyph.usX = bHasIcon ? static_cast<uint16_t>(iIcon) : kNoKeyIcon;
    m_kKeyIconGlyph.usY = 0;
    m_kKeyIconGlyph.ucWidth = kKeyIconWidth;
    m_kKeyIconGlyph.ucPage = kKeyIconPage;
    return &m_kKeyIconGlyph;
}

void CFontDataManager::AddGlyph(const GlyphDrawRecord& kRecord, float fLineHeight)
{
    // The count is always below 25 on entry, because reaching 25 flushes and resets it.
    m_akBatch[m_uiBatchCount] = kRecord;
    m_afLineHeights[m_uiBatchCount] = fLineHeight;
    if (++m_uiBatchCount == kBatchSize)
        FlushBatch();
}

// Glyphs still waiting here when Render runs are not drawn, so a partial batch must be flushed
// first; without a font texture the batch is dropped.
void CFontDataManager::FlushBatch()
{
    if (m_uiBatchCount == 0)
        return;
    if (m_pkFontTexture)
        m_pkFontTexture->DrawGlyphs(m_uiBatchCount, m_akBatch, m_afLineHeights);
    m_uiBatchCount = 0;
}

void CFontDataManager::Render()
{
    if (m_pkFontTexture)
        m_pkFontTexture->Render();
}
