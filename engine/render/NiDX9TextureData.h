#pragma once

// The device side of the engine's textures: each texture owns one of these
// as its renderer data, holding its Direct3D texture. Source data come from
// pixel data or a file's platform-ready block, converted to the closest
// format the device takes (mipmaps made, top levels skipped as asked) and
// copied into a managed texture; an unusable image gives way to the
// engine's error image. Rendered and dynamic data live in the default pool
// and are made again by the renderer around a device reset.

#include <cstdint>

#include "engine/core/image/NiPixelFormat.h"
#include "engine/core/property/NiTexture.h"
#include "sdk/d3d9/d3d9.h"

class NiDX9Renderer;
class NiDynamicTexture;
class NiPalette;
class NiPersistentSrcTextureRendererData;
class NiPixelData;
class NiRenderedCubeMap;
class NiRenderedTexture;
class NiSourceCubeMap;
class NiSourceTexture;

class NiDX9TextureData : public NiTexture::RendererData
{
public:
    enum TextureType : uint16_t
    {
        TEXTURETYPE_SOURCE = 1,
        TEXTURETYPE_RENDERED = 2,
        TEXTURETYPE_DYNAMIC = 4,
    };

    // Error codes handed to the texture error image.
    static constexpr uint32_t ERROR_FORMAT = 0x80000004;
    static constexpr uint32_t ERROR_NO_IMAGE = 0x80000005;
    static constexpr uint32_t ERROR_SIZE = 0x80000006;
    static constexpr uint32_t ERROR_CUBE_FORMAT = 0x80000007;
    static constexpr uint32_t ERROR_CUBE_NO_IMAGE = 0x80000008;
    static constexpr uint32_t ERROR_CUBE_SIZE = 0x80000009;

    ~NiDX9TextureData() override;

    uint32_t GetWidth() const override { return m_uiWidth; }
    uint32_t GetHeight() const override { return m_uiHeight; }
    const NiPixelFormat& GetPixelFormat() const { return m_kPixelFormat; }
    d3d9::IDirect3DBaseTexture9* GetD3DTexture() const { return m_pkD3DTexture; }
    uint32_t GetLevels() const { return m_usLevels; }
    uint16_t GetTextureType() const { return m_usTextureType; }
    NiTexture* GetTexture() const { return m_pkTexture; }

    // Level count, size and format of an existing device texture; false
    // when a description cannot be read or the format is palettized.
    virtual bool InitializeFromD3DTexture(d3d9::IDirect3DBaseTexture9* pkTexture);

    // The first slot of the table, in the order the source format and the
    // preferences give, whose format the image converter can make from the
    // source; null when none.
    static const NiPixelFormat* FindClosestPixelFormat(const NiPixelFormat& kSource,
                                                       const NiTexture::FormatPrefs& kPrefs,
                                                       const NiPixelFormat* const* apkTable);
    static const NiPixelFormat* FindClosestRenderTargetFormat(const NiTexture::FormatPrefs& kPrefs,
                                                              const NiPixelFormat* const* apkTable);

    // Unbinds the texture from every stage the render-state object has it
    // on.
    void ClearTextureBindings();
    // Deletes the renderer data of every texture.
    static void ClearAllTextureRendererData();

protected:
    NiDX9TextureData(NiTexture* pkTexture, NiDX9Renderer* pkRenderer, uint16_t usType);
    void ReleaseD3DTexture();
    // One level of the texture's size in the default pool (render targets,
    // dynamic textures); false, reported, when the device refuses.
    bool CreateDefaultPoolTexture(const NiPixelFormat& kFormat, uint32_t uiUsage,
                                  const char* pcWho);

    NiTexture* m_pkTexture;
    uint32_t m_uiWidth = 0;
    uint32_t m_uiHeight = 0;
    NiPixelFormat m_kPixelFormat;
    NiDX9Renderer* m_pkRenderer;
    d3d9::IDirect3DBaseTexture9* m_pkD3DTexture = nullptr;
    uint16_t m_usLevels = 0;
    uint16_t m_usTextureType;
};

class NiDX9SourceTextureData : public NiDX9TextureData
{
public:
    // The texture's data (linked to the texture), or null.
    static NiDX9SourceTextureData* Create(NiSourceTexture* pkTexture, NiDX9Renderer* pkRenderer);
    ~NiDX9SourceTextureData() override;

    // Uploads the pixel data again when its revision or palette moved.
    virtual void Update();
    NiPalette* GetPalette() const;
    bool InitializeFromD3DTexture(d3d9::IDirect3DBaseTexture9* pkTexture) override;

    // Loads a ".bmp", ".tga" or ".dds" file straight into a device
    // texture (plain, cube or volume, as the file holds); false when the
    // file cannot be read or made, or a bump-map preference meets an image
    // of no bump format.
    bool LoadTextureFile(const char* pcPath, const NiTexture::FormatPrefs& kPrefs);

    bool IsReplacementData() const { return m_bReplacementData; }
    bool GetMipmap() const { return m_bMipmap; }
    uint32_t GetTotalSize() const { return m_uiTotalSize; }
    uint32_t GetSkippedLevels() const { return m_uiSkippedLevels; }

