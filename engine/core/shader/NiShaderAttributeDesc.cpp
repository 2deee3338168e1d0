/*
 * Implements the typed storage of a shader attribute. Every value setter first calls ChangeType,
 * which frees an old text or array value only when the type really changes, and then stores its
 * value. Range setters check that the current type matches before storing. Text and array data
 * live on the engine heap, are owned by the attribute, and are freed by SetType, FreeArray or the
 * destructor.
 */
#include "engine/core/shader/NiShaderAttributeDesc.h"

#include <cstring>

#include "engine/core/system/NiAllocator.h"

namespace
{
// size x count in bytes, or false when it does not fit 32 bits.
bool ArrayBytes(uint32_t uiElementSize, uint32_t uiElementCount, uint32_t& uiBytes)
{
    // The product is formed in 64 bits so overflow is caught. Example: 0x10000 x 0x10000 is 2^32
    // and is refused.
    const uint64_t uiProduct = uint64_t(uiElementSize) * uiElementCount;
    if (uiProduct > 0xFFFFFFFFu)
        return false;
    uiBytes = uint32_t(uiProduct);
    return true;
}

void* CopyBlock(const void* pvSource, uint32_t uiBytes)
{
    // Zero bytes gives a null block; a null source gives a zero-filled block.
    if (uiBytes == 0)
        return nullptr;
    void* pvBlock = NiAlloc(uiBytes);
    if (pvSource)
        std::memcpy(pvBlock, pvSource, uiBytes);
    else
        std::memset(pvBlock, 0, uiBytes);
    return pvBlock;
}
} // namespace

NiShaderAttributeDesc::~NiShaderAttributeDesc()
{
    // The texture name is freed separately because SetType and FreeArray never touch it.
    NiFree(m_pcString);
    FreeArray();
    NiFree(m_pcTextureName);
}

void NiShaderAttributeDesc::FreeArray()
{
    NiFree(m_pvArray);
    NiFree(m_pvRangeMin);
    NiFree(m_pvRangeMax);
    // The pointers are nulled and the count reset, so a second call, or a later NiFree in the
    // destructor, sees nothing left to free.
    m_pvArray = m_pvRangeMin = m_pvRangeMax = nullptr;
    m_uiArrayCount = 0;
}

void NiShaderAttributeDesc::SetType(uint32_t uiType)
{
    // Only the old type's owned storage is freed; floats, scalars and ranges of other kinds stay
    // as they were.
    if (m_uiType == ATTRIB_TYPE_STRING)
    {
        NiFree(m_pcString);
        m_pcString = nullptr;
        m_uiStringSize = 0;
    }
    else if (m_uiType == ATTRIB_TYPE_ARRAY)
    {
        FreeArray();
    }
    m_uiType = uiType;
}

void NiShaderAttributeDesc::ChangeType(uint32_t uiType)
{
    // For an unchanged type nothing is freed, so a text buffer or array ranges survive a repeated
    // set.
    if (m_uiType != uiType)
        SetType(uiType);
}

void NiShaderAttributeDesc::KeepText(char*& pcText, uint32_t& uiBufferSize, const char* pcValue)
{
    // A null or empty text frees the buffer, so a later GetValue_String returns null.
    if (!pcValue || !*pcValue)
    {
        NiFree(pcText);
        pcText = nullptr;
        uiBufferSize = 0;
        return;
    }
    const size_t uiLength = std::strlen(pcValue);
    // The buffer is reused only when it is strictly longer than the text, leaving room for the
    // terminator. Example: a 6-byte buffer holds "hello", but "hello!" needs 7 bytes and forces a
    // new block.
    if (!pcText || uiBufferSize <= uiLength)
    {
        NiFree(pcText);
        pcText = static_cast<char*>(NiAlloc(uiLength + 1));
        uiBufferSize = uint32_t(uiLength + 1);
    }
    std::memcpy(pcText, pcValue, uiLength + 1);
}

void NiShaderAttributeDesc::SetValue_Bool(bool bValue)
{
    ChangeType(ATTRIB_TYPE_BOOL);
    m_bValue = bValue;
}

void NiShaderAttributeDesc::SetValue_String(const char* pcValue)
{
    ChangeType(ATTRIB_TYPE_STRING);
    KeepText(m_pcString, m_uiStringSize, pcValue);
}

void NiShaderAttributeDesc::SetValue_UnsignedInt(uint32_t uiValue)
{
    ChangeType(ATTRIB_TYPE_UNSIGNEDINT);
    m_uiValue = uiValue;
}

void NiShaderAttributeDesc::SetValue_Float(float fValue)
{
    ChangeType(ATTRIB_TYPE_FLOAT);
    m_afValue[0] = fValue;
}

