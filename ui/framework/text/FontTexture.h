#pragma once
// Font pages and glyph quads. A font texture loads a scene file whose
// top-level objects are its page textures, gives every page a pool of glyph
// geometries (25 quads each), fills one geometry per page per batch of up to
// 25 glyphs, and renders all filled geometries of the frame in page order in
// one renderer batch. Page 1 of the game's font is the key-icon page.
#include <cstdint>
#include <vector>

#include "engine/core/geometry/NiScreenElements.h"
#include "engine/core/object/NiSmartPointer.h"
#include "engine/core/property/NiAlphaProperty.h"
#include "engine/core/property/NiTexture.h"
#include "engine/core/property/NiTexturingProperty.h"
#include "engine/core/property/NiVertexColorProperty.h"
#include "engine/core/property/NiZBufferProperty.h"
#include "ui/framework/text/GlyphRecord.h"
#include "ui/framework/text/ScreenMetrics.h"

class CCallBackObjectBase;
class NiMaterial;
class NiStream;
struct CFileRequest;

// The abstract font texture.
class CFontTexture
{
public:
    virtual uint32_t GetTextureWidth() const = 0;
    virtual uint32_t GetTextureHeight() const = 0;
    virtual ~CFontTexture();
    // Starts loading the page file; the loader's answer (1 queued).
    virtual int Load(const char* pcDataName, CCallBackObjectBase* pkCallback, void* pvOwner) = 0;
    virtual void OnBufferRequest(CFileRequest& kRequest) = 0;
    virtual void OnLoaded(CFileRequest& kRequest) = 0;
    // A batch of 1 to 25 glyphs, with one line height per glyph.
    virtual void DrawGlyphs(uint32_t uiCount, const GlyphDrawRecord* pkRecords,
                            const float* pfLineHeights) = 0;
    virtual bool IsLoaded() const = 0;
    virtual void Render() = 0;
    virtual NiMaterial* GetMaterial() const = 0;
};

// A glyph geometry: screen elements that know their page.
class FontCustomGeometry : public NiScreenElements
{
    NiDeclareRTTI;

public:
    static constexpr int kQuads = 25;

    FontCustomGeometry();
    int32_t GetPageIndex() const { return m_iPageIndex; }
    void SetPageIndex(int32_t iPage) { m_iPageIndex = iPage; }

private:
    int32_t m_iPageIndex = -1;
};

using FontCustomGeometryPtr = NiPointer<FontCustomGeometry>;

// The material of the glyph geometries comes from a factory that the
// material library registers (the font material over the standard
// material, whose shader rebinds the page texture only on a page change).
// Without one the geometries draw with the renderer's default material.
using FontMaterialFactory = NiMaterial* (*)();
void SetFontMaterialFactory(FontMaterialFactory pfnFactory);

class CEngineFontTexture : public CFontTexture
{
public:
    // One page: its texture, texturing property and pool of geometries.
    class FontTextureObject : public NiRefObject
    {
    public:
        FontTextureObject();
        // Makes the next free pool geometry current; false when the frame
        // has used the whole pool.
        bool TakeGeometry();

        std::vector<FontCustomGeometryPtr> m_kPool;
        FontCustomGeometry* m_pkCurrent = nullptr;
        uint32_t m_uiFreeCount = 0;
        NiTexturePtr m_spTexture;
        NiPointer<NiTexturingProperty> m_spTexturing;
        uint32_t m_uiQuadIndex = 0;
        uint32_t m_uiGlyphCount = 0;
    };
    using FontTextureObjectPtr = NiPointer<FontTextureObject>;

    explicit CEngineFontTexture(uint32_t uiPageCount);
    ~CEngineFontTexture() override;

    uint32_t GetTextureWidth() const override;
    uint32_t GetTextureHeight() const override;
    int Load(const char* pcDataName, CCallBackObjectBase* pkCallback, void* pvOwner) override;
    void OnBufferRequest(CFileRequest& kRequest) override {}
    void OnLoaded(CFileRequest& kRequest) override;
    void DrawGlyphs(uint32_t uiCount, const GlyphDrawRecord* pkRecords,
                    const float* pfLineHeights) override;
    bool IsLoaded() const override { return m_bLoaded; }
    void Render() override;
    NiMaterial* GetMaterial() const override { return m_spMaterial; }

    // Builds the pages from a stream that holds the page textures (what the
    // loaded notification does with the loader's stream).
    void BuildPages(NiStream& kStream);
    // Appends the first page of another font texture (the key-icon page);
    // the page's geometries take their new page number.
    void AppendPageOf(const CEngineFontTexture& kOther);

    uint32_t GetPageCount() const { return static_cast<uint32_t>(m_kPages.size()); }
    FontTextureObject* GetPage(uint32_t uiPage) const
    {
        return uiPage < m_kPages.size() ? m_kPages[uiPage].data() : nullptr;
    }
    const std::vector<FontCustomGeometry*>& GetRenderList() const { return m_kRenderList; }
    NiStream* GetStream() const { return m_pkStream; }

private:
    void BuildGeometry(FontTextureObject& kPage, int32_t iPageIndex, bool bFreshPool);

    std::vector<FontCustomGeometry*> m_kRenderList;
    NiPointer<NiMaterial> m_spMaterial;
    uint32_t m_uiPageCount;
    std::vector<FontTextureObjectPtr> m_kPages;
    CSizeRecord m_kTextureSize;
    CSizeRecord m_kScreenSize;
    NiStream* m_pkStream = nullptr;
    bool m_bLoaded = false;
    NiPointer<NiVertexColorProperty> m_spVertexColor;
    NiPointer<NiAlphaProperty> m_spAlpha;
    NiPointer<NiZBufferProperty> m_spZBuffer;
};
