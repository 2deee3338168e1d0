#pragma once

// Accumulators collect the geometry of a visible set while it is drawn and
// decide what is drawn at once and what is held back, sorted and drawn at
// the end. The renderer's sorter is one of them: drawing a visible array
// through the renderer brackets the drawing with BeginAccumulation and
// EndAccumulation. NiBackToFrontAccumulator holds every object and draws
// them farthest first; NiAlphaAccumulator holds only alpha-blended geometry
// and draws the rest immediately.
//
// None of them adds anything to the scene-file form: an accumulator read
// from a file has its construction defaults.

#include <cstdint>

#include "engine/core/object/NiObject.h"
#include "engine/core/system/NiTList.h"

class NiCamera;
class NiGeometry;
class NiVisibleArray;

class NiAccumulator : public NiObject
{
    NiDeclareRTTI;

public:
    NiAccumulator() = default;

    // Stores the camera of the accumulation.
    virtual void BeginAccumulation(const NiCamera* pkCamera) { m_pkCamera = pkCamera; }
    // Draws what was held back; here only the camera is forgotten.
    virtual void EndAccumulation() { m_pkCamera = nullptr; }
    virtual void AddVisibleArray(NiVisibleArray* pkArray) = 0;

    const NiCamera* GetCamera() const { return m_pkCamera; }

protected:
    const NiCamera* m_pkCamera = nullptr;
};

class NiBackToFrontAccumulator : public NiAccumulator
{
    NiDeclareRTTI;

public:
    NiBackToFrontAccumulator() = default;
    ~NiBackToFrontAccumulator() override;

    NiObject* CreateClone(NiCloningProcess& kCloning) override;

    // Holds every object of the array, in array order.
    void AddVisibleArray(NiVisibleArray* pkArray) override;
    // With a renderer: sorts, draws the held objects farthest first and
    // empties the list. Without one nothing happens (the objects stay).
    void EndAccumulation() override;

    uint32_t GetHeldCount() const { return m_kItems.GetSize(); }
    int32_t GetCapacity() const { return m_iMaxItems; }

protected:
    // Fills the item and depth arrays from the list in list order and sorts
    // them nearest first.
    virtual void SortObjects();
    // The depth key of one object along the view direction.
    virtual float GetDepthKey(NiGeometry* pkGeometry, const float afDirection[3]) const;
    // Sorts items and depths together by depth in [l, r], ascending.
    void Sort(int32_t iLeft, int32_t iRight);
    void CopyMembers(NiBackToFrontAccumulator* pkDest, NiCloningProcess& kCloning);

    NiTPointerList<NiGeometry*> m_kItems;
    int32_t m_iNumItems = 0;
    int32_t m_iMaxItems = 0;
    NiGeometry** m_ppkItems = nullptr;
    float* m_pfDepths = nullptr;
    int32_t m_iCurrItem = 0;
};

class NiAlphaAccumulator : public NiBackToFrontAccumulator
{
    NiDeclareRTTI;

public:
    NiAlphaAccumulator() = default;

    static NiObject* CreateObject();
    NiObject* CreateClone(NiCloningProcess& kCloning) override;

    // Holds blended geometry (unless its alpha property asks for no sorting
    // and that is observed, or the object has sorting disabled); draws the
    // rest at once.
    void AddVisibleArray(NiVisibleArray* pkArray) override;

    bool GetObserveNoSortHint() const { return m_bObserveNoSortHint; }
    void SetObserveNoSortHint(bool bObserve) { m_bObserveNoSortHint = bObserve; }
    bool GetSortByClosestPoint() const { return m_bSortByClosestPoint; }
    void SetSortByClosestPoint(bool bClosest) { m_bSortByClosestPoint = bClosest; }

protected:
    float GetDepthKey(NiGeometry* pkGeometry, const float afDirection[3]) const override;
    void CopyMembers(NiAlphaAccumulator* pkDest, NiCloningProcess& kCloning);

    bool m_bObserveNoSortHint = true;
    bool m_bSortByClosestPoint = false;
};

NiSmartPointer(NiAccumulator);
NiSmartPointer(NiBackToFrontAccumulator);
NiSmartPointer(NiAlphaAccumulator);
