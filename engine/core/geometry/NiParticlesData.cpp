/*
 * Implements particle data: per-particle radius, size and orientation arrays laid over the base
 * geometry data, with ownership, comparison and streaming. Constructors and setters take over the
 * caller's arrays, and the destructor frees each array with the family it came from: NiFree for
 * float arrays, delete[] for quaternions and axes. LoadBinary reads each optional array after a
 * presence flag and turns the quaternions of old files into angle-axis pairs. SaveBinary writes
 * the newer layout in the order LoadBinary reads it. RemoveParticle keeps live particles packed at
 * the front.
 */
#include "engine/core/geometry/NiParticlesData.h"

#include "engine/core/system/NiAllocator.h"

#include <algorithm>
#include <cmath>

NiImplementRTTI(NiParticlesData, NiGeometryData);
NiImplementCreateObject(NiParticlesData);

namespace
{
// Allocates at least one float, so a count of 0 still yields a real array (one float, none
// filled); otherwise every entry is set to 1.0.
float* MakeOnes(uint16_t usCount)
{
    float* pf = NiAllocArray<float>(usCount ? usCount : 1);
    std::fill(pf, pf + usCount, 1.0f);
    return pf;
}

// Two null arrays compare equal and a single null compares unequal; otherwise the first uiCount
// elements are compared.
template <class T>
bool EqualOver(const T* pkA, const T* pkB, uint32_t uiCount)
{
    if ((pkA == nullptr) != (pkB == nullptr))
        return false;
    return !pkA || std::equal(pkA, pkA + uiCount, pkB);
}
} // namespace

NiParticlesData::NiParticlesData()
{
    SetConsistency(VOLATILE);
}

NiParticlesData::NiParticlesData(uint16_t usParticles, NiPoint3* pkVertex, NiPoint3* pkNormal,
                                 NiColorA* pkColor, NiQuaternion* pkRotations,
                                 float* pfRotationAngles, NiPoint3* pkRotationAxes)
    : NiGeometryData(usParticles, pkVertex, pkNormal, pkColor, nullptr, 0, 0),
      m_pfRadii(MakeOnes(usParticles)), m_pfSizes(MakeOnes(usParticles)),
      m_pkRotations(pkRotations), m_pfRotationAngles(pfRotationAngles),
      m_pkRotationAxes(pkRotationAxes)
{
    SetConsistency(VOLATILE);
}

NiParticlesData::~NiParticlesData()
{
    NiFree(m_pfRadii);
    NiFree(m_pfSizes);
    delete[] m_pkRotations;
    NiFree(m_pfRotationAngles);
    delete[] m_pkRotationAxes;
}

// Clamped to the allocated count; for example, asking for 50 active particles with 40 allocated
// gives 40.
void NiParticlesData::SetActiveVertexCount(uint16_t usActive)
{
    m_usActiveVertices = std::min(usActive, m_usVertices);
}

void NiParticlesData::SetRadii(float* pfRadii)
{
    NiFree(m_pfRadii);
    m_pfRadii = pfRadii;
}

void NiParticlesData::SetSizes(float* pfSizes)
{
    NiFree(m_pfSizes);
    m_pfSizes = pfSizes;
}

void NiParticlesData::SetRotations(NiQuaternion* pkRotations)
{
    delete[] m_pkRotations;
    m_pkRotations = pkRotations;
}

void NiParticlesData::SetRotationAngles(float* pfAngles)
{
    NiFree(m_pfRotationAngles);
    m_pfRotationAngles = pfAngles;
}

void NiParticlesData::SetRotationAxes(NiPoint3* pkAxes)
{
    delete[] m_pkRotationAxes;
    m_pkRotationAxes = pkAxes;
}

