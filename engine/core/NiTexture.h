#pragma once

#include "engine/core/NiCriticalSection.h"
#include "engine/core/NiObjectNET.h"

// The engine's image object. Every texture sits in one engine-wide list from
// construction to destruction, so that the renderer can walk all textures
// and texture palettes can share textures by file name.
class NiTexture : public NiObjectNET
{
    NiDeclareRTTI;

public:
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

protected:
    NiTexture();

private:
    NiTexture* m_pkPrev = nullptr;
    NiTexture* m_pkNext = nullptr;

    static NiTexture* ms_pkHead;
    static NiTexture* ms_pkTail;
};

NiSmartPointer(NiTexture);
