/*
 * Packs many NUL-terminated strings into one growable buffer and hands out each string's byte
 * offset, which GetString turns back into a pointer. Reserve grows the buffer, and AddString
 * appends to it. The stream methods write the used bytes with the used size both before and after
 * them, so a loaded palette's allocated size equals the stored byte count.
 */
#include "engine/anim/NiStringPalette.h"

#include "engine/core/system/NiAllocator.h"

#include <cstring>

NiImplementRTTI(NiStringPalette, NiObject);
NiImplementCreateObject(NiStringPalette)

    NiStringPalette::~NiStringPalette()
{
    NiFree(m_pcBuffer);
}

void NiStringPalette::Reserve(uint32_t uiSize)
{
    if (uiSize <= m_uiAllocatedSize)
        return;
    char* pcNew = static_cast<char*>(NiAlloc(uiSize));
    if (m_uiUsedSize)
        std::memcpy(pcNew, m_pcBuffer, m_uiUsedSize);
    // Zeroes the unused tail, so bytes past the used size are always zero and IsEqual can compare
    // the whole allocation.
    std::memset(pcNew + m_uiUsedSize, 0, uiSize - m_uiUsedSize);
    NiFree(m_pcBuffer);
    m_pcBuffer = pcNew;
    m_uiAllocatedSize = uiSize;
}

uint32_t NiStringPalette::AddString(const char* pcText)
{
    if (!pcText)
        pcText = "";
    const uint32_t uiLength = static_cast<uint32_t>(std::strlen(pcText)) + 1;
    if (m_uiAllocatedSize - m_uiUsedSize < uiLength)
        Reserve(std::max(m_uiAllocatedSize * 2, m_uiUsedSize + uiLength));
    const uint32_t uiOffset = m_uiUsedSize;
    std::memcpy(m_pcBuffer + uiOffset, pcText, uiLength);
    m_uiUsedSize += uiLength;
    return uiOffset;
}

const char* NiStringPalette::GetString(uint32_t uiOffset) const
{
    // An offset past the used bytes yields "" rather than a pointer outside the strings.
    if (uiOffset >= m_uiUsedSize)
        return "";
    const char* pc = m_pcBuffer + uiOffset;
    // A string with no terminator inside the used part also yields "".
    if (!std::memchr(pc, 0, m_uiUsedSize - uiOffset))
        return "";
    return pc;
}

bool NiStringPalette::LoadBinary(NiStream& kStream)
{
    if (!NiObject::LoadBinary(kStream))
        return false;
    uint32_t uiSize = 0;
    NiStreamLoadBinary(kStream, uiSize);
    // Checks that the buffer plus the trailing 4-byte used count fit in the stream before anything
    // is freed or allocated.
    if (!kStream.CanRead(uint64_t(uiSize) + 4))
        return false;
    NiFree(m_pcBuffer);
    m_pcBuffer = nullptr;
    m_uiAllocatedSize = m_uiUsedSize = 0;
    if (uiSize)
    {
        m_pcBuffer = static_cast<char*>(NiAlloc(uiSize));
        kStream.ReadRaw(m_pcBuffer, uiSize);
    }
    m_uiAllocatedSize = uiSize;
    uint32_t uiUsed = 0;
    NiStreamLoadBinary(kStream, uiUsed);
    // The used part can never be more than what was read.
    m_uiUsedSize = std::min(uiUsed, uiSize);
    return !kStream.GetLoadFailed();
}

void NiStringPalette::LinkObject(NiStream& kStream)
{
    NiObject::LinkObject(kStream);
}

bool NiStringPalette::RegisterStreamables(NiStream& kStream)
{
    return NiObject::RegisterStreamables(kStream);
}

void NiStringPalette::SaveBinary(NiStream& kStream)
{
    NiObject::SaveBinary(kStream);
    NiStreamSaveBinary(kStream, m_uiUsedSize);
    if (m_uiUsedSize)
        kStream.WriteRaw(m_pcBuffer, m_uiUsedSize);
    // The used size is written twice: first as the buffer length, then as the used count that
    // LoadBinary reads after the bytes.
    NiStreamSaveBinary(kStream, m_uiUsedSize);
}

bool NiStringPalette::IsEqual(NiObject* pkObject)
{
    if (!NiObject::IsEqual(pkObject))
        return false;
    auto* pkOther = static_cast<NiStringPalette*>(pkObject);
    if (m_uiAllocatedSize != pkOther->m_uiAllocatedSize || m_uiUsedSize != pkOther->m_uiUsedSize)
        return false;
    // Palettes match only if both sizes agree and the full allocations are byte-identical.
    return m_uiAllocatedSize == 0 ||
           std::memcmp(m_pcBuffer, pkOther->m_pcBuffer, m_uiAllocatedSize) == 0;
}
