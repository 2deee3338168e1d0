/*
 * Turns batches of glyph draw records into screen-space quads on pooled per-page geometries and
 * renders them. BuildPages, run on load completion or directly with a stream, gives each page its
 * texture and 25 empty geometries that share one set of vertex-color, alpha and z-buffer
 * properties. Each DrawGlyphs call takes one geometry per page the batch touches, building an
 * extra one once the frame has used the whole pool, fills one quad per glyph and queues the
 * geometry. Render sorts the queue by page, draws it in one renderer batch, then empties the
 * geometries and frees the whole pool for the next frame.
 */
#include "ui/framework/text/FontTexture.h"

#include "engine/core/geometry/NiMaterial.h"
#include "engine/core/object/NiStream.h"
#include "engine/core/scene/NiRenderer.h"
#include "platform/CFileManager.h"

NiImplementRTTI(FontCustomGeometry, NiScreenElements);

namespace
{
// Read only when BuildPages runs, so a factory registered later does not reach pages already
// built.
FontMaterialFactory s_pfnMaterialFactory = nullptr;

// Used both by the properties BuildPages shares and by the copies BuildGeometry makes, so both
// kinds of geometry draw alike.
constexpr uint16_t kVertexColorFlags = 0x0010;
constexpr uint16_t kAlphaFlags = 0x02ED;
constexpr uint16_t kZBufferFlags = 0x000C;

NiScreenElementsData* NewGlyphData()
{
    auto* pkData =
        new NiScreenElementsData(false, true, 1, FontCustomGeometry::kQuads, 1, 100, 4, 50, 2);
    // Volatile because every batch rewrites the vertices and Render removes all polygons each
    // frame.
    pkData->SetConsistency(NiGeometryData::VOLATILE);
    return pkData;
}
} // namespace

void SetFontMaterialFactory(FontMaterialFactory pfnFactory)
{
    s_pfnMaterialFactory = pfnFactory;
}

CFontTexture::~CFontTexture() = default;

FontCustomGeometry::FontCustomGeometry() : NiScreenElements(NewGlyphData()) {}

CEngineFontTexture::FontTextureObject::FontTextureObject()
{
    m_kPool.reserve(FontCustomGeometry::kQuads);
}

// Pages start with no texture or geometry, and nothing draws until BuildPages fills them.
CEngineFontTexture::CEngineFontTexture(uint32_t uiPageCount) : m_uiPageCount(uiPageCount)
{
    m_kRenderList.reserve(256);
    for (uint32_t i = 0; i < uiPageCount; ++i)
        m_kPages.push_back(new FontTextureObject);
}

CEngineFontTexture::~CEngineFontTexture()
{
    // Page objects are reference counted: clearing drops this texture's hold, and a page shared
    // with another texture lives on while that texture holds it.
    delete m_pkStream;
    m_spMaterial = nullptr;
    m_kPages.clear();
    m_kRenderList.clear();
}

uint32_t CEngineFontTexture::GetTextureWidth() const
{
    // Only page 0 is measured, and the result is 0 when that page has no texture.
    const FontTextureObject* pkPage = GetPage(0);
    return pkPage && pkPage->m_spTexturing && pkPage->m_spTexture ? pkPage->m_spTexture->GetWidth()
                                                                  : 0;
}

uint32_t CEngineFontTexture::GetTextureHeight() const
{
    const FontTextureObject* pkPage = GetPage(0);
    return pkPage && pkPage->m_spTexturing && pkPage->m_spTexture ? pkPage->m_spTexture->GetHeight()
                                                                  : 0;
}

int CEngineFontTexture::Load(const char* pcDataName, CCallBackObjectBase* pkCallback, void*)
{
    // A second Load discards the previous stream. The stream goes to the loader with the request,
    // OnLoaded builds the pages from it, and 0 is returned when there is no loader.
    delete m_pkStream;
    m_pkStream = new NiStream;
    CFileManager* pkLoader = CFileManager::GetInstance();
    return pkLoader ? pkLoader->RequestLoadWithParam(pcDataName, pkCallback, m_pkStream, 0) : 0;
}

void CEngineFontTexture::OnLoaded(CFileRequest&)
{
    if (m_pkStream)
        BuildPages(*m_pkStream);
}

