/*
 * Implements the concrete geometry leaves: indexed triangle lists, triangle strips, line sets and
 * particles. It registers their runtime types and their clone and scene-file factories. Each
 * convenience constructor wraps the caller's arrays in a new data object of the matching kind.
 * Immediate rendering runs the shared NiGeometry step and then hands the leaf to the renderer call
 * for its kind. Lines and particles pass their effect update a reduced state that keeps only
 * lights, and GetTriangle checks both the triangle index and every vertex index before it hands
 * out pointers.
 */
#include "engine/core/geometry/NiLines.h"
#include "engine/core/geometry/NiParticles.h"
#include "engine/core/geometry/NiTriShape.h"
#include "engine/core/geometry/NiTriStrips.h"
#include "engine/core/property/NiDynamicEffect.h"
#include "engine/core/scene/NiRenderer.h"

// Strips and shapes sit under NiTriBasedGeom, while lines and particles derive directly from
// NiGeometry.
NiImplementRTTI(NiTriBasedGeom, NiGeometry);
NiImplementRTTI(NiTriShape, NiTriBasedGeom);
NiImplementRTTI(NiTriStrips, NiTriBasedGeom);
NiImplementRTTI(NiLines, NiGeometry);
NiImplementRTTI(NiParticles, NiGeometry);

NiImplementCreateClone(NiTriShape);
NiImplementCreateClone(NiTriStrips);
NiImplementCreateClone(NiLines);
NiImplementCreateClone(NiParticles);
// These default-constructing factories are the ones NiGeometryStartup registers as scene-file
// loaders.
NiImplementCreateObject(NiTriShape);
NiImplementCreateObject(NiTriStrips);
NiImplementCreateObject(NiLines);
NiImplementCreateObject(NiParticles);

namespace
{
// A state holding only the lights of the given one (null stays null); the
// state itself when it holds nothing else.
NiDynamicEffectState* LightsOnly(NiDynamicEffectState* pkState)
{
    if (!pkState)
        return nullptr;
    // None of the entries this filter would drop is present, so the same state is returned and
    // nothing is allocated.
    if (pkState->GetProjLightList().empty() && pkState->GetProjShadowList().empty() &&
        !pkState->GetEnvironmentMap() && !pkState->GetFogMap())
        return pkState;
    // Otherwise a new state gets only the light list, which drops projected lights, projected
    // shadows and the environment and fog maps.
    NiDynamicEffectState* pkLights = new NiDynamicEffectState;
    for (NiDynamicEffect* pkLight : pkState->GetLightList())
        pkLights->AddEffect(pkLight);
    return pkLights;
}
} // namespace

bool NiTriBasedGeom::GetTriangle(uint16_t usTriangle, NiPoint3*& pkP0, NiPoint3*& pkP1,
                                 NiPoint3*& pkP2) const
{
    // The outputs are cleared first, so every false return leaves all three pointers null.
    pkP0 = pkP1 = pkP2 = nullptr;
    NiTriBasedGeomData* pkData = GetTriData();
    if (!pkData || !pkData->GetVertices() || usTriangle >= pkData->GetTriangleCount())
        return false;
    // The indices start at 0xFFFF, which is never below a uint16_t vertex count, so an index that
    // GetTriangleIndices leaves unset fails the check below.
    const uint16_t usNone = 0xFFFF;
    uint16_t i0 = usNone, i1 = usNone, i2 = usNone;
    pkData->GetTriangleIndices(usTriangle, i0, i1, i2);
    uint16_t usVertices = pkData->GetVertexCount();
    // A bad entry in the index list fails the call instead of yielding a pointer past the array;
    // with 4 vertices, index 4 is rejected.
    if (i0 >= usVertices || i1 >= usVertices || i2 >= usVertices)
        return false;
    NiPoint3* pkVertex = pkData->GetVertices();
    // The pointers alias the data's own vertex array, so writes through them change the positions
    // in place.
    pkP0 = &pkVertex[i0];
    pkP1 = &pkVertex[i1];
    pkP2 = &pkVertex[i2];
    return true;
}

// ---- NiTriShape ----

NiTriShape::NiTriShape(uint16_t usVertices, NiPoint3* pkVertex, NiPoint3* pkNormal,
                       NiColorA* pkColor, NiPoint2* pkTexture, uint8_t ucTextureSets,
                       uint16_t usNBTMethod, uint16_t usTriangles, uint16_t* pusTriList)
    : NiTriBasedGeom(new NiTriShapeData(usVertices, pkVertex, pkNormal, pkColor, pkTexture,
                                        ucTextureSets, usNBTMethod, usTriangles, pusTriList))
{
}

