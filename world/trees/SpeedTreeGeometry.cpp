/*
 * Implements clone support for the two tree geometry classes and the helpers every tree geometry
 * builder uses: the alpha-test property, the packed wind value, and the extra vertex streams. A
 * builder fills the streams with Add, vertex by vertex, then turns them into engine data with
 * Build.
 */
#include "world/trees/SpeedTreeGeometry.h"

#include <cmath>

#include "engine/core/scene/NiCamera.h"
#include "engine/core/scene/NiCullingProcess.h"
#include "world/trees/SpeedTreeMath.h"

NiImplementRTTI(SpeedTreeTriStrips, NiTriStrips);
NiImplementRTTI(SpeedTreeTriShape, NiTriShape);
NiImplementCreateClone(SpeedTreeTriStrips);
NiImplementCreateClone(SpeedTreeTriShape);

void SpeedTreeTriStrips::CopyMembers(SpeedTreeTriStrips* pkDest, NiCloningProcess& kCloning)
{
    NiTriStrips::CopyMembers(pkDest, kCloning);
    // Only the kind is carried over, not the owner, so a clone has no owner until SetOwner is
    // called.
    pkDest->m_iKind = m_iKind;
}

void SpeedTreeTriShape::CopyMembers(SpeedTreeTriShape* pkDest, NiCloningProcess& kCloning)
{
    NiTriShape::CopyMembers(pkDest, kCloning);
    pkDest->m_iKind = m_iKind;
}

NiAlphaProperty* MakeTreeAlphaProperty()
{
    NiAlphaProperty* pkAlpha = new NiAlphaProperty;
    pkAlpha->SetAlphaBlending(false);
    pkAlpha->SetAlphaTesting(true);
    pkAlpha->SetTestMode(NiAlphaProperty::TEST_GREATER);
    pkAlpha->SetTestRef(84);
    return pkAlpha;
}

float PackWindInfluence(uint32_t uiWindMatrices, uint8_t ucMatrix, float fWeight)
{
    if (uiWindMatrices == 0)
        return 0.0f;
    // Example: 4 matrices give a scale of 2.5, and matrix 2 with weight 0.5 packs to trunc(5) +
    // 0.49 = 5.49. A weight of at most 1 adds at most 0.98, so the whole part stays the scaled
    // index.
    float fScale = 10.0f / float(uiWindMatrices);
    return std::trunc(float(ucMatrix) * fScale) + 0.98f * fWeight;
}

SpeedTreeStreams::SpeedTreeStreams(std::initializer_list<uint32_t> kWidths)
    : m_kWidths(kWidths), m_kStreams(kWidths.size())
{
}

void SpeedTreeStreams::Add(uint32_t uiStream, std::initializer_list<float> kValues)
{
    m_kStreams[uiStream].insert(m_kStreams[uiStream].end(), kValues);
}

NiAdditionalGeometryData* SpeedTreeStreams::Build(uint16_t usVertices) const
{
    auto* pkData = new NiAdditionalGeometryData(usVertices, GetStreamCount());
    for (uint32_t s = 0; s < GetStreamCount(); s++)
    {
        // Bytes per vertex are four per float. The stride equals this size, so vertices sit packed
        // end to end.
        uint32_t uiElement = 4 * m_kWidths[s];
        const std::vector<float>& kStream = m_kStreams[s];
        pkData->SetDataBlock(s,
                             reinterpret_cast<unsigned char*>(const_cast<float*>(kStream.data())),
                             uint32_t(kStream.size() * sizeof(float)), true);
        // A width from 1 to 4 picks the float type that many steps up from the one-float type,
        // counting it as the first.
        pkData->SetDataStream(s, s, 0,
                              NiAdditionalGeometryData::AGD_NITYPE_FLOAT1 + m_kWidths[s] - 1,
                              usVertices, uiElement, uiElement);
    }
    return pkData;
}

void FrustumPlanesFromCamera(const NiCamera& kCamera, NiCullingPlanes& kPlanes)
{
    kPlanes.SetFromCamera(kCamera);
    kPlanes.EnableAllPlanes();
}