void CEngineFontTexture::BuildGeometry(FontTextureObject& kPage, int32_t iPageIndex,
                                       bool bFreshPool)
{
    FontCustomGeometryPtr spGeometry = new FontCustomGeometry;
    NiScreenElementsData* pkData = spGeometry->GetData();
    // A pool geometry starts with 25 zero-size rectangles, so a batch that uses fewer quads leaves
    // the rest invisible.
    if (bFreshPool)
        for (int q = 0; q < FontCustomGeometry::kQuads; ++q)
            pkData->SetRectangle(pkData->Insert(4), 0.0f, 0.0f, 0.0f, 0.0f);
    // A page without a texture gets untextured geometries.
    if (kPage.m_spTexturing)
        spGeometry->AttachProperty(kPage.m_spTexturing);
    if (bFreshPool)
    {
        // Pool geometries share the texture's property objects, which BuildPages creates before
        // building any geometry.
        spGeometry->AttachProperty(m_spVertexColor);
        spGeometry->AttachProperty(m_spAlpha);
        spGeometry->AttachProperty(m_spZBuffer);
    }
    else
    {
        // A geometry that a busy frame adds gets property objects of its own
        // with the same settings.
        auto* pkVertexColor = new NiVertexColorProperty;
        pkVertexColor->SetFlags(kVertexColorFlags);
        auto* pkAlpha = new NiAlphaProperty;
        pkAlpha->SetFlags(kAlphaFlags);
        pkAlpha->SetTestRef(0);
        auto* pkZBuffer = new NiZBufferProperty;
        pkZBuffer->SetFlags(kZBufferFlags);
        spGeometry->AttachProperty(pkVertexColor);
        spGeometry->AttachProperty(pkAlpha);
        spGeometry->AttachProperty(pkZBuffer);
    }
    spGeometry->UpdateProperties();
    spGeometry->SetPageIndex(iPageIndex);
    if (m_spMaterial)
        spGeometry->ApplyAndSetActiveMaterial(m_spMaterial);
    if (bFreshPool)
        spGeometry->SetDefaultMaterialNeedsUpdateFlag(false);
    kPage.m_kPool.push_back(spGeometry);
    // Pool geometries count as free for TakeGeometry. An extra geometry becomes the page's current
    // one at once but still joins the pool, so the pool keeps the busiest frame's size.
    if (bFreshPool)
        ++kPage.m_uiFreeCount;
    else
        kPage.m_pkCurrent = spGeometry;
}

void CEngineFontTexture::BuildPages(NiStream& kStream)
{
    // Object i becomes page i; objects past the page count are ignored, and pages past the object
    // count stay untextured.
    for (uint32_t i = 0; i < kStream.GetObjectCount() && i < m_kPages.size(); ++i)
        // An object that is not a texture leaves its page without one.
        m_kPages[i]->m_spTexture = NiDynamicCast(NiTexture, kStream.GetObjectAt(i));

    m_spVertexColor = new NiVertexColorProperty;
    m_spVertexColor->SetFlags(kVertexColorFlags);
    m_spAlpha = new NiAlphaProperty;
    m_spAlpha->SetFlags(kAlphaFlags);
    m_spAlpha->SetTestRef(0);
    m_spZBuffer = new NiZBufferProperty;
    m_spZBuffer->SetFlags(kZBufferFlags);

    m_spMaterial = s_pfnMaterialFactory ? s_pfnMaterialFactory() : nullptr;

    for (uint32_t i = 0; i < m_kPages.size(); ++i)
    {
        FontTextureObject& kPage = *m_kPages[i];
        // Made before the page's geometries because BuildGeometry attaches it.
        if (kPage.m_spTexture)
        {
            kPage.m_spTexturing = new NiTexturingProperty;
            auto* pkBase = new NiTexturingProperty::Map(kPage.m_spTexture, 0,
                                                        NiTexturingProperty::CLAMP_S_CLAMP_T,
                                                        NiTexturingProperty::FILTER_BILERP);
            kPage.m_spTexturing->SetBaseMap(pkBase);
            kPage.m_spTexturing->SetApplyMode(NiTexturingProperty::APPLY_MODULATE);
        }
        for (int g = 0; g < FontCustomGeometry::kQuads; ++g)
            BuildGeometry(kPage, static_cast<int32_t>(i), true);
    }

    // DrawGlyphs uses these cached build-time sizes. m_bLoaded is set last, after every page has
    // its pool, and this is what Step waits for.
    m_kTextureSize =
        CSizeRecord(static_cast<int>(GetTextureWidth()), static_cast<int>(GetTextureHeight()));
    const CScreenMetrics& kMetrics = GetScreenMetrics();
    m_kScreenSize =
        CSizeRecord(static_cast<int>(kMetrics.GetWidth()), static_cast<int>(kMetrics.GetHeight()));
    m_bLoaded = true;
}

