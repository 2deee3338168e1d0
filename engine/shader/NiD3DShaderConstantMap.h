#pragma once

// The Direct3D 9 constant map: the entries of one vertex or pixel program
// and, on every draw, the computation of each entry's value into a
// register image handed to the program (which writes the shader-constant
// shadow). An entry's kind says where its value comes from: its own data,
// a predefined per-draw value, the geometry's extra data, a global shader
// constant, an operation on two other entries, or a property of a light,
// texture effect or shadow.
//
// Entries keep their index: removing one leaves an empty slot, which the
// next insertion fills; operator entries name their operands by index.
//
// Register images and operand slots live in the map (not shared between
// maps), so maps may set constants on different threads' renderers.

#include <cstdint>
#include <vector>

#include "engine/core/geometry/NiSkinPartition.h"
#include "engine/core/shader/NiShaderConstantMap.h"
#include "engine/core/shader/NiShaderConstantMapEntry.h"
#include "sdk/d3d9/d3d9.h"

class NiBound;
class NiD3DRenderStateCache;
class NiD3DShaderProgram;
class NiDX9Renderer;
class NiDynamicEffect;
class NiDynamicEffectState;
class NiExtraData;
class NiGeometry;
class NiGeometryRendererData;
class NiPropertyState;
class NiSCMExtraData;
class NiSkinInstance;
class NiTransform;

class NiD3DShaderConstantMap : public NiShaderConstantMap
{
public:
    // What one draw gives the map: the geometry and its skin, the skin
    // partition being drawn, its buffers, states, world transform and bound.
    struct DrawState
    {
        NiGeometry* m_pkGeometry = nullptr;
        const NiSkinInstance* m_pkSkin = nullptr;
        const NiSkinPartition::Partition* m_pkPartition = nullptr;
        NiGeometryRendererData* m_pkBuffers = nullptr;
        const NiPropertyState* m_pkState = nullptr;
        const NiDynamicEffectState* m_pkEffects = nullptr;
        const NiTransform* m_pkWorld = nullptr;
        const NiBound* m_pkWorldBound = nullptr;
    };

    NiD3DShaderConstantMap(NiDX9Renderer* pkRenderer, uint32_t uiProgramType);
    ~NiD3DShaderConstantMap() override;

    // Links the renderer (one reference on its device) and its render-state
    // object; null unlinks.
    void SetD3DRenderer(NiDX9Renderer* pkRenderer);

    uint32_t AddEntry(const char* pcKey, uint32_t uiFlags, uint32_t uiExtra,
                      uint32_t uiShaderRegister, uint32_t uiRegisterCount,
                      const char* pcVariableName, uint32_t uiDataSize, uint32_t uiDataStride,
                      const void* pvDataSource, bool bCopyData) override;
    uint32_t AddDefinedEntry(const char* pcKey, uint32_t uiExtra, uint32_t uiShaderRegister,
                             const char* pcVariableName) override;
    uint32_t AddAttributeEntry(const char* pcKey, uint32_t uiFlags, uint32_t uiExtra,
                               uint32_t uiShaderRegister, uint32_t uiRegisterCount,
                               const char* pcVariableName, uint32_t uiDataSize,
                               uint32_t uiDataStride, const void* pvDataSource,
                               bool bCopyData) override;
    uint32_t AddConstantEntry(const char* pcKey, uint32_t uiFlags, uint32_t uiExtra,
                              uint32_t uiShaderRegister, uint32_t uiRegisterCount,
                              const char* pcVariableName, uint32_t uiDataSize,
                              uint32_t uiDataStride, const void* pvDataSource,
                              bool bCopyData) override;
    uint32_t AddGlobalEntry(const char* pcKey, uint32_t uiFlags, uint32_t uiExtra,
                            uint32_t uiShaderRegister, uint32_t uiRegisterCount,
                            const char* pcVariableName, uint32_t uiDataSize, uint32_t uiDataStride,
                            const void* pvDataSource, bool bCopyData) override;
    uint32_t AddOperatorEntry(const char* pcKey, uint32_t uiFlags, uint32_t uiExtra,
                              uint32_t uiShaderRegister, uint32_t uiRegisterCount,
                              const char* pcVariableName) override;
    uint32_t AddObjectEntry(const char* pcKey, uint32_t uiShaderRegister,
                            const char* pcVariableName, uint32_t uiObjectIndex,
                            uint32_t uiObjectType) override;

    // 16 when no entry has the key; otherwise the last result, unchanged.
    virtual uint32_t RemoveEntry(const char* pcKey);
    // First non-empty slot whose key equals the text (ignoring case).
    virtual NiShaderConstantMapEntry* GetEntry(const char* pcKey);
    // The slot's entry (null for an empty slot or an index past the end).
    virtual NiShaderConstantMapEntry* GetEntryAtIndex(uint32_t uiIndex);
    virtual int32_t GetEntryIndex(const char* pcKey);
    uint32_t GetEntryCount() const { return uint32_t(m_kEntries.size()); }
    uint32_t GetLastError() const { return m_uiLastError; }
    NiD3DShaderProgram* GetLastProgram() const { return m_pkLastProgram; }

    // Computes every entry for the program: 0 when all were set, 1 when at
    // least one failed (each failure writes one message).
    virtual uint32_t SetShaderConstants(
        NiD3DShaderProgram* pkProgram, NiGeometry* pkGeometry, const NiSkinInstance* pkSkin,
        const NiSkinPartition::Partition* pkPartition, NiGeometryRendererData* pkBuffers,
        const NiPropertyState* pkState, const NiDynamicEffectState* pkEffects,
        const NiTransform& kWorld, const NiBound& kWorldBound, uint32_t uiPass, bool bShaderWide);

