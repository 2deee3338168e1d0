#include "ui/framework/TextureArray.h"

#include <algorithm>

#include "engine/core/object/NiStream.h"
#include "ui/framework/UILog.h"

CTextureArray::~CTextureArray()
{
    Withdraw();
    m_kTextures.clear();
}

bool CTextureArray::RequestBuffer(CFileRequest& kRequest)
{
    if (kRequest.size == 0)
    {
        // Missing or empty: the bank stays without textures and never
        // settles, and the loader's wait on it ends.
        m_iLoadState = STATE_FAILED;
        return false;
    }
    m_kBuffer.assign(kRequest.size, 0);
    kRequest.buffer = m_kBuffer.data();
    return true;
}

void CTextureArray::Parse(CFileRequest& kRequest)
{
    std::vector<uint8_t> kBytes = std::move(m_kBuffer);
    ParseBytes(kBytes.data(), std::min<size_t>(kBytes.size(), kRequest.readCount));
}

void CTextureArray::ParseBytes(const uint8_t* pucBytes, size_t uiSize)
{
    NiStream kStream;
    const bool bRead = pucBytes && kStream.Load(reinterpret_cast<const char*>(pucBytes), uiSize);
    m_kTextures.clear();
    if (!bRead)
    {
        UILog("texture bank: not a readable scene file (%s)", kStream.GetLastErrorMessage());
        m_iLoadState = STATE_FAILED;
        return;
    }
    m_kTextures.resize(kStream.GetObjectCount());
    for (uint32_t i = 0; i < kStream.GetObjectCount(); ++i)
        // An object that is not a texture leaves its index empty.
        m_kTextures[i] = NiDynamicCast(NiTexture, kStream.GetObjectAt(i));
    m_iLoadState = STATE_LOADED;
}

NiTexture* CTextureArray::GetTexture(uint32_t uiIndex) const
{
    return uiIndex < m_kTextures.size() ? m_kTextures[uiIndex].data() : nullptr;
}
