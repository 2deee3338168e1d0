#pragma once

#include <cstdint>

#include "engine/core/image/NiPixelData.h"
#include "engine/core/property/NiPersistentSrcTextureRendererData.h"
#include "engine/core/property/NiTexture.h"
#include "engine/core/system/NiFixedString.h"

// A texture whose image comes from a file or from pixel data in memory. A
// file may carry the image as plain pixel data or as a platform-ready block
// (persistent renderer data). Texture palettes find shared textures by its
// file name. With preload on, renderer data is made as soon as the texture
// is created or linked; with destroy-application-data on, a static texture
// then drops its pixel data.
class NiSourceTexture : public NiTexture
{
    NiDeclareRTTI;
    NiDeclareStream;

public:
    // A texture named by an image file. The name is stored with standard
    // separators; null for a missing, empty or over-long name, and null
    // when preload is on and the renderer refuses the texture.
    static NiSourceTexture* Create(const char* pcFileName);
    static NiSourceTexture* Create(const char* pcFileName, const FormatPrefs& kPrefs,
                                   bool bLoadDirectToRendererHint = false,
                                   bool bSrcRendererDataIsPersistent = false);
    // A texture holding the pixel data and no file name; null for null
    // data or when preload is on and the renderer refuses it.
    static NiSourceTexture* Create(NiPixelData* pkPixelData, const FormatPrefs& kPrefs);

    // The standardised name, and the name actually opened.
    const NiFixedString& GetFilename() const { return m_kFilename; }
    const NiFixedString& GetPlatformSpecificFilename() const { return m_kPlatformFilename; }

    uint32_t GetWidth() const override;
    uint32_t GetHeight() const override;

    NiPixelData* GetSourcePixelData() const { return m_spSrcPixelData; }
    // The platform-ready block a file carried instead of pixel data.
    NiPersistentSrcTextureRendererData* GetPersistentSourceRendererData() const
    {
        return m_spPersistentSrcRendererData;
    }
    bool GetStatic() const { return m_bStatic; }
    void SetStatic(bool b) { m_bStatic = b; }
    bool GetLoadDirectToRendererHint() const { return m_bLoadDirectToRendererHint; }
    bool GetSourceRendererDataIsPersistent() const { return m_bSrcRendererDataIsPersistent; }

    // Reads the image named by the platform file name when the texture
    // holds no image yet; none when the read fails.
    virtual void LoadPixelDataFromFile();
    virtual void DestroyAppPixelData();
    // Asks the renderer (when there is one) for the texture's device data;
    // false when it refuses.
    virtual bool CreateRendererData();

    static bool GetUsePreloading() { return ms_bPreload; }
    static void SetUsePreloading(bool b) { ms_bPreload = b; }
    static bool GetDestroyAppDataFlag() { return ms_bDestroyAppData; }
    static void SetDestroyAppDataFlag(bool b) { ms_bDestroyAppData = b; }

    void PostLinkObject(NiStream& kStream) override;
    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;

protected:
    NiSourceTexture();
    ~NiSourceTexture() override;

    // Stores the standardised name and the platform name made from it;
    // false for a missing, empty or over-long name.
    bool SetNames(const char* pcFileName);
    // Renderer data when preload is on; false (and the texture goes) when
    // the renderer refuses.
    static NiSourceTexture* Preload(NiSourceTexture* pkTexture);
    // The file's name searched for in the stream's palette and folders.
    void ShareThroughPalette(NiStream& kStream, bool bExternal);
    void SetPlatformName(const char* pcName);

    NiFixedString m_kFilename;
    NiFixedString m_kPlatformFilename;
    NiPersistentSrcTextureRendererDataPtr m_spPersistentSrcRendererData;
    NiPixelDataPtr m_spSrcPixelData;
    bool m_bStatic = true;
    bool m_bLoadDirectToRendererHint = false;
    bool m_bSrcRendererDataIsPersistent = false;

    static bool ms_bPreload;
    static bool ms_bDestroyAppData;
};

NiSmartPointer(NiSourceTexture);