    // Set-up of defined and object entries (the key's mapping); 0 or 64.
    virtual uint32_t SetupDefinedEntry(NiShaderConstantMapEntry* pkEntry);
    virtual uint32_t SetupObjectEntry(NiShaderConstantMapEntry* pkEntry);

    // Per-kind value computations; each returns a result code.
    virtual uint32_t SetDefinedConstant(NiD3DShaderProgram* pkProgram,
                                        NiShaderConstantMapEntry* pkEntry, const DrawState& kDraw);
    virtual uint32_t SetConstantConstant(NiD3DShaderProgram* pkProgram,
                                         NiShaderConstantMapEntry* pkEntry, uint32_t uiPass);
    virtual uint32_t SetAttributeConstant(NiD3DShaderProgram* pkProgram,
                                          NiShaderConstantMapEntry* pkEntry, const DrawState& kDraw,
                                          uint32_t uiPass, bool bShaderWide,
                                          NiSCMExtraData* pkCache);
    virtual uint32_t SetGlobalConstant(NiD3DShaderProgram* pkProgram,
                                       NiShaderConstantMapEntry* pkEntry, uint32_t uiPass);
    virtual uint32_t SetOperatorConstant(NiD3DShaderProgram* pkProgram,
                                         NiShaderConstantMapEntry* pkEntry, const DrawState& kDraw,
                                         uint32_t uiPass);
    virtual uint32_t SetObjectConstant(NiD3DShaderProgram* pkProgram,
                                       NiShaderConstantMapEntry* pkEntry, const DrawState& kDraw);

    // The operand slots of operator entries: a vector and a 4 x 4 matrix.
    struct Operand
    {
        float m_afVector[4] = {};
        float m_afMatrix[16] = {};
    };
    // A predefined value into a slot; false when the id gives none.
    bool EvaluateDefinedOperand(Operand& kSlot, const NiShaderConstantMapEntry* pkEntry,
                                const DrawState& kDraw);
    // The entry's own data (constant and global entries) into a slot.
    bool EvaluateEntryOperand(Operand& kSlot, const NiShaderConstantMapEntry* pkEntry);
    // The geometry's extra data named by the key into a slot.
    bool EvaluateAttributeOperand(Operand& kSlot, const NiShaderConstantMapEntry* pkEntry,
                                  const NiGeometry* pkGeometry);

    // The register image of an extra data for an attribute type, in the
    // map's image block; null when the class or size does not fit the type.
    const void* ConvertAttributeValue(uint32_t uiAttributeType, const NiExtraData* pkData);

    // Register layout of array elements by data stride: registers per
    // element and floats per register.
    static void GetRegisterLayout(uint32_t uiStride, uint32_t& uiRegistersPerElement,
                                  uint32_t& uiFloatsPerRegister);

protected:
    uint32_t InsertEntry(NiShaderConstantMapEntry* pkEntry);
    // A fresh entry with key, flags, extra, register, count and variable.
    static NiShaderConstantMapEntry* NewEntry(const char* pcKey, uint32_t uiFlags, uint32_t uiExtra,
                                              uint32_t uiShaderRegister, uint32_t uiRegisterCount,
                                              const char* pcVariableName);
    // The map's 4 x 4 image block from data of n 32-bit elements by the
    // type's rules; null when n has no rule.
    const void* ImageFromElements(uint32_t uiType, const void* pvData, uint32_t uiElements);
    // Arrays: data widened to whole registers (the entry's own data when it
    // already is) and sent through the program's array write.
    const float* PackRegisters(const NiShaderConstantMapEntry* pkEntry, const void* pvData,
                               uint32_t uiDataSize);
    uint32_t SetArrayConstant(NiD3DShaderProgram* pkProgram, NiShaderConstantMapEntry* pkEntry,
                              const void* pvData, uint32_t uiDataSize);
    // Computes the predefined value of an id: a matrix (16 floats) or a
    // vector (4 floats, or the bool word / int lanes); false: nothing.
    bool ComputeDefined(uint32_t uiId, const NiShaderConstantMapEntry* pkEntry,
                        const DrawState& kDraw, bool bOperand, float afOut[16], bool& bMatrix,
                        uint32_t& uiResult);
    // The property value of an object entry into afOut (registers x 4);
    // false when the effect (or a part of it) was missing: the default is
    // then in afOut.
    bool ComputeObjectValue(uint32_t uiId, NiDynamicEffect* pkEffect, const DrawState& kDraw,
                            float afOut[16]);

    std::vector<float> m_kScratch;
    std::vector<NiShaderConstantMapEntryPtr> m_kEntries;
    NiD3DShaderProgram* m_pkLastProgram = nullptr;
    uint32_t m_uiLastError = SCMERR_OK;
    d3d9::IDirect3DDevice9* m_pkD3DDevice = nullptr;
    NiDX9Renderer* m_pkD3DRenderer = nullptr;
    NiD3DRenderStateCache* m_pkRenderState = nullptr;
    // Extra-data names read every draw, held so the lookups make no string.
    NiFixedString m_kSCMDataName;
    NiFixedString m_kUpdateTimeName;

    // The register images: one 4 x 4 block serves every kind (a bool word
    // and integer lanes use its first bytes).
    alignas(16) float m_afImage[16] = {};
    Operand m_akOperands[2];
    Operand m_kResult;
};

using NiD3DShaderConstantMapPtr = NiPointer<NiD3DShaderConstantMap>;
