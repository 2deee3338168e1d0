#pragma once
// The wind object: a set of wind matrices that sway the tree geometry on the
// graphics card (each vertex names up to two of them with weights), and a
// set of leaf angles with one matrix each that rock and rustle the leaves.
// A program advances it to its clock once a frame and hands the matrices to
// the tree shader. Wind files (FORMAT.md) set the counts and the motion.
#include <cstdint>
#include <vector>

class CSpeedWind
{
public:
    CSpeedWind();

    // Reads a wind file from memory; false for a damaged one (nothing
    // changes then).
    bool Load(const void* pData, uint32_t uiSize);
    // The file of the current settings.
    std::vector<uint8_t> Save() const;

    // Counts are clamped to 0-64; the matrices start at identity.
    void SetQuantities(uint32_t uiWindMatrices, uint32_t uiLeafAngles);
    uint32_t GetNumWindMatrices() const { return uint32_t(m_kWindMatrices.size() / 16); }
    uint32_t GetNumLeafAngleMatrices() const { return uint32_t(m_kLeafMatrices.size() / 16); }

    // Strength 0 to 1 and the direction the wind blows toward.
    void SetWindStrengthAndDirection(float fStrength, float fX, float fY, float fZ);
    float GetWindStrength() const { return m_fStrength; }
    // The motion: largest bend of a wind matrix, largest leaf rock and
    // rustle (degrees), and the sway frequency (cycles a second).
    void SetMotion(float fMaxBend, float fLeafRock, float fLeafRustle, float fFrequency);

    // Moves the wind to a time (seconds): the strength eases toward the one
    // set, then the matrices and leaf angles asked for are recomputed about
    // the blowing direction given (null direction: the one set).
    void Advance(float fTime, bool bWindMatrices, bool bLeafAngles, float fDirX, float fDirY,
                 float fDirZ);
    // The strength after easing.
    float GetFinalStrength() const { return m_fFinalStrength; }

    // 16 floats (4 rows) each; null beyond the count.
    const float* GetWindMatrix(uint32_t uiIndex) const;
    const float* GetLeafAngleMatrix(uint32_t uiIndex) const;
    // Rock and rustle angle (degrees) of each leaf angle.
    const float* GetLeafRockAngles() const { return m_kRock.data(); }
    const float* GetLeafRustleAngles() const { return m_kRustle.data(); }

private:
    std::vector<float> m_kWindMatrices;
    std::vector<float> m_kLeafMatrices;
    std::vector<float> m_kRock;
    std::vector<float> m_kRustle;
    float m_fStrength = 0.0f;
    float m_afDirection[3] = {1.0f, 0.0f, 0.0f};
    float m_fMaxBend = 10.0f;
    float m_fLeafRock = 10.0f;
    float m_fLeafRustle = 5.0f;
    float m_fFrequency = 0.5f;
    float m_fFinalStrength = 0.0f;
    float m_fLastTime = 0.0f;
};