// Out-of-range or empty requests do nothing. Otherwise the last live particle fills the hole in
// every present array; for example, with 5 active, removing 1 copies entry 4 into 1 and leaves 4
// active. Particle order is not preserved.
void NiParticlesData::RemoveParticle(uint16_t usParticle)
{
    if (m_usActiveVertices == 0 || usParticle >= m_usActiveVertices)
        return;
    uint16_t usLast = (uint16_t)(m_usActiveVertices - 1);
    if (usParticle != usLast)
    {
        if (m_pkVertex)
            m_pkVertex[usParticle] = m_pkVertex[usLast];
        if (m_pkColor)
            m_pkColor[usParticle] = m_pkColor[usLast];
        if (m_pkNormal)
            m_pkNormal[usParticle] = m_pkNormal[usLast];
        if (m_pfRadii)
            m_pfRadii[usParticle] = m_pfRadii[usLast];
        if (m_pfSizes)
            m_pfSizes[usParticle] = m_pfSizes[usLast];
        if (m_pkRotations)
            m_pkRotations[usParticle] = m_pkRotations[usLast];
        if (m_pfRotationAngles)
            m_pfRotationAngles[usParticle] = m_pfRotationAngles[usLast];
        if (m_pkRotationAxes)
            m_pkRotationAxes[usParticle] = m_pkRotationAxes[usLast];
    }
    // The vacated last slot keeps its old values; only the lowered count hides it.
    m_usActiveVertices = usLast;
}

bool NiParticlesData::IsEqual(NiObject* pkObject)
{
    if (!NiGeometryData::IsEqual(pkObject))
        return false;
    NiParticlesData* pkOther = static_cast<NiParticlesData*>(pkObject);
    // Radii are compared over the full vertex count, while the other arrays are compared over the
    // active count only.
    return EqualOver(m_pfRadii, pkOther->m_pfRadii, m_usVertices) &&
           EqualOver(m_pfSizes, pkOther->m_pfSizes, m_usActiveVertices) &&
           EqualOver(m_pkRotations, pkOther->m_pkRotations, m_usActiveVertices) &&
           EqualOver(m_pfRotationAngles, pkOther->m_pfRotationAngles, m_usActiveVertices) &&
           EqualOver(m_pkRotationAxes, pkOther->m_pkRotationAxes, m_usActiveVertices);
}

void NiParticlesData::GetViewerStrings(NiViewerStringsArray* pkStrings)
{
    NiGeometryData::GetViewerStrings(pkStrings);
    pkStrings->Add(MakeViewerTitle(ms_RTTI.GetName()));
    pkStrings->Add(MakeViewerStringPointer("m_pfRadii", m_pfRadii));
    pkStrings->Add(MakeViewerStringPointer("m_pfSizes", m_pfSizes));
    pkStrings->Add(MakeViewerStringPointer("m_pkRotations", m_pkRotations));
    pkStrings->Add(MakeViewerStringPointer("m_pfRotationAngles", m_pfRotationAngles));
    pkStrings->Add(MakeViewerStringPointer("m_pkRotationAxes", m_pkRotationAxes));
}