void NiShaderAttributeDesc::SetFloats(uint32_t uiType, const float* pfValue, uint32_t uiCount)
{
    ChangeType(uiType);
    // A null source changes the type but keeps the previous floats.
    if (pfValue)
        std::memcpy(m_afValue, pfValue, uiCount * sizeof(float));
}

void NiShaderAttributeDesc::SetValue_Point2(const float* pfValue)
{
    SetFloats(ATTRIB_TYPE_POINT2, pfValue, 2);
}

void NiShaderAttributeDesc::SetValue_Point3(const float* pfValue)
{
    SetFloats(ATTRIB_TYPE_POINT3, pfValue, 3);
}

void NiShaderAttributeDesc::SetValue_Point4(const float* pfValue)
{
    SetFloats(ATTRIB_TYPE_POINT4, pfValue, 4);
}

void NiShaderAttributeDesc::SetValue_Matrix3(const float* pfValue)
{
    ChangeType(ATTRIB_TYPE_MATRIX3);
    if (!pfValue)
        return;
    // Rows of four floats; the fourth of each row is left as it was.
    for (uint32_t uiRow = 0; uiRow < 3; ++uiRow)
        std::memcpy(&m_afValue[uiRow * 4], &pfValue[uiRow * 3], 3 * sizeof(float));
}

void NiShaderAttributeDesc::SetValue_Matrix4(const float* pfValue)
{
    SetFloats(ATTRIB_TYPE_MATRIX4, pfValue, 16);
}

void NiShaderAttributeDesc::SetValue_ColorA(const float* pfValue)
{
    SetFloats(ATTRIB_TYPE_COLOR, pfValue, 4);
}

void NiShaderAttributeDesc::SetValue_Color(const float* pfValue)
{
    SetFloats(ATTRIB_TYPE_COLOR, pfValue, 3);
    // Alpha is forced to 1 even when pfValue is null.
    m_afValue[3] = 1.0f;
}

void NiShaderAttributeDesc::SetValue_Texture(uint32_t uiSlot, const char* pcName)
{
    ChangeType(ATTRIB_TYPE_TEXTURE);
    KeepText(m_pcTextureName, m_uiTextureNameSize, pcName);
    // The slot shares m_uiValue with the unsigned-integer value.
    m_uiValue = uiSlot;
}

bool NiShaderAttributeDesc::SetValue_Array(const void* pvData, uint32_t uiElementType,
                                           uint32_t uiElementSize, uint32_t uiElementCount)
{
    uint32_t uiBytes = 0;
    // The overflow check comes before ChangeType, so a refused array leaves the type and old data
    // intact.
    if (!ArrayBytes(uiElementSize, uiElementCount, uiBytes))
        return false;
    ChangeType(ATTRIB_TYPE_ARRAY);
    // When the attribute was already an array, ChangeType frees nothing, so only the data block is
    // replaced here and any range buffers stay.
    void* pvFresh = CopyBlock(pvData, uiBytes);
    NiFree(m_pvArray);
    m_pvArray = pvFresh;
    m_uiArrayType = uiElementType;
    m_uiArrayElementSize = uiElementSize;
    m_uiArrayCount = uiElementCount;
    return true;
}

bool NiShaderAttributeDesc::SetRange_UnsignedInt(uint32_t uiMin, uint32_t uiMax)
{
    // Text attributes also accept unsigned bounds.
    if (m_uiType != ATTRIB_TYPE_STRING && m_uiType != ATTRIB_TYPE_UNSIGNEDINT)
        return false;
    m_uiMin = uiMin;
    m_uiMax = uiMax;
    return true;
}

bool NiShaderAttributeDesc::SetFloatRange(uint32_t uiType, const float* pfMin, const float* pfMax,
                                          uint32_t uiCount, bool bOpaqueAlpha)
{
    if (m_uiType != uiType || !pfMin || !pfMax)
        return false;
    std::memcpy(m_afMin, pfMin, uiCount * sizeof(float));
    std::memcpy(m_afMax, pfMax, uiCount * sizeof(float));
    if (bOpaqueAlpha)
        m_afMin[3] = m_afMax[3] = 1.0f;
    return true;
}

bool NiShaderAttributeDesc::SetRange_Float(float fMin, float fMax)
{
    return SetFloatRange(ATTRIB_TYPE_FLOAT, &fMin, &fMax, 1, false);
}

bool NiShaderAttributeDesc::SetRange_Point2(const float* pfMin, const float* pfMax)
{
    return SetFloatRange(ATTRIB_TYPE_POINT2, pfMin, pfMax, 2, false);
}

