/*
 * Implements the test classes' type information and stream loading, helpers that save a stream to
 * a byte string and load one back, and one-time loader registration. TestGroupUser reads and
 * writes a group index, a count and that many floats. It takes its array from the stream's
 * allocation group when the group has room, and from the heap otherwise. TestReplacer swaps itself
 * for an integer extra data while loading. RegisterTestLoaders must run before a stream can create
 * any of these classes by name.
 */
#include "tests/engine/core/object/StreamFixtures.h"

#include "engine/core/system/NiAllocator.h"

namespace niftest
{
NiImplementRTTI(TestNode, NiObjectNET);
NiImplementRTTI(TestController, NiTimeController);
NiImplementRTTI(TestGroupUser, NiObject);
NiImplementRTTI(TestReplacer, NiObject);

// Reads only an int32, with no base-class part, then hands the stream a named integer extra data
// holding it; links to this object resolve to the replacement.
bool TestReplacer::LoadBinary(NiStream& kStream)
{
    int32_t iValue = 0;
    NiStreamLoadBinary(kStream, iValue);
    NiIntegerExtraData* pkReplacement = new NiIntegerExtraData(iValue);
    pkReplacement->SetName("replacement");
    // This object's last reference goes with the replacement; the stream
    // keeps it alive until this call returns.
    kStream.ReplaceCurrentObject(pkReplacement);
    return true;
}

bool TestGroupUser::LoadBinary(NiStream& kStream)
{
    if (!NiObject::LoadBinary(kStream))
        return false;
    uint32_t uiGroup = 0;
    NiStreamLoadBinary(kStream, uiGroup);
    // The stream turns the saved index back into its group; SaveBinary writes it with
    // GetGroupIndex, so the two must stay in step.
    SetGroup(kStream.GetGroupFromIndex(uiGroup));
    NiStreamLoadBinary(kStream, m_uiCount);
    // Refuses a count whose 4-byte floats could not fit in the data that remains, before anything
    // is allocated. The count is zeroed so GetBlockAllocationSize and the destructor see an empty
    // array.
    if (!kStream.CanReadCount(m_uiCount, 4))
    {
        m_uiCount = 0;
        return false;
    }
    // Allocate returns null when the block does not fit. For example, 8 bytes asked of a 16-byte
    // group with 12 already carved fail.
    void* pvBlock = m_spGroup ? m_spGroup->Allocate(size_t(m_uiCount) * 4) : nullptr;
    m_bFromGroup = pvBlock != nullptr;
    // The destructor frees m_pfValues with delete[] only when m_spGroup is null, so dropping the
    // group here marks the heap array as owned by this object.
    if (!m_bFromGroup)
        m_spGroup = nullptr;
    m_pfValues = m_bFromGroup ? static_cast<float*>(pvBlock) : new float[m_uiCount];
    NiStreamLoadBinary(kStream, m_pfValues, m_uiCount);
    return true;
}

// Writes the fields in the order LoadBinary reads them: base part, group index, count, floats.
void TestGroupUser::SaveBinary(NiStream& kStream)
{
    NiObject::SaveBinary(kStream);
    NiStreamSaveBinary(kStream, kStream.GetGroupIndex(m_spGroup));
    NiStreamSaveBinary(kStream, m_uiCount);
    NiStreamSaveBinary(kStream, m_pfValues, m_uiCount);
}

// Save allocates the buffer; it is copied into the string, then released with NiFree.
std::string SaveToBytes(NiStream& kStream)
{
    char* pcBuffer = nullptr;
    size_t uiSize = 0;
    if (!kStream.Save(pcBuffer, uiSize))
        return std::string();
    std::string kBytes(pcBuffer, uiSize);
    NiFree(pcBuffer);
    return kBytes;
}

bool LoadFromBytes(NiStream& kStream, const std::string& kBytes)
{
    return kStream.Load(kBytes.data(), kBytes.size());
}

void RegisterTestLoaders()
{
    // Loader registration is process-wide, so the flag stops every later call from registering
    // again.
    static bool s_bDone = false;
    if (s_bDone)
        return;
    s_bDone = true;
    NiRegisterExtraDataLoaders();
    NiStream::RegisterLoader("TestNode", TestNode::CreateObject);
    NiStream::RegisterLoader("TestController", TestController::CreateObject);
    NiStream::RegisterLoader("TestGroupUser", TestGroupUser::CreateObject);
    NiStream::RegisterLoader("TestReplacer", TestReplacer::CreateObject);
}
} // namespace niftest
