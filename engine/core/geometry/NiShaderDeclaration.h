#pragma once

// The engine-level vertex declaration: which vertex inputs a shader reads,
// grouped into streams of entry slots. The renderer's declarations derive
// from it (they compute offsets and strides and build the device's form);
// a geometry object keeps the declaration the shader system built for it.
// Declarations are never written to scene files.

#include <cstdint>

#include "engine/core/geometry/NiShader.h"
#include "engine/core/object/NiObject.h"

class NiGeometry;

class NiShaderDeclaration : public NiObject
{
    NiDeclareRTTI;

public:
    // Shader parameters: 0 position, 1 blend weight, 2 blend indices, 3
    // normal, 4 colour, 5 to 12 texture coordinates 0 to 7, 13 tangent, 14
    // binormal.
    static constexpr uint32_t PARAMETER_COUNT = 15;

    struct StreamRecord
    {
        // One past the highest slot set.
        uint32_t m_uiEntryCount = 0;
        NiShaderRegisterEntry* m_pkEntries = nullptr;
        uint32_t m_uiStride = 0;
        bool m_bInUse = false;
    };

    NiShaderDeclaration() = default;
    ~NiShaderDeclaration() override;

    // By shader parameter: the semantic and its index follow from it.
    virtual bool SetEntry(uint32_t uiEntry, uint32_t uiShaderParameter, uint32_t uiDataType,
                          uint32_t uiStream);
    virtual bool SetEntry(uint32_t uiStream, uint32_t uiEntry, uint32_t uiShaderParameter,
                          uint32_t uiDataType, const NiFixedString& kSemantic,
                          uint32_t uiSemanticIndex, uint32_t uiExtraData);
    virtual bool RemoveEntry(uint32_t uiEntry, uint32_t uiStream);
    virtual void MarkAsModified() { m_bModified = true; }

    // Builds the geometry's declaration from the vertex inputs its materials
    // ask for (the renderer's default material last, applied when nothing
    // else answered; the default inputs of the data when a material asks
    // for them) and makes it the geometry's. False without a geometry, a
    // renderer, an answer or a declaration from the renderer.
    static bool CreateForGeometry(NiGeometry* pkGeometry);

    uint32_t GetMaxStreamEntryCount() const { return m_uiMaxStreamEntryCount; }
    uint32_t GetStreamCount() const { return m_uiStreamCount; }
    const StreamRecord* GetStream(uint32_t uiStream) const
    {
        return uiStream < m_uiStreamCount ? &m_pkStreamEntries[uiStream] : nullptr;
    }
    bool IsModified() const { return m_bModified; }

protected:
    // Makes the stream records, each with uiEntries empty slots.
    void CreateStreams(uint32_t uiEntries, uint32_t uiStreams);

    uint32_t m_uiMaxStreamEntryCount = 0;
    uint32_t m_uiStreamCount = 0;
    StreamRecord* m_pkStreamEntries = nullptr;
    bool m_bModified = false;
};

using NiShaderDeclarationPtr = NiPointer<NiShaderDeclaration>;
