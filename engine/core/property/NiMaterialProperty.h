#pragma once

// The lighting colours of the geometry below: ambient, diffuse, specular and
// emissive reflectance, shininess and a material alpha. Every setter counts
// one revision, so whoever derives data from the colours can tell they
// changed. Each material takes a unique index from a process-wide counter.

#include <atomic>
#include <cstdint>

#include "engine/core/math/NiColor.h"
#include "engine/core/property/NiProperty.h"

class NiMaterialProperty : public NiProperty
{
    NiDeclareRTTI;
    NiDeclareClone(NiMaterialProperty);
    NiDeclareStream;

public:
    NiMaterialProperty();
    // Asks the renderer (when there is one) to drop what it keeps for the
    // material first.
    ~NiMaterialProperty() override;

    unsigned int Type() const override { return MATERIAL; }

    int32_t GetIndex() const { return m_iIndex; }
    uint32_t GetRevisionID() const { return m_uiRevID; }

    const NiColor& GetAmbientColor() const { return m_kAmb; }
    void SetAmbientColor(const NiColor& k) { Change(m_kAmb, k); }
    const NiColor& GetDiffuseColor() const { return m_kDiff; }
    void SetDiffuseColor(const NiColor& k) { Change(m_kDiff, k); }
    const NiColor& GetSpecularColor() const { return m_kSpec; }
    void SetSpecularColor(const NiColor& k) { Change(m_kSpec, k); }
    const NiColor& GetEmittance() const { return m_kEmit; }
    void SetEmittance(const NiColor& k) { Change(m_kEmit, k); }
    float GetShineness() const { return m_fShine; }
    void SetShineness(float f) { Change(m_fShine, f); }
    float GetAlpha() const { return m_fAlpha; }
    void SetAlpha(float f) { Change(m_fAlpha, f); }

    // Reserved for the renderer, which keeps and frees what it puts here.
    void* GetRendererData() const { return m_pvRendererData; }
    void SetRendererData(void* pv) { m_pvRendererData = pv; }

    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;

private:
    template <class T>
    void Change(T& kMember, const T& kValue)
    {
        kMember = kValue;
        ++m_uiRevID;
    }

    int32_t m_iIndex;
    NiColor m_kAmb{0.5f, 0.5f, 0.5f};
    NiColor m_kDiff{0.5f, 0.5f, 0.5f};
    NiColor m_kSpec{0.0f, 0.0f, 0.0f};
    NiColor m_kEmit{0.0f, 0.0f, 0.0f};
    float m_fShine = 4.0f;
    float m_fAlpha = 1.0f;
    uint32_t m_uiRevID = 1;
    void* m_pvRendererData = nullptr;

    static std::atomic<int32_t> ms_iNextIndex;
};

NiSmartPointer(NiMaterialProperty);
