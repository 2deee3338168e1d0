/*
 * Keeps a wind state and turns it into 4x4 row matrices. SetQuantities sizes the wind and
 * leaf-angle arrays, and the setters store strength, direction and motion. Advance eases the
 * strength toward the set one and rewrites the requested matrices and the rock and rustle angles
 * from the time. Save writes a fixed little-endian record that Load reads back; the eased strength
 * and the last time are not stored in it.
 */
#include "sdk/speedtree/speed_wind.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "sdk/crt/byte_order.h"

namespace
{

constexpr uint32_t kMaxMatrices = 64;
constexpr char kMagic[4] = {'W', 'I', 'N', 'D'};
constexpr uint16_t kVersion = 1;
constexpr float kDegrees = 0.017453292f;

void Identity(float* m)
{
    std::memset(m, 0, 16 * sizeof(float));
    m[0] = m[5] = m[10] = m[15] = 1.0f;
}

// Rotation about a unit axis (rows, points as rows times it).
void AxisRotation(float* m, float x, float y, float z, float fAngle)
{
    float c = std::cos(fAngle), s = std::sin(fAngle), t = 1.0f - c;
    Identity(m);
    m[0] = t * x * x + c;
    m[1] = t * x * y + s * z;
    m[2] = t * x * z - s * y;
    m[4] = t * x * y - s * z;
    m[5] = t * y * y + c;
    m[6] = t * y * z + s * x;
    m[8] = t * x * z + s * y;
    m[9] = t * y * z - s * x;
    m[10] = t * z * z + c;
}

} // namespace

CSpeedWind::CSpeedWind()
{
    SetQuantities(4, 8);
}

void CSpeedWind::SetQuantities(uint32_t uiWindMatrices, uint32_t uiLeafAngles)
{
    // Counts above 64 are cut to 64. A count of 0 leaves an array empty, so every index of that
    // kind returns null.
    uiWindMatrices = std::min(uiWindMatrices, kMaxMatrices);
    uiLeafAngles = std::min(uiLeafAngles, kMaxMatrices);
    m_kWindMatrices.assign(16 * size_t(uiWindMatrices), 0.0f);
    for (uint32_t i = 0; i < uiWindMatrices; i++)
        Identity(&m_kWindMatrices[16 * i]);
    m_kLeafMatrices.assign(16 * size_t(uiLeafAngles), 0.0f);
    for (uint32_t i = 0; i < uiLeafAngles; i++)
        Identity(&m_kLeafMatrices[16 * i]);
    // Rock and rustle hold one entry per leaf angle and restart at 0, just as every matrix
    // restarts at identity, whatever Advance computed before.
    m_kRock.assign(uiLeafAngles, 0.0f);
    m_kRustle.assign(uiLeafAngles, 0.0f);
}

void CSpeedWind::SetWindStrengthAndDirection(float fStrength, float fX, float fY, float fZ)
{
    m_fStrength = std::isfinite(fStrength) ? std::clamp(fStrength, 0.0f, 1.0f) : 0.0f;
    float l = std::sqrt(fX * fX + fY * fY + fZ * fZ);
    // A near-zero or non-finite direction is ignored, and the previous unit direction stays (+x at
    // first).
    if (std::isfinite(l) && l > 1e-6f)
    {
        m_afDirection[0] = fX / l;
        m_afDirection[1] = fY / l;
        m_afDirection[2] = fZ / l;
    }
}

void CSpeedWind::SetMotion(float fMaxBend, float fLeafRock, float fLeafRustle, float fFrequency)
{
    m_fMaxBend = fMaxBend;
    m_fLeafRock = fLeafRock;
    m_fLeafRustle = fLeafRustle;
    m_fFrequency = fFrequency;
}

