#pragma once
// The timing primitive of UI animation: a piecewise-linear curve of float
// values over time, made of (time, value) keys, with its own clock that
// advances by the fixed UI step (1/30 s) once per frame.
//
// Keys stay in insertion order; owners add them in non-decreasing time.
#include <cstdint>
#include <utility>
#include <vector>

// One over the default frame rate of 30: the UI step does not follow later
// changes of the frame rate.
float GetUIFrameStep();

class CUIKeyCurve
{
public:
    struct Key
    {
        float fTime = 0.0f;
        float fValue = 0.0f;
    };

    // Reserves room for n keys and holds the key (0, 0).
    explicit CUIKeyCurve(uint32_t uiCapacity = 2);

    // Appends the key, or overwrites the last one when its time equals the
    // new time exactly; the end time becomes the key's time. Returns the
    // index of the last key.
    int32_t AddKey(const Key& kKey);
    int32_t AddKey(float fTime, float fValue) { return AddKey(Key{fTime, fValue}); }
    // Overwrites key `index` (ignored beyond the keys); on the last index the
    // end time moves with it.
    void SetKey(uint32_t uiIndex, const Key& kKey);

    float Evaluate() const;
    void Advance();
    void Reset();
    void Finish();
    // The last key at or before the current time and the next one (the same
    // key again at or past the last key).
    std::pair<uint32_t, uint32_t> FindKeyPair() const;

    float GetTime() const { return m_fTime; }
    float GetEndTime() const { return m_fEndTime; }
    uint32_t GetKeyCount() const { return static_cast<uint32_t>(m_kKeys.size()); }
    const Key& GetKey(uint32_t uiIndex) const { return m_kKeys[uiIndex]; }

    // Owners read the flag directly.
    bool m_bFinished = false;

private:
    std::vector<Key> m_kKeys;
    float m_fTime = 0.0f;
    float m_fEndTime = 0.0f;
};
