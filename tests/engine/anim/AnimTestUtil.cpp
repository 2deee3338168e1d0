/*
 * Starts the engine's stream, scene graph, geometry, property and animation systems once for the
 * whole test program, and shuts them down in reverse order. Around that it offers helpers: float
 * key arrays for a chosen key type, round trips of objects through an NiStream buffer, and
 * hand-built NIF files whose record layouts depend on the file version. The record builders share
 * RecordHead, so every record gets the extra group word that older versions expect.
 */
#include "tests/engine/anim/AnimTestUtil.h"

#include "engine/anim/NiAnimationLibrary.h"
#include "engine/core/geometry/NiGeometryStartup.h"
#include "engine/core/property/NiPropertyStartup.h"
#include "engine/core/scene/NiSceneGraphStartup.h"
#include "engine/core/system/NiAllocator.h"

namespace
{
class AnimationEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // The order matters, and TearDown undoes it in reverse.
        NiStreamClassStartup();
        NiSceneGraphStartup();
        NiGeometryStartup();
        NiPropertyStartup();
        NiAnimationLibraryStartup();
    }
    void TearDown() override
    {
        NiAnimationLibraryShutdown();
        NiPropertyShutdown();
        NiGeometryShutdown();
        NiSceneGraphShutdown();
        NiStreamClassShutdown();
    }
};
// Registers the environment during static initialization, before any test runs; gtest takes
// ownership of it.
const ::testing::Environment* const s_pkEnvironment =
    ::testing::AddGlobalTestEnvironment(new AnimationEnvironment);
} // namespace

namespace animtest
{
AnimationKey* FloatKeys(KeyType eType, std::initializer_list<std::pair<float, float>> kKeys)
{
    // Key sizes differ by key type, so the stride is fetched before indexing into the array.
    unsigned char ucSize = AnimationKey::GetKeySize(AnimationKey::FLOATKEY, eType);
    AnimationKey* pkKeys = AnimationKey::GetCreateFunction(AnimationKey::FLOATKEY, eType)(
        static_cast<unsigned int>(kKeys.size()));
    unsigned int i = 0;
    for (const auto& k : kKeys)
    {
        // Only time and value are filled in; any extra fields of the chosen key type keep what the
        // create function gave them.
        FloatKey* pk = static_cast<FloatKey*>(pkKeys->GetKeyAt(i++, ucSize));
        pk->m_fTime = k.first;
        pk->m_fValue = k.second;
    }
    return pkKeys;
}

std::vector<NiObjectPtr> RoundTrip(std::initializer_list<NiObject*> kObjects)
{
    NiStream kWriter;
    for (NiObject* pk : kObjects)
        kWriter.InsertObject(pk);
    char* pcBuffer = nullptr;
    size_t uiSize = 0;
    std::vector<NiObjectPtr> kResult;
    // A failed save gives an empty result.
    if (!kWriter.Save(pcBuffer, uiSize))
        return kResult;
    NiStream kReader;
    // Returns every object the reader reports, in its order, which may be more than were written
    // in; a failed load gives an empty result.
    if (kReader.Load(pcBuffer, uiSize))
        for (unsigned int i = 0; i < kReader.GetObjectCount(); i++)
            kResult.push_back(kReader.GetObjectAt(i));
    // The buffer was allocated by Save, so it is freed with NiFree.
    NiFree(pcBuffer);
    return kResult;
}

NiObjectPtr RoundTrip(NiObject* pkObject)
{
    std::vector<NiObjectPtr> k = RoundTrip({pkObject});
    // Null when the round trip loaded nothing; otherwise the reader's first object.
    return k.empty() ? nullptr : k[0];
}

bool LoadBytes(NiStream& kStream, const std::vector<uint8_t>& kBytes)
{
    // The stream reads straight from the vector's storage, so the bytes must not change during the
    // load.
    return kStream.Load(reinterpret_cast<const char*>(kBytes.data()), kBytes.size());
}

std::vector<uint8_t> OneObjectFile(uint32_t uiVersion, const std::string& kClass,
                                   const niftest::Bytes& kBody)
{
    niftest::NifBuilder kFile;
    kFile.version = uiVersion;
    niftest::Bytes kFull = kFile.Body();
    if (uiVersion < niftest::V(10, 1, 0, 114))
        kFull.U32(0); // group of the object record
    kFull.Append(kBody.data);
    kFile.Add(kClass, kFull);
    // Marks record 0 as the file's only top-level object.
    kFile.top.push_back(0);
    return kFile.Build();
}

niftest::Bytes RecordHead(const niftest::NifBuilder& kFile)
{
    niftest::Bytes b = kFile.Body();
    if (kFile.version < niftest::V(10, 1, 0, 114))
        b.U32(0);
    return b;
}

niftest::Bytes ControllerRecord(const niftest::NifBuilder& kFile, uint32_t uiTarget, Ctlr eKind,
                                uint32_t uiInterp, uint32_t uiNext, float fHi, uint16_t usFlags)
{
    niftest::Bytes b = RecordHead(kFile);
    // Writes uiNext, usFlags, the floats 1, 0, 0 and fHi, then uiTarget; a time controller stops
    // here.
    b.U32(uiNext).U16(usFlags).F32(1.0f).F32(0.0f).F32(0.0f).F32(fHi).U32(uiTarget);
    if (eKind == Ctlr::Time)
        return b;
    if (kFile.version >= niftest::V(10, 1, 0, 104) && kFile.version < niftest::V(10, 1, 0, 109))
        b.U8(0);
    if (eKind == Ctlr::SingleInterp && kFile.version >= niftest::V(10, 1, 0, 104))
        b.U32(uiInterp);
    return b;
}

niftest::Bytes NodeRecord(niftest::NifBuilder& kFile, const std::string& kName,
                          uint32_t uiController, std::initializer_list<uint32_t> kChildren,
                          const NiPoint3& kTranslate)
{
    niftest::Bytes b = RecordHead(kFile);
    kFile.Name(b, kName);
    // The controller link sits between fixed zero fields; pass the record index of the controller.
    b.U32(0).U32(uiController).U16(0);
    b.F32(kTranslate.x).F32(kTranslate.y).F32(kTranslate.z);
    // Indices 0, 4 and 8 are the diagonal of the 3 by 3 matrix, so the rotation is the identity.
    for (int i = 0; i < 9; i++)
        b.F32(i % 4 == 0 ? 1.0f : 0.0f);
    b.F32(1.0f).U32(0).U32(0xFFFFFFFF);
    // Children are written as a count followed by their record indices.
    b.U32(uint32_t(kChildren.size()));
    for (uint32_t uiChild : kChildren)
        b.U32(uiChild);
    b.U32(0);
    return b;
}

void AddOldKeyframeData(niftest::NifBuilder& kFile)
{
    // Builds from Body() alone, without RecordHead, so it never gets the group word, whatever the
    // file version.
    niftest::Bytes kData = kFile.Body();
    kData.U32(0).U32(0).U32(1).U32(AnimationKey::LINKEY).F32(0).F32(1).F32(2).F32(3).U32(0);
    kFile.Add("NiKeyframeData", kData);
}
} // namespace animtest
