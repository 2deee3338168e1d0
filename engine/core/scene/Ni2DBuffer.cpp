/*
 * Creates buffers and keeps the two-way link between a buffer and its renderer data. The buffer
 * holds a reference on the data and the data points back at the buffer. SetRendererData and the
 * destructor clear that back pointer only while it still names this buffer.
 */
#include "engine/core/scene/Ni2DBuffer.h"

NiImplementRTTI(Ni2DBuffer, NiObject);

Ni2DBuffer::~Ni2DBuffer()
{
    // The data may already point at another buffer, and that link must be left alone.
    if (m_spRendererData && m_spRendererData->GetBuffer() == this)
        m_spRendererData->SetBuffer(nullptr);
}

Ni2DBuffer* Ni2DBuffer::Create(uint32_t uiWidth, uint32_t uiHeight)
{
    return new Ni2DBuffer(uiWidth, uiHeight);
}

Ni2DBuffer* Ni2DBuffer::Create(uint32_t uiWidth, uint32_t uiHeight, RendererData* pkData)
{
    // Returns null without allocating anything.
    if (!pkData || !pkData->GetPixelFormat())
        return nullptr;
    Ni2DBuffer* pkBuffer = new Ni2DBuffer(uiWidth, uiHeight);
    pkBuffer->SetRendererData(pkData);
    return pkBuffer;
}

void Ni2DBuffer::SetRendererData(RendererData* pkData)
{
    // Handing in the current data changes nothing.
    if (pkData == m_spRendererData.data())
        return;
    // The back pointer is cleared before the reference is dropped below, because that release may
    // destroy the old data.
    if (m_spRendererData && m_spRendererData->GetBuffer() == this)
        m_spRendererData->SetBuffer(nullptr);
    m_spRendererData = pkData;
    if (pkData)
        pkData->SetBuffer(this);
}

const NiPixelFormat* Ni2DBuffer::GetPixelFormat() const
{
    return m_spRendererData ? m_spRendererData->GetPixelFormat() : nullptr;
}

uint16_t Ni2DBuffer::GetMultiSample() const
{
    return m_spRendererData ? m_spRendererData->GetMultiSample() : 0x0100;
}

bool Ni2DBuffer::CreateRendererData(const NiPixelFormat&, uint16_t)
{
    // The plain buffer has no way to make data, so this always returns false.
    return false;
}