bool NiShaderAttributeDesc::SetRange_Point3(const float* pfMin, const float* pfMax)
{
    return SetFloatRange(ATTRIB_TYPE_POINT3, pfMin, pfMax, 3, false);
}

bool NiShaderAttributeDesc::SetRange_Point4(const float* pfMin, const float* pfMax)
{
    return SetFloatRange(ATTRIB_TYPE_POINT4, pfMin, pfMax, 4, false);
}

bool NiShaderAttributeDesc::SetRange_Color(const float* pfMin, const float* pfMax)
{
    return SetFloatRange(ATTRIB_TYPE_COLOR, pfMin, pfMax, 3, true);
}

bool NiShaderAttributeDesc::SetRange_ColorA(const float* pfMin, const float* pfMax)
{
    return SetFloatRange(ATTRIB_TYPE_COLOR, pfMin, pfMax, 4, false);
}

bool NiShaderAttributeDesc::SetRange_Array(uint32_t uiElementSize, uint32_t uiElementCount,
                                           const void* pvMin, const void* pvMax)
{
    // The size and count must equal the value's, so the range buffers always match the data
    // block's byte count.
    if (m_uiType != ATTRIB_TYPE_ARRAY || uiElementSize != m_uiArrayElementSize ||
        uiElementCount != m_uiArrayCount)
        return false;
    NiFree(m_pvRangeMin);
    NiFree(m_pvRangeMax);
    m_pvRangeMin = m_pvRangeMax = nullptr;
    if (pvMin && pvMax)
    {
        // The value's size x count already fits 32 bits.
        const uint32_t uiBytes = uiElementSize * uiElementCount;
        m_pvRangeMin = CopyBlock(pvMin, uiBytes);
        m_pvRangeMax = CopyBlock(pvMax, uiBytes);
    }
    return true;
}

NiShaderAttributeDesc& NiShaderAttributeDesc::Assign(const NiShaderAttributeDesc& kOther)
{
    if (&kOther == this)
        return *this;

    SetName(kOther.GetName());
    SetDescription(kOther.GetDescription());
    // SetType frees this attribute's own text or array before taking the other's type. The value
    // setters below then see an unchanged type and free nothing.
    SetType(kOther.m_uiType);
    m_uiFlags = kOther.m_uiFlags;
    // SetType leaves the texture name alone, so it is cleared here; only the texture case copies
    // it back.
    NiFree(m_pcTextureName);
    m_pcTextureName = nullptr;
    m_uiTextureNameSize = 0;

    switch (kOther.m_uiType)
    {
    case ATTRIB_TYPE_BOOL: SetValue_Bool(kOther.m_bValue); break;
    case ATTRIB_TYPE_STRING:
        SetValue_String(kOther.m_pcString);
        SetRange_UnsignedInt(kOther.m_uiMin, kOther.m_uiMax);
        break;
    case ATTRIB_TYPE_UNSIGNEDINT:
        SetValue_UnsignedInt(kOther.m_uiValue);
        SetRange_UnsignedInt(kOther.m_uiMin, kOther.m_uiMax);
        break;
    case ATTRIB_TYPE_FLOAT:
        SetValue_Float(kOther.m_afValue[0]);
        SetRange_Float(kOther.m_afMin[0], kOther.m_afMax[0]);
        break;
    case ATTRIB_TYPE_POINT2:
        SetValue_Point2(kOther.m_afValue);
        SetRange_Point2(kOther.m_afMin, kOther.m_afMax);
        break;
    case ATTRIB_TYPE_POINT3:
        SetValue_Point3(kOther.m_afValue);
        SetRange_Point3(kOther.m_afMin, kOther.m_afMax);
        break;
    case ATTRIB_TYPE_POINT4:
        SetValue_Point4(kOther.m_afValue);
        SetRange_Point4(kOther.m_afMin, kOther.m_afMax);
        break;
    case ATTRIB_TYPE_MATRIX3:
    // The raw copy of all 16 floats keeps a 3 x 3 matrix's row padding; no range is copied for
    // matrices.
    case ATTRIB_TYPE_MATRIX4: std::memcpy(m_afValue, kOther.m_afValue, sizeof(m_afValue)); break;
    case ATTRIB_TYPE_COLOR:
        SetValue_ColorA(kOther.m_afValue);
        SetRange_ColorA(kOther.m_afMin, kOther.m_afMax);
        break;
    case ATTRIB_TYPE_TEXTURE: SetValue_Texture(kOther.m_uiValue, kOther.m_pcTextureName); break;
    case ATTRIB_TYPE_ARRAY:
        SetValue_Array(kOther.m_pvArray, kOther.m_uiArrayType, kOther.m_uiArrayElementSize,
                       kOther.m_uiArrayCount);
        SetRange_Array(kOther.m_uiArrayElementSize, kOther.m_uiArrayCount, kOther.m_pvRangeMin,
                       kOther.m_pvRangeMax);
        break;
    // Undefined and unused types copy only the name, description, type and flags.
    default: break;
    }
    return *this;
}

