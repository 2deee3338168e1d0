#pragma once

// The platform-ready pixel block of a source texture as this renderer reads
// it from scene files: while a renderer lives, the loader makes blocks of
// this class, which compare equal only to blocks of the same class.

#include "engine/core/property/NiPersistentSrcTextureRendererData.h"

class NiDX9PersistentSrcTextureRendererData : public NiPersistentSrcTextureRendererData
{
    NiDeclareRTTI;

public:
    static NiObject* CreateObject();

    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;

    // The loader's create function for the base's class name: this class
    // while a renderer lives, the base's again after.
    static void RegisterLoader();
    static void UnregisterLoader();
};

NiSmartPointer(NiDX9PersistentSrcTextureRendererData);