void CEngineFontTexture::AppendPageOf(const CEngineFontTexture& kOther)
{
    // The page object is shared, not copied, and its geometries are renumbered to their place
    // here, so the other texture's geometries report the new index too.
    FontTextureObject* pkPage = kOther.GetPage(0);
    if (!pkPage)
        return;
    const auto iIndex = static_cast<int32_t>(m_kPages.size());
    for (const FontCustomGeometryPtr& spGeometry : pkPage->m_kPool)
        spGeometry->SetPageIndex(iIndex);
    m_kPages.push_back(pkPage);
}

bool CEngineFontTexture::FontTextureObject::TakeGeometry()
{
    if (!m_uiFreeCount)
        return false;
    // Geometries are handed out from the end of the free range down to index 0; Render resets the
    // count to the pool size.
    m_pkCurrent = m_kPool[--m_uiFreeCount];
    return true;
}

void CEngineFontTexture::DrawGlyphs(uint32_t uiCount, const GlyphDrawRecord* pkRecords,
                                    const float* pfLineHeights)
{
    // A batch that arrives before BuildPages is dropped.
    if (!m_bLoaded)
        return;
    // First pass: count each page's glyphs and give the page one current geometry at its first
    // glyph, so a batch uses at most one geometry per page.
    for (FontTextureObjectPtr& spPage : m_kPages)
    {
        spPage->m_uiQuadIndex = 0;
        spPage->m_uiGlyphCount = 0;
    }
    for (uint32_t k = 0; k < uiCount; ++k)
    {
        const uint32_t uiPage = pkRecords[k].kGlyph.ucPage;
        // Records naming a page this texture lacks are skipped in both passes.
        if (uiPage >= m_kPages.size())
            continue;
        FontTextureObject& kPage = *m_kPages[uiPage];
        if (kPage.m_uiGlyphCount++ == 0)
        {
            if (!kPage.TakeGeometry())
                BuildGeometry(kPage, static_cast<int32_t>(uiPage), false);
        }
    }

    const float fScreenW = m_kScreenSize.fWidth;
    const float fScreenH = m_kScreenSize.fHeight;
    const float fPageW = m_kTextureSize.fWidth;
    const float fPageH = m_kTextureSize.fHeight;
    for (uint32_t k = 0; k < uiCount; ++k)
    {
        const GlyphDrawRecord& kRecord = pkRecords[k];
        const uint32_t uiPage = kRecord.kGlyph.ucPage;
        if (uiPage >= m_kPages.size())
            continue;
        FontTextureObject& kPage = *m_kPages[uiPage];
        NiScreenElementsData* pkData = kPage.m_pkCurrent->GetData();
        // Grows the geometry to the page's glyph count in this batch; geometries emptied by Render
        // start from zero polygons.
        while (pkData->GetNumPolygons() < static_cast<int>(kPage.m_uiGlyphCount))
            pkData->Insert(4);

        // Positions are fractions of the screen: at 1280 by 720, a glyph at x 640 with width 16
        // and scale 1 spans 0.5 to 0.5125.
        float fX = kRecord.fX / fScreenW;
        float fY = kRecord.fY / fScreenH;
        const float fSX = kRecord.fScaleX;
        const float fSY = kRecord.fScaleY;
        float fH = pfLineHeights[k];
        int iWidth = kRecord.kGlyph.ucWidth;
        float fS0 = 0.0f, fT0 = 0.0f, fS1 = 0.0f, fT1 = 0.0f;
        float fLeft, fTop, fRight, fBottom;
        if (uiPage != kKeyIconPage)
        {
            // Every text page is mapped by page 0's size, and the line height serves as the
            // glyph's height in texels: usX 32 and width 16 on a 256-pixel page give s 0.125 to
            // 0.1875. With no size the coordinates stay zero.
            if (fPageW > 0.0f && fPageH > 0.0f)
            {
                fS0 = kRecord.kGlyph.usX / fPageW;
                fT0 = kRecord.kGlyph.usY / fPageH;
                fS1 = (kRecord.kGlyph.usX + iWidth) / fPageW;
                fT1 = (kRecord.kGlyph.usY + static_cast<int>(fH)) / fPageH;
            }
            fLeft = fX;
            fTop = fY;
            fRight = fX + fSX * iWidth / fScreenW;
            fBottom = fY + fSY * fH / fScreenH;
        }
        else
        {
            const uint16_t usIcon = kRecord.kGlyph.usX;
            // Key icons map through their icon rectangle over the atlas size instead; a kNoKeyIcon
            // record, or one without a rectangle, keeps zero coordinates.
            if (const KeyIconRect* pkIcon = usIcon != kNoKeyIcon ? GetKeyIconRect(usIcon) : nullptr)
            {
                fS0 = pkIcon->iLeft / kKeyIconAtlasWidth;
                fT0 = pkIcon->iTop / kKeyIconAtlasHeight;
                fS1 = pkIcon->iRight / kKeyIconAtlasWidth;
                fT1 = pkIcon->iBottom / kKeyIconAtlasHeight;
            }
            // Icons 256 and 257 are drawn 1.5 times as large and moved 12 scaled pixels up and to
            // the left.
            if (usIcon == 256 || usIcon == 257)
            {
                fX -= 12.0f * fSX / fScreenW;
                fY -= 12.0f * fSY / fScreenH;
                iWidth = iWidth * 3 / 2;
                fH *= 1.5f;
            }
            fLeft = fX;
            // Every key icon sits 5 scaled pixels lower and is 1.25 times its width wide, from the
            // division by 0.8.
            fTop = fY + 5.0f * fSY / fScreenH;
            fRight = fX + fSX * iWidth / 0.8f / fScreenW;
            fBottom = fY + fSY * fH / fScreenH;
        }

        // Quads fill in glyph order within a page; vertices run top-left, bottom-left,
        // bottom-right, top-right, with texture coordinates at the matching corners.
        const int iQuad = static_cast<int>(kPage.m_uiQuadIndex++);
        pkData->SetVertex(iQuad, 0, NiPoint2(fLeft, fTop));
        pkData->SetVertex(iQuad, 1, NiPoint2(fLeft, fBottom));
        pkData->SetVertex(iQuad, 2, NiPoint2(fRight, fBottom));
        pkData->SetVertex(iQuad, 3, NiPoint2(fRight, fTop));
        const NiPoint2 akUV[4] = {{fS0, fT0}, {fS0, fT1}, {fS1, fT1}, {fS1, fT0}};
        pkData->SetTextures(iQuad, 0, akUV);
        pkData->SetColors(iQuad,
                          NiColorA(kRecord.fRed, kRecord.fGreen, kRecord.fBlue, kRecord.fAlpha));
    }

    // Each page the batch used queues its current geometry, so a page appears in the frame's list
    // once per batch that touched it.
    for (FontTextureObjectPtr& spPage : m_kPages)
        if (spPage->m_uiGlyphCount && spPage->m_pkCurrent)
            m_kRenderList.push_back(spPage->m_pkCurrent);
}

