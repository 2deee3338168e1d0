#pragma once

// A source texture of six faces held in one pixel data. Newer files store
// it as a source texture; older ones name six face images or link six face
// pixel data, which are assembled into one six-face image when linked.

#include <cstdint>

#include "engine/core/property/NiSourceTexture.h"

class NiSourceCubeMap : public NiSourceTexture
{
    NiDeclareRTTI;

public:
    static constexpr uint32_t FACE_COUNT = 6;

    static NiObject* CreateObject();
    // A cube map holding a six-face image and no file name; null for null
    // data or when preload is on and the renderer refuses it.
    static NiSourceCubeMap* Create(NiPixelData* pkPixelData, const FormatPrefs& kPrefs);

    bool CreateRendererData() override;

    bool LoadBinary(NiStream& kStream) override;
    void LinkObject(NiStream& kStream) override;
    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;

    // One image of the six faces, when every face matches face 0 in size,
    // format and levels; null otherwise.
    static NiPixelData* AssembleFaces(NiPixelData* const (&apkFaces)[FACE_COUNT]);

protected:
    NiSourceCubeMap() = default;
    ~NiSourceCubeMap() override;

    void ReadFaceFiles(NiStream& kStream, char* const (&apcNames)[FACE_COUNT]);

    uint32_t m_uiReserved = 0;
    // Faces of older files, between loading and linking.
    NiPixelDataPtr m_aspFaces[FACE_COUNT];
    bool m_bOldLayout = false;
};

NiSmartPointer(NiSourceCubeMap);