bool NiParticlesData::LoadBinary(NiStream& kStream)
{
    if (!NiGeometryData::LoadBinary(kStream))
        return false;
    // Every optional array is sized by the vertex count, not the active count.
    const uint16_t n = m_usVertices;
    bool bPresent = false;

    NiStreamLoadBinary(kStream, bPresent);
    // Checks that the stream holds n 4-byte values before allocating; 100 particles need 400
    // bytes.
    if (bPresent && !kStream.CanReadCount(n, 4))
        return false;
    // Radii exist even when the file has none, defaulting to 1.0 each.
    m_pfRadii = MakeOnes(n);
    if (bPresent)
        NiStreamLoadBinary(kStream, m_pfRadii, n);

    uint16_t usActive = 0;
    NiStreamLoadBinary(kStream, usActive);
    // Drawing reads the arrays up to the active count.
    m_usActiveVertices = std::min(usActive, n);

    NiStreamLoadBinary(kStream, bPresent);
    if (bPresent && !kStream.CanReadCount(n, 4))
        return false;
    m_pfSizes = MakeOnes(n);
    if (bPresent)
        NiStreamLoadBinary(kStream, m_pfSizes, n);

    NiStreamLoadBinary(kStream, bPresent);
    if (bPresent)
    {
        // Each quaternion is four floats, 16 bytes.
        if (!kStream.CanReadCount(n, 16))
            return false;
        m_pkRotations = new NiQuaternion[n ? n : 1];
        for (uint16_t i = 0; i < n; i++)
        {
            float af[4];
            NiStreamLoadBinary(kStream, af, 4);
            m_pkRotations[i] = NiQuaternion(af[0], af[1], af[2], af[3]);
        }
    }

    // Older files end after the quaternions; newer ones add angle and axis arrays.
    if (kStream.GetFileVersion() < NiStream::GetVersion(10, 3, 0, 5))
    {
        // Old files keep orientations as quaternions only; they become an
        // angle and a unit axis.
        if (m_pkRotations)
        {
            m_pfRotationAngles = NiAllocArray<float>(n ? n : 1);
            m_pkRotationAxes = new NiPoint3[n ? n : 1];
            for (uint16_t i = 0; i < n; i++)
            {
                const NiQuaternion& q = m_pkRotations[i];
                float fLength = std::sqrt(q.m_fX * q.m_fX + q.m_fY * q.m_fY + q.m_fZ * q.m_fZ);
                // A vector part shorter than 0.001 has no usable axis, so that particle gets angle
                // 0 and a zero axis.
                if (fLength < 0.001f)
                {
                    m_pfRotationAngles[i] = 0.0f;
                    m_pkRotationAxes[i] = NiPoint3(0.0f, 0.0f, 0.0f);
                    continue;
                }
                float fAngle = 0.0f;
                // The angle is 2·acos(w), with w at or below -1 giving pi and w at or above 1
                // leaving 0; for example, w = 0 gives pi. The axis is the vector part scaled to
                // unit length: (0,0,2) becomes (0,0,1).
                if (q.m_fW <= -1.0f)
                    fAngle = 3.1415927f;
                else if (q.m_fW < 1.0f)
                    fAngle = 2.0f * std::acos(q.m_fW);
                m_pfRotationAngles[i] = fAngle;
                m_pkRotationAxes[i] =
                    NiPoint3(q.m_fX / fLength, q.m_fY / fLength, q.m_fZ / fLength);
            }
            // After conversion an old file holds orientations as angle and axis only.
            delete[] m_pkRotations;
            m_pkRotations = nullptr;
        }
        return !kStream.GetLoadFailed();
    }

    NiStreamLoadBinary(kStream, bPresent);
    if (bPresent)
    {
        if (!kStream.CanReadCount(n, 4))
            return false;
        m_pfRotationAngles = NiAllocArray<float>(n ? n : 1);
        NiStreamLoadBinary(kStream, m_pfRotationAngles, n);
    }
    NiStreamLoadBinary(kStream, bPresent);
    if (bPresent)
    {
        if (!kStream.CanReadCount(n, 12))
            return false;
        m_pkRotationAxes = new NiPoint3[n ? n : 1];
        kStream.ReadRaw(m_pkRotationAxes, 12u * n, 4);
    }
    return !kStream.GetLoadFailed();
}

void NiParticlesData::LinkObject(NiStream& kStream)
{
    NiGeometryData::LinkObject(kStream);
}

bool NiParticlesData::RegisterStreamables(NiStream& kStream)
{
    return NiGeometryData::RegisterStreamables(kStream);
}

// Always writes the newest layout, with angle and axis flags, so an old file saved again loads
// through the newer branch.
void NiParticlesData::SaveBinary(NiStream& kStream)
{
    NiGeometryData::SaveBinary(kStream);
    const uint16_t n = m_usVertices;
    NiStreamSaveBinary(kStream, m_pfRadii != nullptr);
    if (m_pfRadii)
        NiStreamSaveBinary(kStream, m_pfRadii, n);
    NiStreamSaveBinary(kStream, m_usActiveVertices);
    NiStreamSaveBinary(kStream, m_pfSizes != nullptr);
    if (m_pfSizes)
        NiStreamSaveBinary(kStream, m_pfSizes, n);
    NiStreamSaveBinary(kStream, m_pkRotations != nullptr);
    if (m_pkRotations)
    {
        for (uint16_t i = 0; i < n; i++)
        {
            const NiQuaternion& q = m_pkRotations[i];
            // Components are written W first.
            float af[4] = {q.m_fW, q.m_fX, q.m_fY, q.m_fZ};
            NiStreamSaveBinary(kStream, af, 4);
        }
    }
    NiStreamSaveBinary(kStream, m_pfRotationAngles != nullptr);
    if (m_pfRotationAngles)
        NiStreamSaveBinary(kStream, m_pfRotationAngles, n);
    NiStreamSaveBinary(kStream, m_pkRotationAxes != nullptr);
    if (m_pkRotationAxes)
        kStream.WriteRaw(m_pkRotationAxes, 12u * n, 4);
}