void CSpeedWind::Advance(float fTime, bool bWindMatrices, bool bLeafAngles, float fDirX,
                         float fDirY, float fDirZ)
{
    // The strength eases toward the one set at one unit a second.
    float dt = std::clamp(fTime - m_fLastTime, 0.0f, 1.0f);
    // The limit on dt means a clock that runs backwards does no easing, and a long pause eases by
    // at most one unit. For example, with final 0, set 1, last time 2.0 and fTime 2.25, the final
    // strength becomes 0.25.
    if (!std::isfinite(dt))
        dt = 0.0f;
    m_fLastTime = fTime;
    if (m_fFinalStrength < m_fStrength)
        m_fFinalStrength = std::min(m_fStrength, m_fFinalStrength + dt);
    else
        m_fFinalStrength = std::max(m_fStrength, m_fFinalStrength - dt);

    float dx = fDirX, dy = fDirY, dz = fDirZ;
    float l = std::sqrt(dx * dx + dy * dy + dz * dz);
    // A near-zero or non-finite argument falls back to the stored direction, which is already unit
    // length; otherwise the argument is normalised here.
    if (!(l > 1e-6f) || !std::isfinite(l))
    {
        dx = m_afDirection[0];
        dy = m_afDirection[1];
        dz = m_afDirection[2];
    }
    else
    {
        dx /= l;
        dy /= l;
        dz /= l;
    }
    // Matrices bend about the horizontal axis across the wind, so that an
    // upright point leans with it.
    float ax = dz, az = -dx;
    // The axis (dz, 0, -dx) is horizontal and across the wind; for example, wind toward +x gives
    // (0, 0, -1). Wind straight up or down leaves it near zero, so x is used instead.
    float al = std::sqrt(ax * ax + az * az);
    if (al < 1e-6f)
    {
        ax = 1.0f;
        az = 0.0f;
        al = 1.0f;
    }
    ax /= al;
    az /= al;
    (void)dy;
    // The phase comes from absolute time, so the same fTime always yields the same matrices and
    // angles.
    float fPhase = 6.2831855f * m_fFrequency * fTime;
    if (bWindMatrices)
    {
        uint32_t n = GetNumWindMatrices();
        for (uint32_t i = 0; i < n; i++)
        {
            // Each matrix has its own phase offset of 1.7 per index and bends between half and all
            // of the full bend. With strength 1 and max bend 10, that is 5 to 10 degrees.
            float fBend = m_fFinalStrength * m_fMaxBend * kDegrees *
                          (0.75f + 0.25f * std::sin(fPhase + 1.7f * float(i)));
            AxisRotation(&m_kWindMatrices[16 * i], ax, 0.0f, az, fBend);
        }
    }
    if (bLeafAngles)
    {
        uint32_t n = GetNumLeafAngleMatrices();
        for (uint32_t i = 0; i < n; i++)
        {
            // Rock runs at twice the sway phase and rustle at three times it, each with a
            // per-index offset, so neighbouring leaf angles move out of step.
            m_kRock[i] = m_fFinalStrength * m_fLeafRock * std::sin(fPhase * 2.0f + float(i));
            m_kRustle[i] =
                m_fFinalStrength * m_fLeafRustle * std::cos(fPhase * 3.0f + 2.0f * float(i));
            float r[16], s[16];
            AxisRotation(r, 1.0f, 0.0f, 0.0f, m_kRock[i] * kDegrees);
            AxisRotation(s, 0.0f, 1.0f, 0.0f, m_kRustle[i] * kDegrees);
            float* m = &m_kLeafMatrices[16 * i];
            // The leaf matrix is the rock rotation (about x) times the rustle rotation (about y).
            // A row point is therefore rocked first and then rustled.
            for (int row = 0; row < 4; row++)
                for (int col = 0; col < 4; col++)
                {
                    float f = 0.0f;
                    for (int k = 0; k < 4; k++)
                        f += r[4 * row + k] * s[4 * k + col];
                    m[4 * row + col] = f;
                }
        }
    }
}

const float* CSpeedWind::GetWindMatrix(uint32_t uiIndex) const
{
    return uiIndex < GetNumWindMatrices() ? &m_kWindMatrices[16 * uiIndex] : nullptr;
}

const float* CSpeedWind::GetLeafAngleMatrix(uint32_t uiIndex) const
{
    return uiIndex < GetNumLeafAngleMatrices() ? &m_kLeafMatrices[16 * uiIndex] : nullptr;
}

bool CSpeedWind::Load(const void* pData, uint32_t uiSize)
{
    crt::LeReader r(pData, uiSize);
    char acMagic[4];
    if (!r.Bytes(acMagic, 4) || std::memcmp(acMagic, kMagic, 4) != 0 || r.U16() != kVersion)
        return false;
    r.U16();
    uint32_t uiMatrices = r.U32();
    uint32_t uiAngles = r.U32();
    float af[8];
    for (float& f : af)
    {
        f = r.F32();
        if (!std::isfinite(f))
            return false;
    }
    // Ok is checked once, after all the reads, so a short buffer fails here. Every check runs
    // before any setter, so a rejected file changes nothing.
    if (!r.Ok() || uiMatrices > kMaxMatrices || uiAngles > kMaxMatrices)
        return false;
    // SetQuantities resets all matrices to identity, so loaded wind shows no bend until Advance
    // runs.
    SetQuantities(uiMatrices, uiAngles);
    SetWindStrengthAndDirection(af[0], af[1], af[2], af[3]);
    SetMotion(af[4], af[5], af[6], af[7]);
    return true;
}

std::vector<uint8_t> CSpeedWind::Save() const
{
    std::vector<uint8_t> k(kMagic, kMagic + 4);
    crt::AppendLe16(k, kVersion);
    crt::AppendLe16(k, 0);
    crt::AppendLe32(k, GetNumWindMatrices());
    crt::AppendLe32(k, GetNumLeafAngleMatrices());
    for (float f : {m_fStrength, m_afDirection[0], m_afDirection[1], m_afDirection[2], m_fMaxBend,
                    m_fLeafRock, m_fLeafRustle, m_fFrequency})
        crt::AppendLeF32(k, f);
    return k;
}
