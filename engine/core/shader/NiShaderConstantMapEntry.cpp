/*
 * Manages an entry's value buffer. SetData either borrows the caller's pointer or keeps a calloc'd
 * copy, and m_bOwnData records which so that only owned blocks are freed.
 */
#include "engine/core/shader/NiShaderConstantMapEntry.h"

#include <cstdlib>
#include <cstring>

NiShaderConstantMapEntry::~NiShaderConstantMapEntry()
{
    FreeOwnedData();
}

void NiShaderConstantMapEntry::FreeOwnedData()
{
    if (m_bOwnData)
        std::free(const_cast<void*>(m_pvDataSource));
    m_pvDataSource = nullptr;
    m_bOwnData = false;
}

void NiShaderConstantMapEntry::SetData(uint32_t uiSize, uint32_t uiStride, const void* pvSource,
                                       bool bCopy)
{
    m_uiDataSize = uiSize;
    m_uiDataStride = uiStride;
    if (!bCopy)
    {
        FreeOwnedData();
        m_pvDataSource = pvSource;
        return;
    }
    FreeOwnedData();
    // Copying zero bytes leaves a null, unowned source.
    if (uiSize == 0)
        return;
    void* pvBlock = std::calloc(1, uiSize);
    if (pvBlock && pvSource)
        std::memcpy(pvBlock, pvSource, uiSize);
    m_pvDataSource = pvBlock;
    m_bOwnData = pvBlock != nullptr;
}
