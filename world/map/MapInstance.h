#pragma once
// One loaded field map: its main model under the map's root node, the three
// background models under a background node drawn on its own (centred on
// the camera, without depth test), the shadow and sound-emitter models, the
// map's forest and the fade of the ground's rain-ripple layer. Objects that
// two consecutive maps share are reference counted, so destroying the
// previous map releases only what the new one does not use.
#include <cstdint>

#include "engine/core/object/NiSmartPointer.h"
#include "engine/core/scene/NiVisibleArray.h"
#include "world/map/MapModels.h"

class CForest;
class NiAVObject;
class NiCullingProcess;
class NiMaterialProperty;
class NiNode;
struct MapRecord;

class CMapInstance
{
public:
    explicit CMapInstance(const MapRecord* pkRecord);
    ~CMapInstance();
    CMapInstance(const CMapInstance&) = delete;
    CMapInstance& operator=(const CMapInstance&) = delete;

    // Puts the loaded models in place; run each time the map becomes current.
    void Activate();
    // Draws the background node around the current camera, in order.
    void DrawBackground();
    // The map pass: map time, the ripple fade, the selective update.
    void Update();

    // The ripple layer fades in (direction 0) or out (1) over the seconds;
    // false in every case (the caller's result word).
    bool StartFade(int32_t iDirection, float fSeconds);
    void UpdateFade();

    // The forest of the map's tree list, when the forest class exists.
    void CreateForest(const char* pcStfName, int32_t iWindKey);
    // Takes the previous map's forest when both maps use the same tree list.
    void TakeForest(CMapInstance* pkPrevious);
    bool IsForestLoaded() const;

    int32_t GetMapId() const { return m_iMapId; }
    void SetMapId(int32_t iMapId) { m_iMapId = iMapId; }
    const MapRecord* GetRecord() const { return m_pkRecord; }
    NiNode* GetRoot() const { return m_spRoot; }
    NiNode* GetBackgroundNode() const { return m_spBackgroundNode; }

    NiAVObject* GetMainModel() const { return m_spMainModel; }
    void SetMainModel(NiAVObject* pkModel) { m_spMainModel = pkModel; }
    CMapModelBG* GetBackground() const { return m_spBackground; }
    void SetBackground(CMapModelBG* pk) { m_spBackground = pk; }
    CMapModelSky* GetSky() const { return m_spSky; }
    void SetSky(CMapModelSky* pk) { m_spSky = pk; }
    CMapModelDistantView* GetDistantView() const { return m_spDistantView; }
    void SetDistantView(CMapModelDistantView* pk) { m_spDistantView = pk; }
    NiAVObject* GetShadowModel() const { return m_spShadowModel; }
    void SetShadowModel(NiAVObject* pk) { m_spShadowModel = pk; }
    NiAVObject* GetSoundEmitterModel() const { return m_spSoundEmitterModel; }
    void SetSoundEmitterModel(NiAVObject* pk) { m_spSoundEmitterModel = pk; }
    CForest* GetForest() const { return m_pkForest; }
    NiNode* GetForestNode() const { return m_spForestNode; }

    float GetMapTime() const { return m_fMapTime; }
    NiMaterialProperty* GetRippleMaterial() const { return m_spRippleMaterial; }
    int32_t GetFadeDirection() const { return m_iFadeDirection; }
    void SetBackgroundFrozen(uint8_t ucFrozen) { m_bBackgroundFrozen = ucFrozen; }
    NiVisibleArray& GetBackgroundVisible() { return m_kBackgroundVisible; }

private:
    int32_t m_iMapId = -1;
    const MapRecord* m_pkRecord = nullptr;
    NiPointer<NiNode> m_spRoot;
    NiPointer<NiNode> m_spBackgroundNode;
    NiPointer<NiAVObject> m_spMainModel;
    CMapModelBGPtr m_spBackground;
    CMapModelSkyPtr m_spSky;
    CMapModelDistantViewPtr m_spDistantView;
    NiPointer<NiAVObject> m_spShadowModel;
    NiPointer<NiAVObject> m_spSoundEmitterModel;
    CForest* m_pkForest = nullptr;
    NiPointer<NiNode> m_spForestNode;
    float m_fMapTime = 0.0f;
    NiVisibleArray m_kBackgroundVisible{6, 2};
    NiPointer<NiCullingProcess> m_spBackgroundCuller;
    NiPointer<NiMaterialProperty> m_spRippleMaterial;
    int32_t m_iFadeDirection = -1;
    float m_fFadeElapsed = 0.0f;
    float m_fFadeDuration = 0.0f;
    uint8_t m_bBackgroundFrozen = 0;
};
