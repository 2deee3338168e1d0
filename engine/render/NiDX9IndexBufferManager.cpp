/*
 * Creates and fills 16-bit index buffers (2 bytes per index) on a device it holds a reference to.
 * PackBuffer reuses a caller's buffer when Fits accepts it; otherwise it creates a new buffer and
 * reports that buffer's byte size. The manager owns the temporary point and line buffers, keeps
 * them across calls and rebuilds them only when Fits rejects them or a lock fails.
 * ReleaseDeviceBuffers drops both temporaries. The destructor unbinds the device's indices before
 * calling it, and releases the device last.
 */
#include "engine/render/NiDX9IndexBufferManager.h"

#include <cstring>

#include "engine/core/system/NiDebugOutput.h"

NiDX9IndexBufferManager::NiDX9IndexBufferManager(d3d9::IDirect3DDevice9* pkDevice)
    : m_pkD3DDevice(pkDevice)
{
    // This reference is released last, in the destructor.
    if (m_pkD3DDevice)
        m_pkD3DDevice->AddRef();
}

NiDX9IndexBufferManager::~NiDX9IndexBufferManager()
{
    // The device's index binding is cleared before the buffers below are released.
    if (m_pkD3DDevice)
        m_pkD3DDevice->SetIndices(nullptr);
    ReleaseDeviceBuffers();
    if (m_pkD3DDevice)
        m_pkD3DDevice->Release();
}

void NiDX9IndexBufferManager::ReleaseDeviceBuffers()
{
    if (m_pkTempPointIB)
        m_pkTempPointIB->Release();
    m_pkTempPointIB = nullptr;
    // A size of zero marks that no filled point buffer is held.
    m_uiTempPointSize = 0;
    if (m_pkTempLineIB)
        m_pkTempLineIB->Release();
    m_pkTempLineIB = nullptr;
    m_uiLineIndexCount = 0;
}

d3d9::IDirect3DIndexBuffer9* NiDX9IndexBufferManager::CreateIndexBuffer(
    uint32_t uiLength, uint32_t uiUsage, d3d9::D3DFORMAT eFormat, d3d9::D3DPOOL ePool,
    d3d9::D3DINDEXBUFFER_DESC* pkDesc)
{
    if (!m_pkD3DDevice)
        return nullptr;
    d3d9::IDirect3DIndexBuffer9* pkIB = nullptr;
    // Failure is either an error result or a null buffer, and both are reported.
    if (m_pkD3DDevice->CreateIndexBuffer(uiLength, uiUsage, eFormat, ePool, &pkIB, nullptr) !=
            d3d9::D3D_OK ||
        !pkIB)
    {
        NiDebugOutput("NiDX9IndexBufferManager::CreateIndexBuffer FAILED\n");
        return nullptr;
    }
    // The description is read only when the caller asks for it and creation succeeded.
    if (pkDesc)
        pkIB->GetDesc(pkDesc);
    return pkIB;
}

bool NiDX9IndexBufferManager::Fits(d3d9::IDirect3DIndexBuffer9* pkIB, uint32_t uiSize,
                                   uint32_t uiUsage, d3d9::D3DPOOL ePool)
{
    if (!pkIB)
        return false;
    d3d9::D3DINDEXBUFFER_DESC kDesc;
    // Every field must match, but a larger buffer passes. For example, an 800-byte request fits a
    // 1000-byte buffer.
    return pkIB->GetDesc(&kDesc) == d3d9::D3D_OK && kDesc.Format == d3d9::D3DFMT_INDEX16 &&
           kDesc.Type == d3d9::D3DRTYPE_INDEXBUFFER && kDesc.Usage == uiUsage &&
           kDesc.Pool == ePool && kDesc.Size >= uiSize;
}

