#pragma once
// One list of a descriptor's stored fields serves its load, its save and its
// equality. A field list hands every field of an object, together with the
// same field of the object it is compared with, to a walker in file order:
//
//     template <class W> void Walk(W& w, T& a, const T& b);
//
// Loading and saving pass the object itself as b. The loader reads each
// field, the saver writes it and the comparer compares it; version tests let
// the loader take the fields of older files, which the saver never writes.
#include "engine/core/object/NiStream.h"
#include "engine/core/system/NiFixedString.h"
#include "physics/bridge/NiPhysXLinks.h"
#include "physics/bridge/NiPhysXSDKManager.h"

namespace NiPhysXFields
{

class Loader
{
public:
    explicit Loader(NiStream& kStream) : m_kStream(kStream) {}

    // Whether the file is of the version or later, or older than it.
    bool Since(uint32_t uiVersion) const { return m_kStream.GetFileVersion() >= uiVersion; }
    bool Before(uint32_t uiVersion) const { return !Since(uiVersion); }

    template <class T>
    void Value(T& a, const T&)
    {
        NiStreamLoadBinary(m_kStream, a);
    }
    // A field that is stored but takes no part in equality.
    template <class T>
    void StoredOnly(T& a, const T& b)
    {
        Value(a, b);
    }
    // An enumeration stored as a u32.
    template <class E>
    void Enum(E& a, const E&)
    {
        uint32_t uiValue = 0;
        NiStreamLoadBinary(m_kStream, uiValue);
        a = E(uiValue);
    }
    // The same with a last value: one past it is a damaged file.
    template <class E>
    void Enum(E& a, const E&, uint32_t uiLast, const char* pcWhat)
    {
        uint32_t uiValue = 0;
        NiStreamLoadBinary(m_kStream, uiValue);
        if (uiValue > uiLast)
            m_kStream.SetLoadFailed(pcWhat);
        else
            a = E(uiValue);
    }
    void Vector(NxVec3& a, const NxVec3&) { NiPhysXStream::LoadVector(m_kStream, a); }
    void Pose(NxMat34& a, const NxMat34&) { NiPhysXStream::LoadPose(m_kStream, a); }
    void Quat(NxQuat& a, const NxQuat&) { NiPhysXStream::LoadQuat(m_kStream, a); }
    void Name(NiFixedString& a, const NiFixedString&) { m_kStream.LoadFixedString(a); }
    template <class T>
    void Link(NiPointer<T>& a, const NiPointer<T>&)
    {
        a = NiDynamicCast(T, m_kStream.ReadObjectLink());
    }
    // A value older files hold and nothing keeps.
    template <class T>
    void Skip()
    {
        T kIgnored{};
        NiStreamLoadBinary(m_kStream, kIgnored);
    }

    NiStream& m_kStream;
};

class Saver
{
public:
    explicit Saver(NiStream& kStream) : m_kStream(kStream) {}

    // Files are written in the latest version.
    bool Since(uint32_t) const { return true; }
    bool Before(uint32_t) const { return false; }

    template <class T>
    void Value(const T& a, const T&)
    {
        NiStreamSaveBinary(m_kStream, a);
    }
    template <class T>
    void StoredOnly(const T& a, const T& b)
    {
        Value(a, b);
    }
    template <class E>
    void Enum(const E& a, const E&)
    {
        NiStreamSaveBinary(m_kStream, uint32_t(a));
    }
    template <class E>
    void Enum(const E& a, const E& b, uint32_t, const char*)
    {
        Enum(a, b);
    }
    void Vector(const NxVec3& a, const NxVec3&) { NiPhysXStream::SaveVector(m_kStream, a); }
    void Pose(const NxMat34& a, const NxMat34&) { NiPhysXStream::SavePose(m_kStream, a); }
    void Quat(const NxQuat& a, const NxQuat&) { NiPhysXStream::SaveQuat(m_kStream, a); }
    void Name(const NiFixedString& a, const NiFixedString&) { m_kStream.SaveFixedString(a); }
    template <class T>
    void Link(const NiPointer<T>& a, const NiPointer<T>&)
    {
        m_kStream.SaveLinkID(a);
    }
    template <class T>
    void Skip()
    {
    }

    NiStream& m_kStream;
};

// Exact comparison of every field (links: both missing, or both present and
// equal); Equal() is the answer.
class Comparer
{
public:
    bool Since(uint32_t) const { return true; }
    bool Before(uint32_t) const { return false; }

    template <class T>
    void Value(const T& a, const T& b)
    {
        m_bEqual = m_bEqual && a == b;
    }
    template <class T>
    void StoredOnly(const T&, const T&)
    {
    }
    template <class E>
    void Enum(const E& a, const E& b)
    {
        m_bEqual = m_bEqual && a == b;
    }
    template <class E>
    void Enum(const E& a, const E& b, uint32_t, const char*)
    {
        Enum(a, b);
    }
    void Vector(const NxVec3& a, const NxVec3& b) { m_bEqual = m_bEqual && a == b; }
    void Pose(const NxMat34& a, const NxMat34& b) { m_bEqual = m_bEqual && a == b; }
    void Quat(const NxQuat& a, const NxQuat& b) { m_bEqual = m_bEqual && a == b; }
    void Name(const NiFixedString& a, const NiFixedString& b) { m_bEqual = m_bEqual && a == b; }
    template <class T>
    void Link(const NiPointer<T>& a, const NiPointer<T>& b)
    {
        m_bEqual = m_bEqual && NiPhysXLinks::Equal<T>(a.data(), b.data());
    }
    template <class T>
    void Skip()
    {
    }

    bool Equal() const { return m_bEqual; }

private:
    bool m_bEqual = true;
};

} // namespace NiPhysXFields