void NiTriShape::CopyMembers(NiTriShape* pkDest, NiCloningProcess& kCloning)
{
    NiGeometry::CopyMembers(pkDest, kCloning);
}

void NiTriShape::RenderImmediate(NiRenderer* pkRenderer)
{
    // A null renderer skips the base NiGeometry step as well as the draw call.
    if (!pkRenderer)
        return;
    NiGeometry::RenderImmediate(pkRenderer);
    pkRenderer->Do_BatchRenderShape(this);
}

// ---- NiTriStrips ----

NiTriStrips::NiTriStrips(uint16_t usVertices, NiPoint3* pkVertex, NiPoint3* pkNormal,
                         NiColorA* pkColor, NiPoint2* pkTexture, uint8_t ucTextureSets,
                         uint16_t usNBTMethod, uint16_t usTriangles, uint16_t usStrips,
                         uint16_t* pusStripLengths, uint16_t* pusStripLists)
    : NiTriBasedGeom(new NiTriStripsData(usVertices, pkVertex, pkNormal, pkColor, pkTexture,
                                         ucTextureSets, usNBTMethod, usTriangles, usStrips,
                                         pusStripLengths, pusStripLists))
{
}

void NiTriStrips::CopyMembers(NiTriStrips* pkDest, NiCloningProcess& kCloning)
{
    NiGeometry::CopyMembers(pkDest, kCloning);
}

void NiTriStrips::RenderImmediate(NiRenderer* pkRenderer)
{
    if (!pkRenderer)
        return;
    NiGeometry::RenderImmediate(pkRenderer);
    pkRenderer->Do_BatchRenderStrips(this);
}

// ---- NiLines ----

NiLines::NiLines(uint16_t usVertices, NiPoint3* pkVertex, NiColorA* pkColor, NiPoint2* pkTexture,
                 uint8_t ucTextureSets, uint16_t usNBTMethod, uint8_t* pucFlags)
    : NiGeometry(new NiLinesData(usVertices, pkVertex, pkColor, pkTexture, ucTextureSets,
                                 usNBTMethod, pucFlags))
{
}

void NiLines::CopyMembers(NiLines* pkDest, NiCloningProcess& kCloning)
{
    NiGeometry::CopyMembers(pkDest, kCloning);
}

void NiLines::RenderImmediate(NiRenderer* pkRenderer)
{
    if (!pkRenderer)
        return;
    NiGeometry::RenderImmediate(pkRenderer);
    pkRenderer->Do_RenderLines(this);
}

// A null parent state stays null; otherwise projected lights, shadows, environment maps and fog
// maps never reach lines.
void NiLines::UpdateEffectsDownward(NiDynamicEffectState* pkParentState)
{
    NiGeometry::UpdateEffectsDownward(LightsOnly(pkParentState));
}

// ---- NiParticles ----

NiParticles::NiParticles(uint16_t usParticles, NiPoint3* pkVertex, NiPoint3* pkNormal,
                         NiColorA* pkColor, NiQuaternion* pkRotations, float* pfRotationAngles,
                         NiPoint3* pkRotationAxes)
    : NiGeometry(new NiParticlesData(usParticles, pkVertex, pkNormal, pkColor, pkRotations,
                                     pfRotationAngles, pkRotationAxes))
{
}

void NiParticles::CopyMembers(NiParticles* pkDest, NiCloningProcess& kCloning)
{
    NiGeometry::CopyMembers(pkDest, kCloning);
}

void NiParticles::RenderImmediate(NiRenderer* pkRenderer)
{
    if (!pkRenderer)
        return;
    NiGeometry::RenderImmediate(pkRenderer);
    pkRenderer->Do_RenderPoints(this);
}

void NiParticles::UpdateEffectsDownward(NiDynamicEffectState* pkParentState)
{
    NiGeometry::UpdateEffectsDownward(LightsOnly(pkParentState));
}

// The argument is ignored: particle data is always set to VOLATILE, and a leaf without model data
// does nothing.
void NiParticles::SetConsistency(bool)
{
    if (m_spModelData)
        m_spModelData->SetConsistency(NiGeometryData::VOLATILE);
}