d3d9::IDirect3DIndexBuffer9* NiDX9IndexBufferManager::PackBuffer(
    const uint16_t* pusIndices, uint32_t uiIndexCount, uint32_t uiCapacity,
    d3d9::IDirect3DIndexBuffer9* pkExisting, uint32_t& ruiSize, d3d9::D3DPOOL ePool,
    uint32_t uiUsage)
{
    if (!m_pkD3DDevice || !pusIndices)
        return nullptr;
    // A capacity above 0x7FFFFFFF would wrap when doubled into bytes. For example, 0x80000000 * 2
    // gives 0.
    if (uiIndexCount > uiCapacity || uiCapacity > 0x7FFFFFFFu)
        return nullptr;
    // The size is two bytes per index slot. For example, a capacity of 300 needs 600 bytes.
    uint32_t uiSize = uiCapacity * 2;
    d3d9::IDirect3DIndexBuffer9* pkIB = pkExisting;
    bool bNew = false;
    if (!Fits(pkExisting, uiSize, uiUsage, ePool))
    {
        pkIB = CreateIndexBuffer(uiSize, uiUsage, d3d9::D3DFMT_INDEX16, ePool);
        if (!pkIB)
        {
            NiDebugOutput("NiDX9IndexBufferManager::PackBuffer> Failed to create index buffer\n");
            return nullptr;
        }
        // ruiSize is written only for a new buffer, so a reused buffer leaves the caller's value
        // unchanged.
        ruiSize = uiSize;
        bNew = true;
    }
    uint32_t uiBytes = uiIndexCount * 2;
    // With no indices the buffer comes back unfilled. A new one is still returned, and the caller
    // then owns it.
    if (uiBytes == 0)
        return pkIB;
    void* pvLocked = nullptr;
    // Only the bytes being written are locked, starting at offset 0.
    if (pkIB->Lock(0, uiBytes, &pvLocked, 0) != d3d9::D3D_OK || !pvLocked)
    {
        NiDebugOutput("NiDX9IndexBufferManager::PackBuffer> Failed to lock index buffer\n");
        pkIB->Unlock();
        // A reused buffer stays with its owner; only a buffer made in this call is released.
        if (bNew)
            pkIB->Release();
        return nullptr;
    }
    std::memcpy(pvLocked, pusIndices, uiBytes);
    pkIB->Unlock();
    return pkIB;
}

d3d9::IDirect3DIndexBuffer9* NiDX9IndexBufferManager::ResizeTempPointConnectivity(
    uint32_t uiPointCount, bool bRefill, uint32_t uiUsage, d3d9::D3DPOOL ePool)
{
    // Vertex indices of a point quad must stay within 16 bits.
    if (!m_pkD3DDevice || uiPointCount == 0 || uiPointCount > 0x4000)
        return nullptr;
    // Each point needs 6 indices of 2 bytes, so 12 bytes. At the 0x4000 limit the highest index is
    // 4 * 0x3FFF + 3 = 0xFFFF, the largest 16-bit value.
    uint32_t uiSize = uiPointCount * 12;
    if (Fits(m_pkTempPointIB, uiSize, uiUsage, ePool))
    {
        // A fitting buffer is returned with the contents of its last fill unless a refill is asked
        // for.
        if (!bRefill)
            return m_pkTempPointIB;
    }
    else
    {
        if (m_pkTempPointIB)
            m_pkTempPointIB->Release();
        m_pkTempPointIB = CreateIndexBuffer(uiSize, uiUsage, d3d9::D3DFMT_INDEX16, ePool);
        // The size stays zero until a fill succeeds.
        m_uiTempPointSize = 0;
        if (!m_pkTempPointIB)
        {
            NiDebugOutput("NiDX9IndexBufferManager::ResizeTempPointConnectivity> Failed to "
                          "create index buffer\n");
            return nullptr;
        }
    }
    void* pvLocked = nullptr;
    if (m_pkTempPointIB->Lock(0, uiSize, &pvLocked, 0) != d3d9::D3D_OK || !pvLocked)
    {
        NiDebugOutput("NiDX9IndexBufferManager::PackBuffer> Failed to lock index buffer\n");
        m_pkTempPointIB->Unlock();
        // On a failed lock the buffer is dropped, so the next call creates a new one.
        m_pkTempPointIB->Release();
        m_pkTempPointIB = nullptr;
        m_uiTempPointSize = 0;
        return nullptr;
    }
    uint16_t* pusOut = static_cast<uint16_t*>(pvLocked);
    for (uint32_t i = 0; i < uiPointCount; i++)
    {
        // Each point owns four consecutive vertices. For example, point 2 gives v = 8 and the
        // indices 8, 9, 10, 8, 10, 11.
        uint16_t v = (uint16_t)(4 * i);
        uint16_t* pus = pusOut + 6 * i;
        pus[0] = v;
        pus[1] = (uint16_t)(v + 1);
        pus[2] = (uint16_t)(v + 2);
        pus[3] = v;
        pus[4] = (uint16_t)(v + 2);
        pus[5] = (uint16_t)(v + 3);
    }
    m_pkTempPointIB->Unlock();
    m_uiTempPointSize = uiSize;
    return m_pkTempPointIB;
}

