#pragma once

#include <cstdint>

#include "engine/core/object/NiObjectNET.h"
#include "engine/core/system/NiCriticalSection.h"

class NiPixelData;

// The engine's image object. Every texture sits in one engine-wide list from
// construction to destruction, so that the renderer can walk all textures
// and texture palettes can share textures by file name. The renderer turns
// each texture into device data of its own (the renderer data), which the
// texture owns.
class NiTexture : public NiObjectNET
{
    NiDeclareRTTI;

public:
    // How a texture's device format is chosen: pixel layout, alpha format
    // and mipmap flag. The renderer interprets them.
    struct FormatPrefs
    {
        uint32_t m_ePixelLayout = 6;
        uint32_t m_eAlphaFmt = 3;
        uint32_t m_eMipMapped = 2;

        bool operator==(const FormatPrefs&) const = default;
    };

    // The renderer's data for a texture; deleted with the texture. It knows
    // the size of the device image it made (after any skipped levels), which
    // stays known when the texture drops its own pixels.
    class RendererData : public NiMemObject
    {
    public:
        virtual ~RendererData() = default;
        virtual uint32_t GetWidth() const { return 0; }
        virtual uint32_t GetHeight() const { return 0; }
    };

    // Makes an image for a built-in texture: (texture, identifier, flag).
    using BuiltInImageCallback = NiPixelData* (*)(NiTexture*, uint32_t, bool);

    ~NiTexture() override;

    // Cloned scenes share their textures.
    NiObject* CreateClone(NiCloningProcess& kCloning) override;

    virtual uint32_t GetWidth() const { return 0; }
    virtual uint32_t GetHeight() const { return 0; }

    const FormatPrefs& GetFormatPreferences() const { return m_kFormatPrefs; }
    void SetFormatPreferences(const FormatPrefs& kPrefs) { m_kFormatPrefs = kPrefs; }
    RendererData* GetRendererData() const { return m_pkRendererData; }
    // Takes ownership; a previous renderer data is deleted.
    void SetRendererData(RendererData* pkData);

    // Whether textures whose mipmap preference is the default get mipmaps
    // (on at start).
    static bool GetMipmapByDefault() { return ms_bMipmapByDefault; }
    static void SetMipmapByDefault(bool b) { ms_bMipmapByDefault = b; }

    // The engine-wide default preferences (6, 3, 2).
    static const FormatPrefs& GetDefaultFormatPrefs() { return ms_kDefaultPrefs; }
    static void SetDefaultFormatPrefs(const FormatPrefs& kPrefs) { ms_kDefaultPrefs = kPrefs; }

    // A built-in image: null for an identifier with the top bit clear;
    // otherwise what the engine-wide callback makes (null by default until
    // the renderer supplies its images).
    static NiPixelData* GetBuiltInImage(NiTexture* pkTexture, uint32_t uiID, bool bFlag);
    static void SetBuiltInImageCallback(BuiltInImageCallback pfnCallback);

    // The engine-wide list, oldest texture first. Walk it only while holding
    // the list lock.
    static NiCriticalSection& GetListLock();
    static NiTexture* GetListHead() { return ms_pkHead; }
    static NiTexture* GetListTail() { return ms_pkTail; }
    NiTexture* GetListNext() const { return m_pkNext; }
    NiTexture* GetListPrev() const { return m_pkPrev; }
    // Under the list lock: true for a whole source texture, whose file name
    // may then be read. A texture joins the list while its base part is made,
    // so the walk must not ask a texture's class before it is complete.
    bool IsListedSourceTexture() const { return m_bListedSource; }

protected:
    NiTexture();
    // A texture whose last reference goes leaves the list before any part
    // of it is destroyed, so a walk of the list never meets a texture that
    // is half taken apart.
    void DeleteThis() override;

    // Set and cleared under the list lock by the source texture's own
    // constructor and destructor.
    bool m_bListedSource = false;
    FormatPrefs m_kFormatPrefs;
    RendererData* m_pkRendererData = nullptr;

private:
    void RemoveFromList();

    bool m_bListed = true;
    NiTexture* m_pkPrev = nullptr;
    NiTexture* m_pkNext = nullptr;

    static NiTexture* ms_pkHead;
    static NiTexture* ms_pkTail;
    static FormatPrefs ms_kDefaultPrefs;
    static inline bool ms_bMipmapByDefault = true;
};

NiSmartPointer(NiTexture);
