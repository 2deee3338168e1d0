#pragma once
// The UI's fixed 1280 by 720 design space. Every screen lays out in these
// pixels whatever the display resolution, and converts to the engine's
// normalised screen units with the reciprocals kept here.

// Five floats: width, height, 1 / width, 1 / height, width / height (the last
// computed as width times (1 / height), as the glyph code expects).
struct CSizeRecord
{
    CSizeRecord() = default;
    CSizeRecord(float fWidth, float fHeight);
    CSizeRecord(int iWidth, int iHeight);

    float fWidth = 0.0f;
    float fHeight = 0.0f;
    float fInvWidth = 0.0f;
    float fInvHeight = 0.0f;
    float fAspect = 0.0f;
};

class CScreenMetrics
{
public:
    static constexpr int kWidth = 1280;
    static constexpr int kHeight = 720;

    const CSizeRecord& GetSize() const { return m_kSize; }
    float GetWidth() const { return m_kSize.fWidth; }
    float GetHeight() const { return m_kSize.fHeight; }
    float GetInvWidth() const { return m_kSize.fInvWidth; }
    float GetInvHeight() const { return m_kSize.fInvHeight; }
    float GetAspect() const { return m_kSize.fAspect; }

private:
    CSizeRecord m_kSize{kWidth, kHeight};
};

// The game system creates the holder at start-up and deletes it at
// shut-down; creating it again while it exists changes nothing.
void CreateScreenMetrics();
void DestroyScreenMetrics();
// The holder. Before CreateScreenMetrics (and after the destruction) this
// answers a fixed default holder with the same values, so that nothing that
// lays out pixels ever reads through null.
const CScreenMetrics& GetScreenMetrics();
bool HasScreenMetrics();
