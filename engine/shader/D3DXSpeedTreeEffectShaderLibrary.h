#pragma once
// The effect-file shader library for trees (and the scene effects beside
// them) as the game's shader-library callback makes it over its program
// folders. The effect shader classes register the factory; until then no
// such library is made and the folders' effect files are not used.
#include <cstdint>

class NiRenderer;
class NiShaderLibrary;

class D3DXSpeedTreeEffectShaderLibrary
{
public:
    using Factory = NiShaderLibrary* (*)(NiRenderer* pkRenderer, uint32_t uiDirectoryCount,
                                         const char** ppcDirectories);

    // The library over the folders (".fx", ".fxo" and ".fxl" files); null
    // while no factory is registered.
    static NiShaderLibrary* Create(NiRenderer* pkRenderer, uint32_t uiDirectoryCount,
                                   const char** ppcDirectories)
    {
        return s_pfnFactory ? s_pfnFactory(pkRenderer, uiDirectoryCount, ppcDirectories) : nullptr;
    }
    static void SetFactory(Factory pfnFactory) { s_pfnFactory = pfnFactory; }

private:
    static inline Factory s_pfnFactory = nullptr;
};