bool NiShaderAttributeDesc::GetValue_Bool(bool& bValue) const
{
    if (m_uiType != ATTRIB_TYPE_BOOL)
        return false;
    bValue = m_bValue;
    return true;
}

bool NiShaderAttributeDesc::GetValue_String(const char*& pcValue) const
{
    if (m_uiType != ATTRIB_TYPE_STRING)
        return false;
    // The pointer is the attribute's own buffer and may be null; it changes with the next text
    // set.
    pcValue = m_pcString;
    return true;
}

bool NiShaderAttributeDesc::GetValue_UnsignedInt(uint32_t& uiValue) const
{
    if (m_uiType != ATTRIB_TYPE_UNSIGNEDINT)
        return false;
    uiValue = m_uiValue;
    return true;
}

bool NiShaderAttributeDesc::GetValue_Float(float& fValue) const
{
    if (m_uiType != ATTRIB_TYPE_FLOAT)
        return false;
    fValue = m_afValue[0];
    return true;
}

const float* NiShaderAttributeDesc::GetValue_Floats() const
{
    switch (m_uiType)
    {
    case ATTRIB_TYPE_FLOAT:
    case ATTRIB_TYPE_POINT2:
    case ATTRIB_TYPE_POINT3:
    case ATTRIB_TYPE_POINT4:
    case ATTRIB_TYPE_MATRIX3:
    // Matrices expose their floats here but have no float range below.
    case ATTRIB_TYPE_MATRIX4:
    case ATTRIB_TYPE_COLOR: return m_afValue;
    default: return nullptr;
    }
}

bool NiShaderAttributeDesc::GetValue_Texture(uint32_t& uiSlot, const char*& pcName) const
{
    if (m_uiType != ATTRIB_TYPE_TEXTURE)
        return false;
    uiSlot = m_uiValue;
    pcName = m_pcTextureName;
    return true;
}

bool NiShaderAttributeDesc::GetValue_Array(const void*& pvData, uint32_t& uiElementType,
                                           uint32_t& uiElementSize, uint32_t& uiElementCount) const
{
    if (m_uiType != ATTRIB_TYPE_ARRAY)
        return false;
    pvData = m_pvArray;
    uiElementType = m_uiArrayType;
    uiElementSize = m_uiArrayElementSize;
    uiElementCount = m_uiArrayCount;
    return true;
}

bool NiShaderAttributeDesc::GetRange_UnsignedInt(uint32_t& uiMin, uint32_t& uiMax) const
{
    if (m_uiType != ATTRIB_TYPE_STRING && m_uiType != ATTRIB_TYPE_UNSIGNEDINT)
        return false;
    uiMin = m_uiMin;
    uiMax = m_uiMax;
    return true;
}

const float* NiShaderAttributeDesc::GetRange_FloatMin() const
{
    const bool bFloats = m_uiType == ATTRIB_TYPE_FLOAT || m_uiType == ATTRIB_TYPE_POINT2 ||
                         m_uiType == ATTRIB_TYPE_POINT3 || m_uiType == ATTRIB_TYPE_POINT4 ||
                         m_uiType == ATTRIB_TYPE_COLOR;
    return bFloats ? m_afMin : nullptr;
}

const float* NiShaderAttributeDesc::GetRange_FloatMax() const
{
    // Reuses the min getter's type test, so min and max are both null or both set.
    return GetRange_FloatMin() ? m_afMax : nullptr;
}

bool NiShaderAttributeDesc::GetRange_Array(const void*& pvMin, const void*& pvMax) const
{
    if (m_uiType != ATTRIB_TYPE_ARRAY)
        return false;
    pvMin = m_pvRangeMin;
    pvMax = m_pvRangeMax;
    return true;
}

uint32_t NiShaderAttributeDesc::GetValueSize(uint32_t uiType)
{
    static constexpr uint32_t s_auiSizes[ATTRIB_TYPE_COUNT] = {0,  1,  0,  4, 4, 8, 12, 16,
                                                               36, 64, 16, 0, 0, 0, 0};
    // The table is indexed by type code; codes at or past ATTRIB_TYPE_COUNT give 0.
    return uiType < ATTRIB_TYPE_COUNT ? s_auiSizes[uiType] : 0;
}
