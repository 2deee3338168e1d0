#pragma once

// One tunable value of a shader as its library describes it: a typed value
// (bool, text, number, points, matrices, colour, texture slot or array),
// flags (ranged, hidden) and, for the ordered kinds, an allowed range.
// Every value setter turns the attribute into the setter's type first: a
// text or array value of the old type is freed.

#include <cstdint>

#include "engine/core/shader/NiShaderDescBase.h"

class NiShaderAttributeDesc : public NiShaderDescBase
{
public:
    enum AttributeType : uint32_t
    {
        ATTRIB_TYPE_UNDEFINED = 0,
        ATTRIB_TYPE_BOOL = 1,
        ATTRIB_TYPE_STRING = 2,
        ATTRIB_TYPE_UNSIGNEDINT = 3,
        ATTRIB_TYPE_FLOAT = 4,
        ATTRIB_TYPE_POINT2 = 5,
        ATTRIB_TYPE_POINT3 = 6,
        ATTRIB_TYPE_POINT4 = 7,
        ATTRIB_TYPE_MATRIX3 = 8,
        ATTRIB_TYPE_MATRIX4 = 9,
        ATTRIB_TYPE_COLOR = 10,
        ATTRIB_TYPE_TEXTURE = 11,
        ATTRIB_TYPE_UNUSED12 = 12,
        ATTRIB_TYPE_UNUSED13 = 13,
        ATTRIB_TYPE_ARRAY = 14,
        ATTRIB_TYPE_COUNT = 15
    };

    enum : uint32_t
    {
        FLAG_RANGED = 0x1,
        FLAG_HIDDEN = 0x2
    };

    NiShaderAttributeDesc() = default;
    ~NiShaderAttributeDesc() override;

    // Copies name, description, type, flags, value and (for the ordered
    // kinds and arrays) the range. Assigning an attribute to itself changes
    // nothing.
    virtual NiShaderAttributeDesc& Assign(const NiShaderAttributeDesc& kOther);

    uint32_t GetType() const { return m_uiType; }
    // Frees a text or array value and its ranges, then stores the type.
    void SetType(uint32_t uiType);

    bool IsRanged() const { return (m_uiFlags & FLAG_RANGED) != 0; }
    bool IsHidden() const { return (m_uiFlags & FLAG_HIDDEN) != 0; }
    void SetRanged(bool bRanged) { SetFlag(FLAG_RANGED, bRanged); }
    void SetHidden(bool bHidden) { SetFlag(FLAG_HIDDEN, bHidden); }
    uint32_t GetFlags() const { return m_uiFlags; }

    void SetValue_Bool(bool bValue);
    void SetValue_String(const char* pcValue);
    void SetValue_UnsignedInt(uint32_t uiValue);
    void SetValue_Float(float fValue);
    void SetValue_Point2(const float* pfValue);
    void SetValue_Point3(const float* pfValue);
    void SetValue_Point4(const float* pfValue);
    // Nine floats, row by row.
    void SetValue_Matrix3(const float* pfValue);
    void SetValue_Matrix4(const float* pfValue);
    void SetValue_ColorA(const float* pfValue);
    // Three floats; alpha is 1.
    void SetValue_Color(const float* pfValue);
    void SetValue_Texture(uint32_t uiSlot, const char* pcName);
    // Copies count elements of the given size (zeros when pvData is null).
    // False, and nothing changes, when size x count exceeds 32 bits.
    bool SetValue_Array(const void* pvData, uint32_t uiElementType, uint32_t uiElementSize,
                        uint32_t uiElementCount);

    // False, nothing stored, when the attribute's type does not match.
    bool SetRange_UnsignedInt(uint32_t uiMin, uint32_t uiMax);
    bool SetRange_Float(float fMin, float fMax);
    bool SetRange_Point2(const float* pfMin, const float* pfMax);
    bool SetRange_Point3(const float* pfMin, const float* pfMax);
    bool SetRange_Point4(const float* pfMin, const float* pfMax);
    bool SetRange_Color(const float* pfMin, const float* pfMax);
    bool SetRange_ColorA(const float* pfMin, const float* pfMax);
    // Only for an array of the same element size and count; with either
    // bound missing both are cleared.
    bool SetRange_Array(uint32_t uiElementSize, uint32_t uiElementCount, const void* pvMin,
                        const void* pvMax);

    // Readers; false when the attribute has another type.
    bool GetValue_Bool(bool& bValue) const;
    bool GetValue_String(const char*& pcValue) const;
    bool GetValue_UnsignedInt(uint32_t& uiValue) const;
    bool GetValue_Float(float& fValue) const;
    // The value's floats as stored (points, matrices, colour); null for
    // other types. A 3 x 3 matrix keeps rows of four floats.
    const float* GetValue_Floats() const;
    bool GetValue_Texture(uint32_t& uiSlot, const char*& pcName) const;
    bool GetValue_Array(const void*& pvData, uint32_t& uiElementType, uint32_t& uiElementSize,
                        uint32_t& uiElementCount) const;
    bool GetRange_UnsignedInt(uint32_t& uiMin, uint32_t& uiMax) const;
    // The range's floats (float, points, colour); null for other types.
    const float* GetRange_FloatMin() const;
    const float* GetRange_FloatMax() const;
    bool GetRange_Array(const void*& pvMin, const void*& pvMax) const;

    // Bytes of a value of the type (0 for text, texture, array and unknown).
    static uint32_t GetValueSize(uint32_t uiType);

private:
    void SetFlag(uint32_t uiFlag, bool bSet)
    {
        m_uiFlags = bSet ? (m_uiFlags | uiFlag) : (m_uiFlags & ~uiFlag);
    }
    void ChangeType(uint32_t uiType);
    void SetFloats(uint32_t uiType, const float* pfValue, uint32_t uiCount);
    bool SetFloatRange(uint32_t uiType, const float* pfMin, const float* pfMax, uint32_t uiCount,
                       bool bOpaqueAlpha);
    void FreeArray();
    static void KeepText(char*& pcText, uint32_t& uiBufferSize, const char* pcValue);

    uint32_t m_uiType = ATTRIB_TYPE_UNDEFINED;
    uint32_t m_uiFlags = 0;

    // The value by type: bool, unsigned integer, floats, texture slot.
    bool m_bValue = false;
    uint32_t m_uiValue = 0;
    float m_afValue[16] = {};
    // Text value with its buffer size, or array data with its element
    // type, size and count.
    char* m_pcString = nullptr;
    uint32_t m_uiStringSize = 0;
    void* m_pvArray = nullptr;
    uint32_t m_uiArrayType = 0;
    uint32_t m_uiArrayElementSize = 0;
    uint32_t m_uiArrayCount = 0;

    // Range: unsigned bounds (text, unsigned integer), float bounds, or one
    // buffer per bound for arrays.
    uint32_t m_uiMin = 0;
    uint32_t m_uiMax = 0;
    float m_afMin[16] = {};
    float m_afMax[16] = {};
    void* m_pvRangeMin = nullptr;
    void* m_pvRangeMax = nullptr;

    char* m_pcTextureName = nullptr;
    uint32_t m_uiTextureNameSize = 0;
};

using NiShaderAttributeDescPtr = NiPointer<NiShaderAttributeDesc>;