void CEngineFontTexture::Render()
{
    if (m_kRenderList.empty())
        return;
    // Page order, keeping the order of the list within a page: all text of
    // the frame before all key icons, one texture change per page change.
    // An insertion sort: stable and in place (std::stable_sort takes a buffer
    // from the heap every frame), and the list is a few dozen geometries
    // already nearly in page order.
    for (size_t i = 1; i < m_kRenderList.size(); i++)
    {
        FontCustomGeometry* pkMoving = m_kRenderList[i];
        const int32_t iPage = pkMoving->GetPageIndex();
        size_t j = i;
        for (; j > 0 && m_kRenderList[j - 1]->GetPageIndex() > iPage; j--)
            m_kRenderList[j] = m_kRenderList[j - 1];
        m_kRenderList[j] = pkMoving;
    }
    // All geometries draw in one batch opened with the first geometry's property and effect
    // states; without a renderer the frame's text is still discarded below.
    if (NiRenderer* pkRenderer = NiRenderer::GetRenderer())
    {
        FontCustomGeometry* pkFirst = m_kRenderList.front();
        pkRenderer->BeginBatch(pkFirst->GetPropertyState(), pkFirst->GetEffectState());
        if (pkRenderer->IsBatchOpen())
        {
            for (FontCustomGeometry* pkGeometry : m_kRenderList)
                pkRenderer->BatchRenderShape(pkGeometry);
            pkRenderer->EndBatch();
        }
    }
    // Emptying the geometries and restoring every page's free count to the whole pool, extra
    // geometries included, readies them for the next frame's batches.
    for (FontCustomGeometry* pkGeometry : m_kRenderList)
        pkGeometry->GetData()->RemoveAll();
    m_kRenderList.clear();
    for (FontTextureObjectPtr& spPage : m_kPages)
        spPage->m_uiFreeCount = static_cast<uint32_t>(spPage->m_kPool.size());
}
