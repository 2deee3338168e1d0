#pragma once

#include "engine/core/object/NiObjectNET.h"
#include "engine/core/system/NiCriticalSection.h"

// The engine's image object. Every texture sits in one engine-wide list from
// construction to destruction, so that the renderer can walk all textures
// and texture palettes can share textures by file name.
class NiTexture : public NiObjectNET
{
    NiDeclareRTTI;

public:
    // How a texture's device format is chosen: pixel layout, alpha format
    // and mipmap flag.
    struct FormatPrefs
    {
        uint32_t m_ePixelLayout = 6;
        uint32_t m_eAlphaFmt = 3;
        uint32_t m_eMipMapped = 2;
    };

    ~NiTexture() override;

    // Cloned scenes share their textures.
    NiObject* CreateClone(NiCloningProcess& kCloning) override;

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

private:
    void RemoveFromList();

    bool m_bListed = true;
    NiTexture* m_pkPrev = nullptr;
    NiTexture* m_pkNext = nullptr;

    static NiTexture* ms_pkHead;
    static NiTexture* ms_pkTail;
};

NiSmartPointer(NiTexture);
