#include "engine/render/NiD3DRenderStateCache.h"

NiD3DRenderStateCache* NiD3DRenderStateCache::Create(d3d9::IDirect3DDevice9* pkDevice,
                                                     const d3d9::D3DCAPS9&, bool bZBuffer)
{
    return pkDevice ? new NiD3DRenderStateCache(pkDevice, bZBuffer) : nullptr;
}
