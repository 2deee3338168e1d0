// File forms and viewer strings of the small value types.
#include "engine/core/math/NiBound.h"
#include "engine/core/math/NiColor.h"
#include "engine/core/math/NiFrustum.h"
#include "engine/core/math/NiMatrix3.h"
#include "engine/core/math/NiPlane.h"
#include "engine/core/math/NiQuaternion.h"
#include "engine/core/math/NiTransform.h"
#include "engine/core/object/NiStream.h"
#include "engine/core/system/NiAllocator.h"

#include <cstdio>
#include <cstring>

void NiPoint3::LoadBinary(NiStream& kStream)
{
    float af[3];
    // Reading into a local array and then copying keeps the file form independent of how NiPoint3
    // lays out its members.
    kStream.ReadRaw(af, sizeof(af), 4);
    x = af[0];
    y = af[1];
    z = af[2];
}

void NiPoint3::SaveBinary(NiStream& kStream) const
{
    float af[3] = {x, y, z};
    kStream.WriteRaw(af, sizeof(af), 4);
}

void NiColor::LoadBinary(NiStream& kStream)
{
    float af[3];
    kStream.ReadRaw(af, sizeof(af), 4);
    r = af[0];
    g = af[1];
    b = af[2];
}

void NiColor::SaveBinary(NiStream& kStream) const
{
    float af[3] = {r, g, b};
    kStream.WriteRaw(af, sizeof(af), 4);
}

void NiColorA::LoadBinary(NiStream& kStream)
{
    float af[4];
    kStream.ReadRaw(af, sizeof(af), 4);
    r = af[0];
    g = af[1];
    b = af[2];
    a = af[3];
}

void NiColorA::SaveBinary(NiStream& kStream) const
{
    float af[4] = {r, g, b, a};
    kStream.WriteRaw(af, sizeof(af), 4);
}

void NiQuaternion::LoadBinary(NiStream& kStream)
{
    float af[4];
    kStream.ReadRaw(af, sizeof(af), 4);
    // The file holds w, x, y, z, the order SaveBinary writes.
    SetValues(af[0], af[1], af[2], af[3]);
}

void NiQuaternion::SaveBinary(NiStream& kStream)
{
    // Snap runs on this object before it is written, so saving alters the quaternion, which is why
    // this method is not const.
    Snap();
    float af[4] = {m_fW, m_fX, m_fY, m_fZ};
    kStream.WriteRaw(af, sizeof(af), 4);
}

void NiMatrix3::LoadBinary(NiStream& kStream)
{
    // All nine entries go as one block in row order, since m_pEntry is a contiguous 3-by-3 array.
    kStream.ReadRaw(&m_pEntry[0][0], sizeof(m_pEntry), 4);
}

void NiMatrix3::SaveBinary(NiStream& kStream)
{
    Snap();
    kStream.WriteRaw(&m_pEntry[0][0], sizeof(m_pEntry), 4);
}

void NiTransform::LoadBinary(NiStream& kStream)
{
    // Rotation, translation and then scale; SaveBinary must keep the same order or every later
    // field is misread.
    m_Rotate.LoadBinary(kStream);
    m_Translate.LoadBinary(kStream);
    NiStreamLoadBinary(kStream, m_fScale);
}

void NiTransform::SaveBinary(NiStream& kStream)
{
    m_Rotate.SaveBinary(kStream);
    m_Translate.SaveBinary(kStream);
    NiStreamSaveBinary(kStream, m_fScale);
}

void NiBound::LoadBinary(NiStream& kStream)
{
    // Four floats in all: centre x, y, z and then the radius.
    m_kCenter.LoadBinary(kStream);
    NiStreamLoadBinary(kStream, m_fRadius);
}

void NiBound::SaveBinary(NiStream& kStream) const
{
    m_kCenter.SaveBinary(kStream);
    NiStreamSaveBinary(kStream, m_fRadius);
}

namespace
{
// A text of the name's length plus uiExtra bytes, made with NiAlloc.
template <class... Args>
char* Format(const char* pcName, size_t uiExtra, const char* pcFormat, Args... args)
{
    // uiExtra must cover the fixed text, every number and the terminator; snprintf stops at
    // uiSize, so longer output is cut off.
    size_t uiSize = std::strlen(pcName) + uiExtra;
    char* pcText = static_cast<char*>(NiAlloc(uiSize));
    std::snprintf(pcText, uiSize, pcFormat, pcName, args...);
    return pcText;
}
} // namespace

char* NiPoint3::GetViewerString(const char* pcName) const
{
    return Format(pcName, 64, "%s = (%g,%g,%g)", double(x), double(y), double(z));
}

char* NiColor::GetViewerString(const char* pcName) const
{
    return Format(pcName, 28, "%s = (%5.3f,%5.3f,%5.3f)", double(r), double(g), double(b));
}

char* NiColorA::GetViewerString(const char* pcName) const
{
    return Format(pcName, 36, "%s = (%5.3f,%5.3f,%5.3f,%5.3f)", double(r), double(g), double(b),
                  double(a));
}

char* NiQuaternion::GetViewerString(const char* pcName) const
{
    return Format(pcName, 128, "%s: (w=%g,x=%g,y=%g,z=%g)", double(m_fW), double(m_fX),
                  double(m_fY), double(m_fZ));
}

char* NiMatrix3::GetViewerString(const char* pcName) const
{
    const auto& m = m_pEntry;
    return Format(pcName, 128, "%s = ((%g,%g,%g),(%g,%g,%g),(%g,%g,%g))", double(m[0][0]),
                  double(m[0][1]), double(m[0][2]), double(m[1][0]), double(m[1][1]),
                  double(m[1][2]), double(m[2][0]), double(m[2][1]), double(m[2][2]));
}

char* NiBound::GetViewerString(const char* pcName) const
{
    // Unlike the other forms, spaces separate the numbers here.
    return Format(pcName, 65, "%s = (%g, %g, %g) , %g", double(m_kCenter.x), double(m_kCenter.y),
                  double(m_kCenter.z), double(m_fRadius));
}

char* NiPlane::GetViewerString(const char* pcName) const
{
    // The plane's form carries no name.
    size_t uiSize = std::strlen(pcName) + 56;
    char* pcText = static_cast<char*>(NiAlloc(uiSize));
    // pcName only adds to the buffer size, leaving 56 bytes beyond it for the text.
    std::snprintf(pcText, uiSize, "(%g,%g,%g), %g", double(m_kNormal.x), double(m_kNormal.y),
                  double(m_kNormal.z), double(m_fConstant));
    return pcText;
}

char* NiFrustum::GetViewerString(const char* pcName) const
{
    // m_bOrtho is printed through %u as 0 or 1.
    return Format(pcName, 80, "%s = (N=%g,F=%g,L=%g,R=%g,T=%g,B=%g,O=%u)", double(m_fNear),
                  double(m_fFar), double(m_fLeft), double(m_fRight), double(m_fTop),
                  double(m_fBottom), unsigned(m_bOrtho));
}
