#pragma once

// The attribute-constant cache a shader leaves on a geometry, under the
// name "__NI_SCMData": for the vertex, pixel and geometry constant maps, a
// queue of (tag, extra data) pairs resolved once when the shader was set
// up, which the maps read back in the same order on every draw instead of
// searching the geometry's extra data by name.
//
// It belongs to the geometry it was made for: it is neither saved nor
// copied into clones (a clone's shader makes its own).

#include <cstdint>
#include <memory>

#include "engine/core/geometry/NiExtraData.h"

class NiSCMExtraData : public NiExtraData
{
    NiDeclareRTTI;

public:
    enum List : uint32_t
    {
        LIST_VERTEX,
        LIST_PIXEL,
        LIST_GEOMETRY,
        LIST_COUNT
    };
    // The group of pairs that belong to the shader-wide maps.
    static constexpr uint32_t SHADER_WIDE_GROUP = 0xFF;

    struct Slot
    {
        uint32_t m_uiTag = 0;
        NiExtraDataPtr m_spData;
    };

    // Note the order: vertex, geometry, pixel.
    NiSCMExtraData(const NiFixedString& kName, uint32_t uiVertexCapacity,
                   uint32_t uiGeometryCapacity, uint32_t uiPixelCapacity);
    ~NiSCMExtraData() override;

    bool IsStreamable() const override { return false; }
    bool IsCloneable() const override { return false; }

    uint32_t GetCapacity(List eList) const { return m_auiCapacity[eList]; }
    // The count is also the read position.
    uint32_t GetCount(List eList) const { return m_auiCount[eList]; }
    const Slot* GetSlots(List eList) const { return m_aspSlots[eList].get(); }

    // Writes (tag, data) at the list's position and advances it; the tag is
    // (shader-wide ? 0xFF : pass) << 16 | register. False when full.
    bool AddEntry(List eList, uint32_t uiRegister, uint32_t uiPassIndex, NiExtraData* pkData,
                  bool bShaderWide);
    // The pair at the position when its tag is group << 16 | register: its
    // data, and the position advances; otherwise null.
    NiExtraData* GetNextEntry(List eList, uint32_t uiRegister, uint32_t uiGroup);
    // Every list reads from its start again.
    void ResetPositions();

    static uint32_t MakeTag(uint32_t uiGroup, uint32_t uiRegister)
    {
        return (uiGroup << 16) | (uiRegister & 0xFFFF);
    }

private:
    uint32_t m_auiCapacity[LIST_COUNT] = {};
    uint32_t m_auiCount[LIST_COUNT] = {};
    std::unique_ptr<Slot[]> m_aspSlots[LIST_COUNT];
};

using NiSCMExtraDataPtr = NiPointer<NiSCMExtraData>;
