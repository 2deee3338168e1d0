/*
 * Implements the key curve: keys are appended in time order, FindKeyPair binary-searches them for
 * the clock time, and Evaluate interpolates linearly between the pair it finds. Advance moves the
 * clock by the UI step and clamps it at the end time.
 */
#include "ui/framework/widgets/UIKeyCurve.h"

float GetUIFrameStep()
{
    static const float s_fStep = 1.0f / 30;
    return s_fStep;
}

CUIKeyCurve::CUIKeyCurve(uint32_t uiCapacity)
{
    m_kKeys.reserve(uiCapacity ? uiCapacity : 1);
    // The initial key keeps the list non-empty, which FindKeyPair and AddKey's use of back()
    // depend on.
    m_kKeys.push_back(Key{});
}

int32_t CUIKeyCurve::AddKey(const Key& kKey)
{
    if (m_kKeys.back().fTime == kKey.fTime)
        m_kKeys.back() = kKey;
    else
        m_kKeys.push_back(kKey);
    m_fEndTime = kKey.fTime;
    return static_cast<int32_t>(m_kKeys.size()) - 1;
}

void CUIKeyCurve::SetKey(uint32_t uiIndex, const Key& kKey)
{
    if (uiIndex >= m_kKeys.size())
        return;
    m_kKeys[uiIndex] = kKey;
    if (uiIndex + 1 == m_kKeys.size())
        m_fEndTime = kKey.fTime;
}

std::pair<uint32_t, uint32_t> CUIKeyCurve::FindKeyPair() const
{
    const auto uiCount = static_cast<uint32_t>(m_kKeys.size());
    uint32_t uiLo = 0, uiHi = uiCount;
    while (uiLo < uiHi)
    {
        const uint32_t uiMid = (uiLo + uiHi) / 2;
        // This is an upper-bound search: uiLo ends at the first key later than the time. With keys
        // at 0, 1 and 2, time 1.5 gives the pair (1, 2) and time 2 gives (2, 2).
        if (m_fTime < m_kKeys[uiMid].fTime)
            uiHi = uiMid;
        else
            uiLo = uiMid + 1;
    }
    // Before the first key (key 0 moved later) the first key holds.
    const uint32_t uiBefore = uiLo ? uiLo - 1 : 0;
    const uint32_t uiAfter = uiLo ? (uiLo < uiCount ? uiLo : uiLo - 1) : 0;
    return {uiBefore, uiAfter};
}

float CUIKeyCurve::Evaluate() const
{
    const auto [uiBefore, uiAfter] = FindKeyPair();
    if (uiBefore == uiAfter)
        return m_kKeys[uiBefore].fValue;
    const Key& kA = m_kKeys[uiBefore];
    const Key& kB = m_kKeys[uiAfter];
    const float fElapsed = m_fTime - kA.fTime;
    const float fDifference = kB.fValue - kA.fValue;
    const float fSlope = fDifference / (kB.fTime - kA.fTime);
    return fSlope * fElapsed + kA.fValue;
}

void CUIKeyCurve::Advance()
{
    const float fTime = m_fTime + GetUIFrameStep();
    m_fTime = fTime;
    // The flag is set only once the time passes the end, and the clock is then held at the end
    // time.
    if (m_fEndTime < fTime)
    {
        m_bFinished = true;
        m_fTime = m_fEndTime;
    }
}

void CUIKeyCurve::Reset()
{
    m_fTime = 0.0f;
    m_bFinished = false;
}

void CUIKeyCurve::Finish()
{
    m_fTime = m_fEndTime;
    m_bFinished = true;
}