d3d9::IDirect3DIndexBuffer9* NiDX9IndexBufferManager::ResizeTempLineConnectivity(
    uint32_t uiPointCount, const uint8_t* pucConnections, uint32_t uiUsage, d3d9::D3DPOOL ePool)
{
    // Capping at 0x10000 points keeps every point index within 16 bits.
    if (!m_pkD3DDevice || uiPointCount == 0 || !pucConnections || uiPointCount > 0x10000)
        return nullptr;
    // The size allows two 2-byte indices per point, which is every flag set, plus 4 bytes.
    uint32_t uiSize = uiPointCount * 4 + 4;
    if (!Fits(m_pkTempLineIB, uiSize, uiUsage, ePool))
    {
        if (m_pkTempLineIB)
            m_pkTempLineIB->Release();
        m_pkTempLineIB = CreateIndexBuffer(uiSize, uiUsage, d3d9::D3DFMT_INDEX16, ePool);
        // The index count stays zero until a fill succeeds.
        m_uiLineIndexCount = 0;
        if (!m_pkTempLineIB)
        {
            NiDebugOutput("NiDX9IndexBufferManager::ResizeTempLineConnectivity> Failed to "
                          "create index buffer\n");
            return nullptr;
        }
    }
    void* pvLocked = nullptr;
    if (m_pkTempLineIB->Lock(0, uiSize, &pvLocked, 0) != d3d9::D3D_OK || !pvLocked)
    {
        NiDebugOutput("NiDX9IndexBufferManager::PackBuffer> Failed to lock index buffer\n");
        m_pkTempLineIB->Unlock();
        m_pkTempLineIB->Release();
        m_pkTempLineIB = nullptr;
        m_uiLineIndexCount = 0;
        return nullptr;
    }
    uint16_t* pusOut = static_cast<uint16_t*>(pvLocked);
    uint32_t uiCount = 0;
    // Each set flag joins a point to the next one. For example, 3 points flagged 1, 0, 1 give (0,
    // 1) here and (2, 0) below, 4 indices in all.
    for (uint32_t i = 0; i + 1 < uiPointCount; i++)
    {
        if (pucConnections[i])
        {
            pusOut[uiCount++] = (uint16_t)i;
            pusOut[uiCount++] = (uint16_t)(i + 1);
        }
    }
    // The last point's flag closes the strip back to point 0.
    if (pucConnections[uiPointCount - 1])
    {
        pusOut[uiCount++] = (uint16_t)(uiPointCount - 1);
        pusOut[uiCount++] = 0;
    }
    m_pkTempLineIB->Unlock();
    // GetLineIndexCount reports this count, which is two indices per line.
    m_uiLineIndexCount = uiCount;
    return m_pkTempLineIB;
}
