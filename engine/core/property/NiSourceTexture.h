#pragma once

#include "engine/core/property/NiTexture.h"
#include "engine/core/system/NiFixedString.h"

// A texture whose image comes from a file (or, later, from pixel data in
// memory). Texture palettes find shared textures by its file name.
class NiSourceTexture : public NiTexture
{
    NiDeclareRTTI;

public:
    // A texture named by an image file. The name is stored with standard
    // separators; null for a missing, empty or over-long name.
    static NiSourceTexture* Create(const char* pcFileName);

    // The standardised name, and the name actually opened.
    const NiFixedString& GetFilename() const { return m_kFilename; }
    const NiFixedString& GetPlatformSpecificFilename() const { return m_kPlatformFilename; }

protected:
    NiSourceTexture();
    ~NiSourceTexture() override;

    NiFixedString m_kFilename;
    NiFixedString m_kPlatformFilename;
};

NiSmartPointer(NiSourceTexture);
