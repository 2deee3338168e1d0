/*
 * Culls objects against the active planes, setting or clearing each object's visible flag, and
 * draws the frame's held transparent geometry in sorted order. ProcessObject narrows the plane set
 * while an object's children are walked and restores the saved set on every path out.
 * EndAccumulation copies the held geometry into parallel pointer and depth arrays and sorts them.
 * It then draws from the highest index down and hands over to the base accumulator.
 */
#include "world/engine/CullingSorter.h"

#include "engine/core/geometry/NiGeometry.h"
#include "engine/core/scene/NiCamera.h"
#include "engine/core/scene/NiRenderer.h"

NiImplementRTTI(CCullingSorter, NiAlphaAccumulator);

void CustomNiCullingProcess::ProcessObject(NiAVObject* pkObject)
{
    const uint32_t uiSaved = m_kPlanes.GetActivePlaneState();
    // With no active planes, the object is accepted without a bound test.
    if (uiSaved != 0)
    {
        const NiBound& kBound = pkObject->GetWorldBound();
        for (uint32_t i = 0; i < NiCullingPlanes::MAX_PLANES; i++)
        {
            if (!m_kPlanes.IsPlaneActive(i))
                continue;
            const int iSide = kBound.WhichSide(m_kPlanes.GetPlane(i));
            // A bound wholly behind one plane hides the object, and its OnVisible is skipped, so
            // its children are never reached.
            if (iSide == NiBound::NEGATIVE_SIDE)
            {
                pkObject->SetFlags(uint16_t(pkObject->GetFlags() & ~kVisibleFlag));
                m_kPlanes.SetActivePlaneState(uiSaved);
                return;
            }
            // A bound wholly in front of this plane means no child can cross it, so the plane is
            // skipped for the children.
            if (iSide == NiBound::POSITIVE_SIDE)
                m_kPlanes.DisablePlane(i);
        }
    }
    pkObject->SetFlags(uint16_t(pkObject->GetFlags() | kVisibleFlag));
    pkObject->OnVisible(*this);
    m_kPlanes.SetActivePlaneState(uiSaved);
}

CCullingSorter::CCullingSorter()
{
    // Both arrays start at the same capacity and stay the same size from here on.
    m_iMaxItems = kInitialCapacity;
    m_ppkItems = static_cast<NiGeometry**>(NiAlloc(sizeof(NiGeometry*) * kInitialCapacity));
    m_pfDepths = static_cast<float*>(NiAlloc(sizeof(float) * kInitialCapacity));
    if (!m_ppkItems || !m_pfDepths)
        throw std::bad_alloc();
}

void CCullingSorter::EndAccumulation()
{
    NiRenderer* pkRenderer = NiRenderer::GetRenderer();
    if (!pkRenderer)
        return;
    m_iNumItems = 0;
    const uint32_t uiPending = m_kItems.GetSize();
    if (uiPending != 0)
    {
        // The arrays only grow, and only to exactly the pending count. The old entries are not
        // copied because the loop below refills them.
        if (int32_t(uiPending) > m_iMaxItems)
        {
            NiFree(m_ppkItems);
            NiFree(m_pfDepths);
            m_iMaxItems = int32_t(uiPending);
            m_ppkItems = static_cast<NiGeometry**>(NiAlloc(sizeof(NiGeometry*) * m_iMaxItems));
            m_pfDepths = static_cast<float*>(NiAlloc(sizeof(float) * m_iMaxItems));
            if (!m_ppkItems || !m_pfDepths)
                throw std::bad_alloc();
        }
        // Without a camera, each depth is the x coordinate of the bound's centre.
        NiPoint3 kEye(0.0f, 0.0f, 0.0f), kView(1.0f, 0.0f, 0.0f);
        if (m_pkCamera)
        {
            kEye = m_pkCamera->GetWorldLocation();
            kView = m_pkCamera->GetWorldDirection();
        }
        const NiFixedString kNoSort(kNoSortName);
        for (NiTListIterator kPos = m_kItems.GetHeadPos(); kPos;)
        {
            NiGeometry* pkGeometry = m_kItems.GetNext(kPos);
            // No-sort geometry is drawn during this walk, so it goes before every sorted item.
            if (pkGeometry->GetExtraData(kNoSort))
            {
                pkGeometry->RenderImmediate(pkRenderer);
                continue;
            }
            m_ppkItems[m_iNumItems] = pkGeometry;
            // The depth is the centre's offset from the eye projected on the view direction. For
            // example, with the eye at (0,0,0), the view along (1,0,0) and a centre at (5,2,0),
            // the depth is 5.
            m_pfDepths[m_iNumItems] = (pkGeometry->GetWorldBound().GetCenter() - kEye).Dot(kView);
            m_iNumItems++;
        }
        m_kItems.RemoveAll();
        if (m_iNumItems > 1)
            Sort(0, m_iNumItems - 1);
    }
    // With nothing pending, the count is 0 and this loop draws nothing.
    for (m_iCurrItem = m_iNumItems - 1; m_iCurrItem >= 0; m_iCurrItem--)
        m_ppkItems[m_iCurrItem]->RenderImmediate(pkRenderer);
    m_iNumItems = 0;
    NiAccumulator::EndAccumulation();
}
