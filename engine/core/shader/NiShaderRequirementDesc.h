/*
 * Holds requirement ranges and settings as plain fields behind virtual accessors, so a derived
 * description can answer differently. Every Add...Version call funnels into the private Widen,
 * which only ever stretches a range and never narrows it. The platform mask calls and the per-bit
 * setters all edit the same flags word, so mixing them is consistent. Bones, the binormal-tangent
 * settings and the extra bytes are stored as given, without checks.
 */
#pragma once

// What a described item (a library, a shader, one implementation of a
// shader) needs: the range of vertex, geometry, pixel and user-defined
// versions, platform bits, bones per partition and the binormal-tangent
// settings. A range that never received a version reads minimum 0xFFFFFFFF
// and maximum 0; ranges compare unsigned.

#include <cstdint>

#include "engine/core/shader/NiShaderDescBase.h"

class NiShaderRequirementDesc : public NiShaderDescBase
{
public:
    // Platform bits with accessors of their own.
    static constexpr uint32_t PLATFORM_BIT1 = 0x2;
    // Each named bit has a getter and a setter below that read or change only that bit of
    // m_uiPlatformFlags.
    static constexpr uint32_t PLATFORM_BIT3 = 0x8;
    static constexpr uint32_t PLATFORM_BIT5 = 0x20;

    NiShaderRequirementDesc() = default;

    virtual uint32_t GetMinVertexShaderVersion() const { return m_uiMinVertex; }
    virtual uint32_t GetMaxVertexShaderVersion() const { return m_uiMaxVertex; }
    virtual uint32_t GetMinGeometryShaderVersion() const { return m_uiMinGeometry; }
    virtual uint32_t GetMaxGeometryShaderVersion() const { return m_uiMaxGeometry; }
    virtual uint32_t GetMinPixelShaderVersion() const { return m_uiMinPixel; }
    virtual uint32_t GetMaxPixelShaderVersion() const { return m_uiMaxPixel; }
    virtual uint32_t GetMinUserDefinedVersion() const { return m_uiMinUser; }
    virtual uint32_t GetMaxUserDefinedVersion() const { return m_uiMaxUser; }
    virtual uint32_t GetPlatformFlags() const { return m_uiPlatformFlags; }
    virtual bool IsPlatformBit1Set() const { return (m_uiPlatformFlags & PLATFORM_BIT1) != 0; }
    virtual bool IsPlatformBit5Set() const { return (m_uiPlatformFlags & PLATFORM_BIT5) != 0; }
    virtual bool IsPlatformBit3Set() const { return (m_uiPlatformFlags & PLATFORM_BIT3) != 0; }

    virtual void AddVertexShaderVersion(uint32_t uiVersion);
    virtual void AddGeometryShaderVersion(uint32_t uiVersion);
    virtual void AddPixelShaderVersion(uint32_t uiVersion);
    virtual void AddUserDefinedVersion(uint32_t uiVersion);
    // Adding ORs the bits in, and removing clears them; bits not named in the argument are
    // untouched.
    virtual void AddPlatformFlags(uint32_t uiFlags) { m_uiPlatformFlags |= uiFlags; }
    virtual void RemovePlatformFlags(uint32_t uiFlags) { m_uiPlatformFlags &= ~uiFlags; }
    // The same as AddPlatformFlags or RemovePlatformFlags with just that bit.
    virtual void SetPlatformBit1(bool bSet) { SetPlatformBit(PLATFORM_BIT1, bSet); }
    virtual void SetPlatformBit5(bool bSet) { SetPlatformBit(PLATFORM_BIT5, bSet); }
    virtual void SetPlatformBit3(bool bSet) { SetPlatformBit(PLATFORM_BIT3, bSet); }
    virtual void SetExtraFlag(uint8_t ucFlag) { m_ucExtraFlag = ucFlag; }
    virtual void SetBonesPerPartition(uint32_t uiBones) { m_uiBonesPerPartition = uiBones; }
    virtual void SetBinormalTangentMethod(uint32_t uiMethod)
    {
        m_uiBinormalTangentMethod = uiMethod;
    }
    virtual void SetBinormalTangentTexCoordSource(uint16_t usSource)
    {
        m_usBinormalTangentUVSource = usSource;
    }
    virtual void SetExtraByte0(uint8_t ucValue) { m_aucExtraBytes[0] = ucValue; }
    virtual void SetExtraByte1(uint8_t ucValue) { m_aucExtraBytes[1] = ucValue; }

    uint32_t GetBonesPerPartition() const { return m_uiBonesPerPartition; }
    uint32_t GetBinormalTangentMethod() const { return m_uiBinormalTangentMethod; }
    uint16_t GetBinormalTangentTexCoordSource() const { return m_usBinormalTangentUVSource; }
    uint8_t GetExtraByte0() const { return m_aucExtraBytes[0]; }
    uint8_t GetExtraByte1() const { return m_aucExtraBytes[1]; }

private:
    // Lowers the minimum or raises the maximum to the version, comparing unsigned.
    static void Widen(uint32_t& uiMin, uint32_t& uiMax, uint32_t uiVersion);
    void SetPlatformBit(uint32_t uiBit, bool bSet)
    {
        // True sets the bit and false clears it; the other bits are kept.
        m_uiPlatformFlags = bSet ? (m_uiPlatformFlags | uiBit) : (m_uiPlatformFlags & ~uiBit);
    }

    // A minimum above its maximum marks a range that has received no version yet.
    uint32_t m_uiMinVertex = 0xFFFFFFFF;
    uint32_t m_uiMaxVertex = 0;
    uint32_t m_uiMinGeometry = 0xFFFFFFFF;
    uint32_t m_uiMaxGeometry = 0;
    uint32_t m_uiMinPixel = 0xFFFFFFFF;
    uint32_t m_uiMaxPixel = 0;
    uint32_t m_uiMinUser = 0xFFFFFFFF;
    uint32_t m_uiMaxUser = 0;
    // Starts with no platform bits set.
    uint32_t m_uiPlatformFlags = 0;
    uint32_t m_uiBonesPerPartition = 0;
    uint32_t m_uiBinormalTangentMethod = 0;
    // 0xFFFF: the default texture-coordinate set.
    uint16_t m_usBinormalTangentUVSource = 0xFFFF;
    // Copied between descriptions, never interpreted here.
    uint8_t m_aucExtraBytes[2] = {0, 0};
    uint8_t m_ucExtraFlag = 0;
};

using NiShaderRequirementDescPtr = NiPointer<NiShaderRequirementDesc>;
