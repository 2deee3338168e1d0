#pragma once

// View volume in camera units: for a perspective view the four sides are
// slopes at unit distance. Default construction leaves everything zero.
class NiFrustum
{
public:
    float m_fLeft = 0.0f;
    float m_fRight = 0.0f;
    float m_fTop = 0.0f;
    float m_fBottom = 0.0f;
    float m_fNear = 0.0f;
    float m_fFar = 0.0f;
    bool m_bOrtho = false;

    NiFrustum() = default;
    NiFrustum(float fLeft, float fRight, float fTop, float fBottom, float fNear, float fFar,
              bool bOrtho = false)
        : m_fLeft(fLeft), m_fRight(fRight), m_fTop(fTop), m_fBottom(fBottom), m_fNear(fNear),
          m_fFar(fFar), m_bOrtho(bOrtho)
    {
    }

    bool GetOrthoFlag() const { return m_bOrtho; }
    void SetOrthoFlag(bool b) { m_bOrtho = b; }

    bool operator==(const NiFrustum& k) const
    {
        return m_fLeft == k.m_fLeft && m_fRight == k.m_fRight && m_fTop == k.m_fTop &&
               m_fBottom == k.m_fBottom && m_fNear == k.m_fNear && m_fFar == k.m_fFar &&
               m_bOrtho == k.m_bOrtho;
    }
    bool operator!=(const NiFrustum& k) const { return !(*this == k); }

    // Made with NiAlloc; the caller frees it.
    char* GetViewerString(const char* pcName) const;
};
