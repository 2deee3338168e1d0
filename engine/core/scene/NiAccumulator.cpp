/*
 * Implements the back-to-front and alpha accumulators. AddVisibleArray queues geometry pointers in
 * m_kItems. EndAccumulation has SortObjects copy them into the flat m_ppkItems and m_pfDepths
 * arrays with one depth key each, sorts the two arrays together with an in-place quicksort, and
 * draws from the last entry down, so the largest key is drawn first. The alpha variant changes
 * only which objects are queued and, optionally, measures depth to the near side of each bound.
 * The queued pointers are addresses of visible-array elements, so that array must stay unchanged
 * until EndAccumulation.
 */
#include "engine/core/scene/NiAccumulator.h"

#include <utility>

#include "engine/core/geometry/NiGeometry.h"
#include "engine/core/property/NiAlphaProperty.h"
#include "engine/core/property/NiPropertyState.h"
#include "engine/core/scene/NiCamera.h"
#include "engine/core/scene/NiRenderer.h"
#include "engine/core/scene/NiVisibleArray.h"
#include "engine/core/system/NiAllocator.h"

NiImplementRTTI(NiAccumulator, NiObject);
NiImplementRTTI(NiBackToFrontAccumulator, NiAccumulator);
NiImplementRTTI(NiAlphaAccumulator, NiBackToFrontAccumulator);

namespace
{

// Returns the middle of three values for use as the quicksort pivot. For (3, 1, 2) the a<b test
// fails, 3<2 fails and 1<2 holds, so 2 is returned.
float MedianOfThree(float a, float b, float c)
{
    if (a < b)
        return b < c ? b : (a < c ? c : a);
    return a < c ? a : (b < c ? c : b);
}

} // namespace

// ---------------------------------------------------------------- back to front

NiBackToFrontAccumulator::~NiBackToFrontAccumulator()
{
    // Empties the list and releases the two scratch arrays that SortObjects grows.
    m_kItems.RemoveAll();
    NiFree(m_ppkItems);
    NiFree(m_pfDepths);
}

NiObject* NiBackToFrontAccumulator::CreateClone(NiCloningProcess& kCloning)
{
    NiBackToFrontAccumulator* pkClone = new NiBackToFrontAccumulator;
    // Only NiObject state is copied, so the clone keeps its defaults, including a null camera.
    CopyMembers(pkClone, kCloning);
    return pkClone;
}

void NiBackToFrontAccumulator::CopyMembers(NiBackToFrontAccumulator* pkDest,
                                           NiCloningProcess& kCloning)
{
    // The held objects and the arrays belong to an accumulation in progress.
    NiObject::CopyMembers(pkDest, kCloning);
}

void NiBackToFrontAccumulator::AddVisibleArray(NiVisibleArray* pkArray)
{
    if (!pkArray)
        return;
    const uint32_t uiCount = pkArray->GetCount();
    for (uint32_t i = 0; i < uiCount; i++)
        m_kItems.AddTail(&pkArray->GetAt(i));
}

void NiBackToFrontAccumulator::EndAccumulation()
{
    NiRenderer* pkRenderer = NiRenderer::GetRenderer();
    if (!pkRenderer)
        return;
    SortObjects();
    // The sort leaves the keys ascending, so walking from the top index down draws the largest
    // key, the farthest along the view direction, first. m_iCurrItem holds the index being drawn.
    for (m_iCurrItem = m_iNumItems - 1; m_iCurrItem >= 0; m_iCurrItem--)
        m_ppkItems[m_iCurrItem]->RenderImmediate(pkRenderer);
    // The scratch arrays keep their memory, but the list is cleared for the next accumulation. The
    // base call then drops the camera.
    m_kItems.RemoveAll();
    NiAccumulator::EndAccumulation();
}

float NiBackToFrontAccumulator::GetDepthKey(NiGeometry* pkGeometry,
                                            const float afDirection[3]) const
{
    const NiPoint3& kCentre = pkGeometry->GetWorldBound().GetCenter();
    // Dot product of the world-bound centre with the view direction: distance along the view axis,
    // up to an offset that is the same for every object under one camera.
    return kCentre.x * afDirection[0] + kCentre.y * afDirection[1] + kCentre.z * afDirection[2];
}

