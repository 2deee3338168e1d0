#pragma once
// The screen fade: darkens and reveals the whole screen between scenes,
// either as a plain fade to or from black or as a two-stage wipe whose
// darkness sweeps in from, or clears from, the left edge. It counts in
// frames, so its speed follows the frame rate. The game parts, screens and
// scripts start fades and wait for them; it is drawn after the scene and
// before the UI.
#include <cstdint>

#include "engine/core/geometry/NiScreenElements.h"

class NiRenderer;

// Fade modes.
enum : int32_t
{
    FADE_HOLD_BLACK = 0,
    FADE_NONE = 1,
    FADE_WIPE_IN = 2,  // the darkness clears from the left edge across
    FADE_WIPE_OUT = 3, // the darkness sweeps in from the left edge across
    FADE_IN = 4,       // from black
    FADE_OUT = 5,      // to black
};

class CScreenFadeLayer
{
public:
    // States: negative values count delay frames up to 0, 0 runs, 1 and 2
    // are settling frames after the end, 3 is finished.
    static constexpr int32_t kFinished = 3;

    CScreenFadeLayer();

    // A fresh fade of the mode lasting the seconds (frame rate x seconds
    // frames). A mode other than 2 to 5, or a fade of no frames, is finished
    // at once.
    void Start(int32_t iMode, float fSeconds);
    // A new length in seconds keeping the fraction done.
    void Retime(float fSeconds);
    // One frame.
    void Step();
    // The darkness: 0 transparent to 1 black.
    float GetAlpha() const;
    // The alpha of the left and right edges of the quad this frame.
    void GetEdgeAlphas(float& fLeft, float& fRight) const;
    // Colours the quad for this frame and draws it (nothing in mode 1 or at
    // alpha 0).
    void Draw(NiRenderer* pkRenderer);

    int32_t GetMode() const { return m_iMode; }
    float GetProgress() const { return m_fProgress; }
    float GetLength() const { return m_fLength; }
    int32_t GetState() const { return m_iState; }
    NiScreenElements* GetQuad() const { return m_spQuad; }

private:
    NiScreenElementsPtr m_spQuad;
    int m_iPolygon = -1;
    int32_t m_iMode = FADE_NONE;
    float m_fProgress = 0.0f;
    float m_fLength = 0.0f;
    int32_t m_iState = 0;
};

class CScreenFade
{
public:
    static CScreenFade* GetInstance() { return s_pkInstance; }

    // Builds the layer when there is none.
    void Init();
    // The layer's operations; each does nothing without a layer.
    void Start(int32_t iMode, float fSeconds);
    // For a wipe (modes 2 and 3) while a fade of the same kind runs (4 counts
    // as 2 and 5 as 3): only the length changes, the fraction done and the
    // mode stay; otherwise a fresh Start.
    void StartOrRetime(int32_t iMode, float fSeconds);
    bool Step();
    // False without a layer; true once the fade has settled.
    bool IsFinished() const;
    // The mode; 1 without a layer.
    int32_t GetMode() const;
    bool Draw(NiRenderer* pkRenderer);

    CScreenFadeLayer* GetLayer() const { return m_pkLayer; }

private:
    friend void CreateScreenFade();
    friend void DestroyScreenFade();
    CScreenFade() = default;
    ~CScreenFade();

    static inline CScreenFade* s_pkInstance = nullptr;
    CScreenFadeLayer* m_pkLayer = nullptr;
};

// Makes the holder (without a layer) once.
void CreateScreenFade();
// Deletes the layer and the holder.
void DestroyScreenFade();
