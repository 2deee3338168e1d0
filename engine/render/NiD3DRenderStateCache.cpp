#include "engine/render/NiD3DRenderStateCache.h"

NiD3DRenderStateCache* NiD3DRenderStateCache::Create(d3d9::IDirect3DDevice9* pkDevice,
                                                     const d3d9::D3DCAPS9& kCaps, bool bZBuffer)
{
    if (!pkDevice)
        return nullptr;
    NiD3DRenderStateCache* pkCache = new NiD3DRenderStateCache(pkDevice, bZBuffer);
    // Software vertex processing sizing is decided by the vertex-processing
    // state, which this object does not keep yet.
    pkCache->m_spShaderConstantShadow = new NiD3DShaderConstantShadow(pkDevice, kCaps, false);
    return pkCache;
}