void NiBackToFrontAccumulator::SortObjects()
{
    m_iNumItems = int32_t(m_kItems.GetSize());
    // An empty list leaves m_iNumItems at 0, so the drawing loop in EndAccumulation runs zero
    // times.
    if (m_iNumItems == 0)
        return;
    // The arrays keep their largest size across frames.
    if (m_iNumItems > m_iMaxItems)
    {
        // The old contents are thrown away rather than copied, because both arrays are refilled
        // from the list below.
        NiFree(m_ppkItems);
        NiFree(m_pfDepths);
        m_iMaxItems = m_iNumItems;
        m_ppkItems = static_cast<NiGeometry**>(NiAlloc(sizeof(NiGeometry*) * m_iMaxItems));
        m_pfDepths = static_cast<float*>(NiAlloc(sizeof(float) * m_iMaxItems));
        if (!m_ppkItems || !m_pfDepths)
            throw std::bad_alloc();
    }

    // Without a camera, the world x axis serves as the direction. With a camera direction of
    // (0,0,1), centres at z=5 and z=2 give keys 5 and 2, which sort to [2,5], so the object at 5
    // is drawn first.
    float afDirection[3] = {1.0f, 0.0f, 0.0f};
    if (m_pkCamera)
    {
        const NiPoint3 kDir = m_pkCamera->GetWorldDirection();
        afDirection[0] = kDir.x;
        afDirection[1] = kDir.y;
        afDirection[2] = kDir.z;
    }
    int32_t i = 0;
    for (NiTListIterator kPos = m_kItems.GetHeadPos(); kPos; i++)
    {
        NiGeometry* pkGeometry = m_kItems.GetNext(kPos);
        m_ppkItems[i] = pkGeometry;
        m_pfDepths[i] = GetDepthKey(pkGeometry, afDirection);
    }
    Sort(0, m_iNumItems - 1);
}

void NiBackToFrontAccumulator::Sort(int32_t iLeft, int32_t iRight)
{
    while (iLeft < iRight)
    {
        const int32_t iMid = (iLeft + iRight) >> 1;
        const float fPivot = MedianOfThree(m_pfDepths[iLeft], m_pfDepths[iMid], m_pfDepths[iRight]);
        // Hoare partition: i and j start one outside the range and are moved before each test.
        int32_t i = iLeft - 1;
        int32_t j = iRight + 1;
        for (;;)
        {
            // The bounds only matter for keys that compare with nothing (NaN).
            do
                j--;
            while (j > iLeft && fPivot < m_pfDepths[j]);
            do
                i++;
            while (i < iRight && m_pfDepths[i] < fPivot);
            // Once the indices cross, [iLeft, j] holds keys not above the pivot and [j+1, iRight]
            // holds keys not below it.
            if (i >= j)
                break;
            std::swap(m_ppkItems[i], m_ppkItems[j]);
            std::swap(m_pfDepths[i], m_pfDepths[j]);
        }
        // j can stay at iRight only when every key before it is below the pivot, which makes the
        // last key the largest. It is already in place, so the range shrinks by one.
        if (j == iRight)
        {
            iRight--;
        }
        else
        {
            // The left part is sorted by recursion and the right part by the next pass of the
            // loop.
            Sort(iLeft, j);
            iLeft = j + 1;
        }
    }
}

// ---------------------------------------------------------------- alpha

NiObject* NiAlphaAccumulator::CreateObject()
{
    return new NiAlphaAccumulator;
}

NiObject* NiAlphaAccumulator::CreateClone(NiCloningProcess& kCloning)
{
    NiAlphaAccumulator* pkClone = new NiAlphaAccumulator;
    CopyMembers(pkClone, kCloning);
    return pkClone;
}

void NiAlphaAccumulator::CopyMembers(NiAlphaAccumulator* pkDest, NiCloningProcess& kCloning)
{
    NiBackToFrontAccumulator::CopyMembers(pkDest, kCloning);
    // Only the two sorting options are added to what the base clone copies.
    pkDest->m_bObserveNoSortHint = m_bObserveNoSortHint;
    pkDest->m_bSortByClosestPoint = m_bSortByClosestPoint;
}

void NiAlphaAccumulator::AddVisibleArray(NiVisibleArray* pkArray)
{
    if (!pkArray)
        return;
    NiRenderer* pkRenderer = NiRenderer::GetRenderer();
    const uint32_t uiCount = pkArray->GetCount();
    for (uint32_t i = 0; i < uiCount; i++)
    {
        NiGeometry& kGeometry = pkArray->GetAt(i);
        NiPropertyState* pkState = kGeometry.GetPropertyState();
        const NiAlphaProperty* pkAlpha =
            pkState ? static_cast<const NiAlphaProperty*>(pkState->GetProperty(NiProperty::ALPHA))
                    : nullptr;
        // Geometry with no property state, no alpha property or blending off is drawn at once. So
        // is geometry whose no-sort hint is set while that hint is observed, and geometry with
        // sorting disabled.
        const bool bHold = pkAlpha && pkAlpha->GetAlphaBlending() &&
                           !(m_bObserveNoSortHint && pkAlpha->GetNoSorter()) &&
                           !kGeometry.GetSortingDisabled();
        if (bHold)
            m_kItems.AddTail(&kGeometry);
        else
            kGeometry.RenderImmediate(pkRenderer);
    }
}

float NiAlphaAccumulator::GetDepthKey(NiGeometry* pkGeometry, const float afDirection[3]) const
{
    const float fKey = NiBackToFrontAccumulator::GetDepthKey(pkGeometry, afDirection);
    // When the closest-point option is set, the bound radius is taken off the centre key. A centre
    // key of 10 with radius 3 gives 7, so a large object sorts by the near edge of its bound.
    return m_bSortByClosestPoint ? fKey - pkGeometry->GetWorldBound().GetRadius() : fKey;
}
