#pragma once

// One constant of a shader constant map: its key, where its registers lie,
// where its value comes from (the kind in the flags' top four bits) and
// the data a constant, attribute or global entry carries.

#include <cstdint>

#include "engine/core/object/NiRefObject.h"
#include "engine/core/object/NiSmartPointer.h"
#include "engine/core/system/NiFixedString.h"

class NiShaderConstantMapEntry : public NiRefObject
{
public:
    // Kinds (flags bits 28-31).
    enum : uint32_t
    {
        SCM_KIND_CONSTANT = 0x10000000,
        SCM_KIND_DEFINED = 0x20000000,
        SCM_KIND_ATTRIBUTE = 0x30000000,
        SCM_KIND_GLOBAL = 0x40000000,
        SCM_KIND_OPERATOR = 0x50000000,
        SCM_KIND_OBJECT = 0x60000000,
        SCM_KIND_MASK = 0xF0000000,
        SCM_ATTRIBUTE_MASK = 0x000000FF,
        SCM_OBJECT_MASK = 0x0000FF00,
        SCM_OBJECT_SHIFT = 8,
    };
    static constexpr uint32_t NO_REGISTER = 0xFFFFFFFFu;

    NiShaderConstantMapEntry() = default;
    ~NiShaderConstantMapEntry() override;

    NiShaderConstantMapEntry(const NiShaderConstantMapEntry&) = delete;
    NiShaderConstantMapEntry& operator=(const NiShaderConstantMapEntry&) = delete;

    const NiFixedString& GetKey() const { return m_kKey; }
    void SetKey(const NiFixedString& kKey) { m_kKey = kKey; }
    uint32_t GetInternal() const { return m_uiMappingId; }
    void SetInternal(uint32_t uiMappingId) { m_uiMappingId = uiMappingId; }
    uint32_t GetFlags() const { return m_uiFlags; }
    void SetFlags(uint32_t uiFlags) { m_uiFlags = uiFlags; }
    uint32_t GetExtra() const { return m_uiExtra; }
    void SetExtra(uint32_t uiExtra) { m_uiExtra = uiExtra; }
    uint32_t GetShaderRegister() const { return m_uiShaderRegister; }
    void SetShaderRegister(uint32_t uiRegister) { m_uiShaderRegister = uiRegister; }
    uint32_t GetRegisterCount() const { return m_uiRegisterCount; }
    void SetRegisterCount(uint32_t uiCount) { m_uiRegisterCount = uiCount; }
    const NiFixedString& GetVariableName() const { return m_kVariableName; }
    void SetVariableName(const NiFixedString& kName) { m_kVariableName = kName; }
    uint32_t GetDataSize() const { return m_uiDataSize; }
    uint32_t GetDataStride() const { return m_uiDataStride; }
    const void* GetDataSource() const { return m_pvDataSource; }
    bool GetOwnData() const { return m_bOwnData; }
    bool IsBound() const { return m_bBound; }
    void SetBound(bool bBound) { m_bBound = bBound; }

    uint32_t GetKind() const { return m_uiFlags & SCM_KIND_MASK; }
    uint32_t GetAttributeType() const { return m_uiFlags & SCM_ATTRIBUTE_MASK; }
    void SetAttributeType(uint32_t uiType)
    {
        m_uiFlags = (m_uiFlags & ~uint32_t(SCM_ATTRIBUTE_MASK)) | (uiType & SCM_ATTRIBUTE_MASK);
    }
    uint32_t GetObjectType() const { return (m_uiFlags & SCM_OBJECT_MASK) >> SCM_OBJECT_SHIFT; }
    bool IsConstant() const { return GetKind() == SCM_KIND_CONSTANT; }
    bool IsDefined() const { return GetKind() == SCM_KIND_DEFINED; }
    bool IsAttribute() const { return GetKind() == SCM_KIND_ATTRIBUTE; }
    bool IsGlobal() const { return GetKind() == SCM_KIND_GLOBAL; }
    bool IsOperator() const { return GetKind() == SCM_KIND_OPERATOR; }
    bool IsObject() const { return GetKind() == SCM_KIND_OBJECT; }

    // Stores size and stride. Without copy the entry points at the caller's
    // data; with copy it frees data it owned and keeps its own copy (a null
    // source with copy leaves a zeroed block of that size).
    void SetData(uint32_t uiSize, uint32_t uiStride, const void* pvSource, bool bCopy);

private:
    void FreeOwnedData();

    NiFixedString m_kKey;
    uint32_t m_uiMappingId = 0;
    uint32_t m_uiFlags = 0;
    uint32_t m_uiExtra = 0;
    uint32_t m_uiShaderRegister = 0;
    uint32_t m_uiRegisterCount = 0;
    NiFixedString m_kVariableName;
    uint32_t m_uiDataSize = 0;
    uint32_t m_uiDataStride = 0;
    const void* m_pvDataSource = nullptr;
    bool m_bOwnData = false;
    bool m_bBound = false;
};

using NiShaderConstantMapEntryPtr = NiPointer<NiShaderConstantMapEntry>;