    // Top mipmap levels left out of every source texture made from now on.
    static void SetSkipLevels(uint16_t usLevels) { ms_usSkipLevels = usLevels; }
    static uint16_t GetSkipLevels() { return ms_usSkipLevels; }

    // Copies one level of an image into a locked device surface; false
    // (nothing more is copied) when the surface cannot be read or locked,
    // or the level holds fewer bytes than its size says.
    static bool CopyLevel(const uint8_t* pucSource, uint64_t uiSourceBytes, uint32_t uiWidth,
                          uint32_t uiHeight, const NiPixelFormat& kFormat, uint32_t uiBytesPerPixel,
                          d3d9::IDirect3DSurface9* pkSurface, const char* pcWho);

protected:
    NiDX9SourceTextureData(NiSourceTexture* pkTexture, NiDX9Renderer* pkRenderer);

    bool CreateSurf(uint32_t uiWidth, uint32_t uiHeight, uint32_t uiLevels);
    // Every level (every face of a cube texture) from the image into the
    // device texture; stops at the first level that cannot be copied.
    bool CopyDataToSurface(const NiPixelData& kData);
    bool CopyRendererDataToSurface(const NiPersistentSrcTextureRendererData& kData);
    bool SetPalette(NiPalette* pkPalette);
    // A texture that asks for direct loading, loaded from its file and
    // linked to this data; false (nothing linked) otherwise.
    bool LoadDirect(NiSourceTexture* pkTexture);
    // The engine's error image for the code, in the table's replacement
    // format (six faces for cube maps); null when there is none.
    NiPointer<NiPixelData> ReplacementImage(uint32_t uiError, uint32_t uiFaces);
    // The pixel data converted to the data's format (mipmaps made when
    // wanted); replacement data as it is. Null when the converter cannot.
    NiPointer<NiPixelData> ConvertForDevice(NiPixelData* pkPixels) const;
    // The device format of a persistent block; D3DFMT_UNKNOWN when the
    // device does not take it for that kind of texture.
    static uint32_t PersistentFormat(NiDX9Renderer* pkRenderer,
                                     const NiPersistentSrcTextureRendererData& kData,
                                     uint32_t uiResourceType);
    // The device surface of a level (of a face for cube textures); null,
    // reported, when the texture does not give it.
    d3d9::IDirect3DSurface9* GetLevelSurface(uint32_t uiLevel, uint32_t uiFace, const char* pcWho);

    bool m_bReplacementData = false;
    bool m_bMipmap = false;
    uint32_t m_uiTotalSize = 0;
    NiPalette* m_pkPalette = nullptr; // one reference
    uint32_t m_uiPaletteRevision = 0;
    uint32_t m_uiSkippedLevels = 0;
    uint32_t m_uiPixelDataRevision = 0;

    static inline uint16_t ms_usSkipLevels = 0;
};

// A source cube map: six square faces of one power-of-two size in a
// managed cube texture, with mipmaps only where the device takes
// mipmapped cube textures. Nothing is skipped.
class NiDX9SourceCubeMapData : public NiDX9SourceTextureData
{
public:
    static NiDX9SourceCubeMapData* Create(NiSourceCubeMap* pkTexture, NiDX9Renderer* pkRenderer);

protected:
    NiDX9SourceCubeMapData(NiSourceCubeMap* pkTexture, NiDX9Renderer* pkRenderer);
    bool CreateCubeMap(uint32_t uiEdge, uint32_t uiLevels);
};

class NiDX9RenderedTextureData : public NiDX9TextureData
{
public:
    static NiDX9RenderedTextureData* Create(NiRenderedTexture* pkTexture,
                                            NiDX9Renderer* pkRenderer);
    ~NiDX9RenderedTextureData() override;

protected:
    NiDX9RenderedTextureData(NiRenderedTexture* pkTexture, NiDX9Renderer* pkRenderer);
};

// A cube map drawn into: a one-level render-target cube texture whose six
// faces back the cube map's six face buffers.
class NiDX9RenderedCubeMapData : public NiDX9RenderedTextureData
{
public:
    static NiDX9RenderedCubeMapData* Create(NiRenderedCubeMap* pkTexture,
                                            NiDX9Renderer* pkRenderer);

protected:
    NiDX9RenderedCubeMapData(NiRenderedCubeMap* pkTexture, NiDX9Renderer* pkRenderer);
};

class NiDX9DynamicTextureData : public NiDX9TextureData
{
public:
    static NiDX9DynamicTextureData* Create(NiDynamicTexture* pkTexture, NiDX9Renderer* pkRenderer);
    ~NiDX9DynamicTextureData() override;

    bool IsLocked() const { return m_bLocked; }
    void SetLocked(bool b) { m_bLocked = b; }
    // Without directly lockable dynamic textures: the system-memory copy
    // the application writes, uploaded at unlock. Null otherwise.
    d3d9::IDirect3DTexture9* GetSysMemTexture() const { return m_pkD3DSysMemTexture; }

protected:
    NiDX9DynamicTextureData(NiDynamicTexture* pkTexture, NiDX9Renderer* pkRenderer);

    d3d9::IDirect3DTexture9* m_pkD3DSysMemTexture = nullptr; // one reference
    bool m_bLocked = false;
};
