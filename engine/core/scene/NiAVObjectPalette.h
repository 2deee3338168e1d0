#pragma once

// Maps names to the scene objects of one scene graph, so that animation data
// can find the objects it drives without searching the tree each time. The
// default palette fills its map lazily from a scene root.

#include "engine/core/object/NiObject.h"
#include "engine/core/object/NiObjectLink.h"
#include "engine/core/scene/NiAVObject.h"
#include "engine/core/system/NiTMap.h"

class NiAVObjectPalette : public NiObject
{
    NiDeclareRTTI;

public:
    virtual NiAVObject* GetAVObject(const char* pcName) = 0;
    virtual void SetAVObject(const char* pcName, NiAVObject* pkObject) = 0;
};

using NiAVObjectPalettePtr = NiPointer<NiAVObjectPalette>;

// The scene and the entries hold no references (the palette usually hangs
// below the scene it names); they are registered links, dropped when the
// object they name goes.
class NiDefaultAVObjectPalette : public NiAVObjectPalette, public NiObjectLinkHolder
{
    NiDeclareRTTI;
    NiDeclareStream;

public:
    explicit NiDefaultAVObjectPalette(NiAVObject* pkScene = nullptr);
    ~NiDefaultAVObjectPalette() override;

    NiAVObject* GetAVObject(const char* pcName) override;
    void SetAVObject(const char* pcName, NiAVObject* pkObject) override;
    virtual void SetScene(NiAVObject* pkScene);
    virtual NiAVObject* GetScene() const { return m_pkScene; }

    NiObject* CreateClone(NiCloningProcess& kCloning) override;
    void ProcessClone(NiCloningProcess& kCloning) override;
    void GetViewerStrings(NiViewerStringsArray* pkStrings) override;
    void OnLinkTargetGone(NiObjectNET* pkTarget) override;

    uint32_t GetCount() const { return m_kHash.GetCount(); }
    // Every entry in map order.
    template <class F>
    void ForEach(F&& kVisit) const
    {
        NiTMapIterator kPos = m_kHash.GetFirstPos();
        while (kPos)
        {
            const char* pcName = nullptr;
            NiAVObject* pkObject = nullptr;
            m_kHash.GetNext(kPos, pcName, pkObject);
            kVisit(pcName, pkObject);
        }
    }

protected:
    // Keys are copied; case matters; objects are not reference counted.
    NiTStringMap<NiAVObject*> m_kHash{37, true};
    NiAVObject* m_pkScene = nullptr;
};

using NiDefaultAVObjectPalettePtr = NiPointer<NiDefaultAVObjectPalette>;
