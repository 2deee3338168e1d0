#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/shader/NiGlobalConstantEntry.h"
#include "engine/core/shader/NiShaderAttributeDesc.h"
#include "engine/core/shader/NiShaderDesc.h"
#include "engine/core/shader/NiShaderFactory.h"
#include "engine/core/shader/NiShaderLibraryDesc.h"
#include "tests/support/FakeShaderFactory.h"

using vytest::FakeShaderFactory;
using vytest::FakeShaderLibrary;

namespace
{
// A library that overrides only what it must, to see the base results.
class PlainLibrary : public NiShaderLibrary
{
public:
    using NiShaderLibrary::NiShaderLibrary;
    // Returns no library description and ignores new ones, so the base versions of GetShader and
    // ReleaseShader are what the test sees.
    NiShaderLibraryDesc* GetShaderLibraryDesc() override { return nullptr; }
    void SetShaderLibraryDesc(NiShaderLibraryDesc*) override {}
};

// A requirement description that counts its destructions.
struct CountedDesc : NiShaderRequirementDesc
{
    // Holds a reference to the caller's counter, which must outlive every CountedDesc built on it.
    explicit CountedDesc(int& iDeaths) : m_iDeaths(iDeaths) {}
    ~CountedDesc() override { ++m_iDeaths; }
    int& m_iDeaths;
};

// Shared by the error callback and the errors test, which clears it first.
std::vector<std::string> g_kMessages;
// Records "message|error|recoverable" and returns 7, the value ReportError is expected to hand
// back.
uint32_t RecordError(const char* pcMessage, uint32_t uiError, uint32_t uiRecoverable)
{
    g_kMessages.push_back(std::string(pcMessage) + "|" + std::to_string(uiError) + "|" +
                          std::to_string(uiRecoverable));
    return 7;
}
} // namespace

TEST(ShaderDescBase, TextsAreOwnedCopiesAndEmptyLeavesNull)
{
    NiShaderDescPtr spDesc = new NiShaderDesc;
    std::string kName = "Skin";
    spDesc->SetName(kName.c_str());
    // The name is a copy: changing the source string afterwards leaves it as Skin.
    kName[0] = 'X';
    EXPECT_STREQ(spDesc->GetName(), "Skin");
    // An empty string clears the name to null rather than storing it.
    spDesc->SetName("");
    EXPECT_EQ(spDesc->GetName(), nullptr);
    spDesc->SetDescription("text");
    spDesc->SetDescription(nullptr);
    EXPECT_EQ(spDesc->GetDescription(), nullptr);

    PlainLibrary kLibrary("");
    EXPECT_EQ(kLibrary.GetName(), nullptr);
    kLibrary.SetName("Effects");
    EXPECT_STREQ(kLibrary.GetName(), "Effects");
    // The three overridable operations of the base.
    EXPECT_EQ(kLibrary.GetShader(nullptr, "a", 0), nullptr);
    EXPECT_FALSE(kLibrary.ReleaseShader(static_cast<NiShader*>(nullptr)));
    EXPECT_FALSE(kLibrary.ReleaseShader("a", 0));
}

TEST(ShaderRequirementDesc, VersionRangesAndPlatformBits)
{
    NiShaderRequirementDesc kDesc;
    // Min starts at 0xFFFFFFFF and max at 0, so the first added version sets both.
    EXPECT_EQ(kDesc.GetMinVertexShaderVersion(), 0xFFFFFFFFu);
    EXPECT_EQ(kDesc.GetMaxVertexShaderVersion(), 0u);
    kDesc.AddVertexShaderVersion(0xFFFE0200);
    kDesc.AddVertexShaderVersion(0xFFFE0101);
    // Adding versions keeps the smallest and largest seen, whatever the order.
    EXPECT_EQ(kDesc.GetMinVertexShaderVersion(), 0xFFFE0101u);
    EXPECT_EQ(kDesc.GetMaxVertexShaderVersion(), 0xFFFE0200u);
    EXPECT_EQ(kDesc.GetMinPixelShaderVersion(), 0xFFFFFFFFu);
    EXPECT_EQ(kDesc.GetBinormalTangentTexCoordSource(), 0xFFFF);

    kDesc.AddPlatformFlags(0x2);
    kDesc.SetPlatformBit3(true);
    // 0x2 plus bit 3 gives 0xA, so bit 3 is the value 8.
    EXPECT_EQ(kDesc.GetPlatformFlags(), 0xAu);
    kDesc.RemovePlatformFlags(0x2);
    EXPECT_EQ(kDesc.GetPlatformFlags(), 0x8u);
    EXPECT_TRUE(kDesc.IsPlatformBit3Set());
    EXPECT_FALSE(kDesc.IsPlatformBit1Set());
    kDesc.SetPlatformBit5(true);
    kDesc.SetPlatformBit3(false);
    // Bit 5 is 0x20; clearing bit 3 leaves it alone.
    EXPECT_EQ(kDesc.GetPlatformFlags(), 0x20u);
}

TEST(ShaderAttributeDesc, TypeChangesFreeTextAndArrays)
{
    NiShaderAttributeDescPtr spAttr = new NiShaderAttributeDesc;
    spAttr->SetValue_String("a long enough text");
    spAttr->SetValue_String("short"); // reuses the buffer
    const char* pcText = nullptr;
    ASSERT_TRUE(spAttr->GetValue_String(pcText));
    EXPECT_STREQ(pcText, "short");
    spAttr->SetValue_Float(2.5f); // frees the text (ASan sees a leak otherwise)
    EXPECT_EQ(spAttr->GetType(), uint32_t(NiShaderAttributeDesc::ATTRIB_TYPE_FLOAT));
    // Getters check the type, so the string getter fails once the type is float.
    EXPECT_FALSE(spAttr->GetValue_String(pcText));

    const float afP[2] = {1, 2};
    spAttr->SetValue_Point2(afP);
    // A float range is refused for a point2 value, and the minimum stays 0.
    EXPECT_FALSE(spAttr->SetRange_Float(0, 1));
    EXPECT_EQ(spAttr->GetRange_FloatMin()[0], 0.0f);

    const float afRgb[3] = {0.1f, 0.2f, 0.3f};
    spAttr->SetValue_Color(afRgb);
    // A colour set from three floats gets a fourth component of 1, and its range is padded the
    // same way.
    EXPECT_EQ(spAttr->GetValue_Floats()[3], 1.0f);
    EXPECT_TRUE(spAttr->SetRange_Color(afRgb, afRgb));
    EXPECT_EQ(spAttr->GetRange_FloatMax()[3], 1.0f);

    const uint16_t ausData[3] = {1, 2, 3};
    // Type 3, element size 2, count 3. A range must match that size and count, so size 2 with
    // count 4 is refused.
    ASSERT_TRUE(spAttr->SetValue_Array(ausData, 3, 2, 3));
    EXPECT_FALSE(spAttr->SetRange_Array(2, 4, ausData, ausData));
    EXPECT_TRUE(spAttr->SetRange_Array(2, 3, ausData, ausData));
    // Changing the type to string through SetType leaves no string behind, so the getter succeeds
    // with null.
    spAttr->SetType(NiShaderAttributeDesc::ATTRIB_TYPE_STRING);
    ASSERT_TRUE(spAttr->GetValue_String(pcText));
    EXPECT_EQ(pcText, nullptr);

    // size x count past 32 bits is refused and changes nothing.
    spAttr->SetValue_UnsignedInt(9);
    // 0x10000 x 0x10000 is 2^32, one past the 32-bit range, so the call fails and the earlier
    // value 9 stays.
    EXPECT_FALSE(spAttr->SetValue_Array(nullptr, 3, 0x10000, 0x10000));
    uint32_t uiValue = 0;
    EXPECT_TRUE(spAttr->GetValue_UnsignedInt(uiValue));
    EXPECT_EQ(uiValue, 9u);

    // Type codes outside the size table, such as 99, answer 0, like the table's own zero entries.
    EXPECT_EQ(NiShaderAttributeDesc::GetValueSize(2), 0u);
    EXPECT_EQ(NiShaderAttributeDesc::GetValueSize(11), 0u);
    EXPECT_EQ(NiShaderAttributeDesc::GetValueSize(8), 36u);
    EXPECT_EQ(NiShaderAttributeDesc::GetValueSize(99), 0u);
}

TEST(ShaderAttributeDesc, AssignCopiesDeeplyAndSelfAssignChangesNothing)
{
    NiShaderAttributeDescPtr spSource = new NiShaderAttributeDesc;
    spSource->SetName("Weights");
    spSource->SetRanged(true);
    const float afData[4] = {1, 2, 3, 4};
    const float afMin[4] = {0, 0, 0, 0};
    const float afMax[4] = {9, 9, 9, 9};
    ASSERT_TRUE(spSource->SetValue_Array(afData, 4, 4, 4));
    ASSERT_TRUE(spSource->SetRange_Array(4, 4, afMin, afMax));

    // Assigning an attribute to itself must leave its data and name as they were.
    spSource->Assign(*spSource);
    const void* pvData = nullptr;
    uint32_t uiType = 0, uiSize = 0, uiCount = 0;
    ASSERT_TRUE(spSource->GetValue_Array(pvData, uiType, uiSize, uiCount));
    EXPECT_EQ(std::memcmp(pvData, afData, sizeof(afData)), 0);
    EXPECT_STREQ(spSource->GetName(), "Weights");

    NiShaderAttributeDescPtr spCopy = new NiShaderAttributeDesc;
    spCopy->SetValue_String("to be dropped");
    // Assign drops the target's string value and copies the array, its range and the ranged flag.
    spCopy->Assign(*spSource);
    spSource = nullptr; // the copy owns its own blocks
    ASSERT_TRUE(spCopy->GetValue_Array(pvData, uiType, uiSize, uiCount));
    EXPECT_EQ(uiCount, 4u);
    EXPECT_EQ(std::memcmp(pvData, afData, sizeof(afData)), 0);
    const void* pvMin = nullptr;
    const void* pvMax = nullptr;
    ASSERT_TRUE(spCopy->GetRange_Array(pvMin, pvMax));
    EXPECT_EQ(std::memcmp(pvMax, afMax, sizeof(afMax)), 0);
    EXPECT_TRUE(spCopy->IsRanged());

    NiShaderAttributeDescPtr spTexture = new NiShaderAttributeDesc;
    spTexture->SetValue_Texture(3, "base.dds");
    // Assigning a texture attribute copies the slot and the file name.
    spCopy->Assign(*spTexture);
    uint32_t uiSlot = 0;
    const char* pcName = nullptr;
    ASSERT_TRUE(spCopy->GetValue_Texture(uiSlot, pcName));
    EXPECT_EQ(uiSlot, 3u);
    EXPECT_STREQ(pcName, "base.dds");
}

TEST(ShaderDesc, ImplementationDescriptionsAreCountedReferences)
{
    int iDeaths = 0;
    NiShaderRequirementDescPtr spShared = new CountedDesc(iDeaths);
    {
        NiShaderDescPtr spDesc = new NiShaderDesc;
        // The description keeps a reference in slot 2; other slots, including 40, give null.
        EXPECT_TRUE(spDesc->SetImplementationDesc(2, spShared));
        EXPECT_EQ(spDesc->GetImplementationDesc(2), spShared.data());
        EXPECT_EQ(spDesc->GetImplementationDesc(0), nullptr);
        EXPECT_EQ(spDesc->GetImplementationDesc(40), nullptr);
        // A replaced slot lets go of its description once.
        EXPECT_TRUE(spDesc->SetImplementationDesc(2, new CountedDesc(iDeaths)));
        EXPECT_EQ(iDeaths, 0);
        // Index 0x10000 is out of range and refused.
        EXPECT_FALSE(spDesc->SetImplementationDesc(0x10000, spShared));

        NiShaderAttributeDescPtr spAttr = new NiShaderAttributeDesc;
        spDesc->AddAttribute(spAttr);
        // A null attribute is ignored, so only one is counted and the walk ends after it.
        spDesc->AddAttribute(nullptr);
        EXPECT_EQ(spDesc->GetNumberOfAttributes(), 1u);
        NiTListIterator kPos = nullptr;
        EXPECT_EQ(spDesc->GetFirstAttribute(kPos), spAttr.data());
        EXPECT_EQ(spDesc->GetNextAttribute(kPos), nullptr);
    }
    EXPECT_EQ(iDeaths, 1); // the replacement, with the shader description
    spShared = nullptr;
    // Dropping the test's last reference destroys the shared description.
    EXPECT_EQ(iDeaths, 2);

    NiShaderLibraryDescPtr spLibrary = new NiShaderLibraryDesc;
    // A null shader description is refused.
    EXPECT_FALSE(spLibrary->AddShaderDesc(nullptr));
    NiShaderDescPtr spShader = new NiShaderDesc;
    spShader->SetName("Glass");
    EXPECT_TRUE(spLibrary->AddShaderDesc(spShader));
    EXPECT_EQ(spLibrary->GetNumShaderDescs(), 1);
    EXPECT_EQ(spLibrary->GetShaderDesc(0), spShader.data());
    EXPECT_EQ(spLibrary->GetShaderDesc(1), nullptr);
    EXPECT_EQ(spLibrary->FindShaderDesc("Glass"), spShader.data());
}

TEST(GlobalConstantEntry, BlockGrowsButNeverShrinks)
{
    NiPointer<NiGlobalConstantEntry> spEntry = new NiGlobalConstantEntry("Fog", 4);
    const uint8_t aucSixteen[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const uint8_t aucEight[8] = {21, 22, 23, 24, 25, 26, 27, 28};
    // First 16 bytes, then 8: the block stays 16 bytes, the first 8 are overwritten and the last 8
    // keep the old data.
    spEntry->SetData(16, aucSixteen);
    spEntry->SetData(8, aucEight);
    ASSERT_EQ(spEntry->GetDataSize(), 16u);
    const auto* pucData = static_cast<const uint8_t*>(spEntry->GetData());
    EXPECT_EQ(std::memcmp(pucData, aucEight, 8), 0);
    EXPECT_EQ(std::memcmp(pucData + 8, aucSixteen + 8, 8), 0);
    // A null source with size 4 copies nothing.
    spEntry->SetData(4, nullptr);
    EXPECT_EQ(std::memcmp(pucData, aucEight, 8), 0);

    NiPointer<NiGlobalConstantEntry> spEmpty = new NiGlobalConstantEntry("Empty", 4);
    // A null source still allocates a block of the requested size.
    spEmpty->SetData(12, nullptr);
    EXPECT_EQ(spEmpty->GetDataSize(), 12u);
    EXPECT_NE(spEmpty->GetData(), nullptr);
}

TEST(ShaderFactory, StaticsWithoutAFactoryAnswerNothing)
{
    // With no factory, each static returns false, null or 0, and the two remove calls are made
    // with nothing to remove.
    ASSERT_EQ(NiShaderFactory::GetInstance(), nullptr);
    EXPECT_FALSE(NiShaderFactory::SetErrorCallback(RecordError));
    EXPECT_FALSE(NiShaderFactory::SetClassCreateCallback(nullptr));
    EXPECT_EQ(NiShaderFactory::ReportError(1, 0, "x"), 0u);
    EXPECT_FALSE(NiShaderFactory::LoadAndRegisterShaderLibrary(0, 0, nullptr, 0));
    EXPECT_FALSE(NiShaderFactory::RegisterGlobalShaderConstant("c", 4, 4, nullptr));
    EXPECT_EQ(NiShaderFactory::FindGlobalShaderConstant("c"), nullptr);
    EXPECT_FALSE(NiShaderFactory::ReleaseGlobalShaderConstant("c"));
    NiShaderFactory::RemoveAllShadersStatic();
    NiShaderFactory::RemoveAllLibrariesStatic();
}

TEST(ShaderFactory, GlobalConstantsRegisterOnceAndReleaseByCount)
{
    // Outlives the factory: an entry still held elsewhere survives its map.
    NiGlobalConstantEntryPtr spHeld;
    FakeShaderFactory kFactory;
    // Constructing the fake factory makes it the instance.
    ASSERT_EQ(NiShaderFactory::GetInstance(), &kFactory);
    const float afFirst[2] = {1, 2};
    const float afSecond[2] = {3, 4};
    ASSERT_TRUE(NiShaderFactory::RegisterGlobalShaderConstant("Wind", 5, 8, afFirst));
    // Registering the same name again with the same 5 and 8 succeeds; with different values it is
    // refused.
    EXPECT_TRUE(NiShaderFactory::RegisterGlobalShaderConstant("Wind", 5, 8, afSecond));
    EXPECT_FALSE(NiShaderFactory::RegisterGlobalShaderConstant("Wind", 4, 4, afSecond));

    uint32_t uiSize = 0;
    const void* pvData = nullptr;
    // The second registration kept the first data.
    ASSERT_TRUE(NiShaderFactory::GetGlobalShaderConstant("Wind", uiSize, pvData));
    EXPECT_EQ(uiSize, 8u);
    EXPECT_EQ(std::memcmp(pvData, afFirst, 8), 0);
    EXPECT_TRUE(NiShaderFactory::SetGlobalShaderConstant("Wind", 8, afSecond));
    EXPECT_FALSE(NiShaderFactory::SetGlobalShaderConstant("Calm", 8, afSecond));

    EXPECT_FALSE(NiShaderFactory::ReleaseGlobalShaderConstant("Calm"));
    // Two registrations need two releases: after the first the constant is still found, after the
    // second it is gone. Unknown names fail.
    EXPECT_TRUE(NiShaderFactory::ReleaseGlobalShaderConstant("Wind"));
    EXPECT_NE(NiShaderFactory::FindGlobalShaderConstant("Wind"), nullptr);
    EXPECT_TRUE(NiShaderFactory::ReleaseGlobalShaderConstant("Wind"));
    EXPECT_EQ(NiShaderFactory::FindGlobalShaderConstant("Wind"), nullptr);

    // One left registered, and one also held elsewhere, at teardown.
    NiShaderFactory::RegisterGlobalShaderConstant("Left", 3, 4, nullptr);
    NiShaderFactory::RegisterGlobalShaderConstant("Held", 3, 4, nullptr);
    spHeld = NiShaderFactory::FindGlobalShaderConstant("Held");
    ASSERT_TRUE(spHeld);
}

TEST(ShaderFactory, ErrorsAndLibraryLoading)
{
    FakeShaderFactory kFactory;
    g_kMessages.clear();
    // No class-create callback yet: reported only once an error callback is set.
    EXPECT_FALSE(NiShaderFactory::LoadAndRegisterShaderLibrary(0, 0, nullptr, 0));
    ASSERT_TRUE(NiShaderFactory::SetErrorCallback(RecordError));
    EXPECT_FALSE(NiShaderFactory::LoadAndRegisterShaderLibrary(0, 0, nullptr, 0));
    ASSERT_EQ(g_kMessages.size(), 1u);
    // The callback gets the message, then error 1 and recoverable 0 as the factory passes them.
    EXPECT_EQ(g_kMessages[0], "LoadAndRegisterShaderLibrary: No valid ClassCreate call\n|1|0");

    const std::string kLong(3000, 'a');
    // The formatted text is cut to 2047 characters. With "|1|1" appended the entry is 2051 long,
    // and the callback's 7 is returned.
    EXPECT_EQ(NiShaderFactory::ReportError(1, 1, "%s", kLong.c_str()), 7u);
    EXPECT_EQ(g_kMessages.back().size(), 2047u + 4u);

    // Statics, because a lambda must have no captures to be passed as a plain function pointer,
    // and static locals need no capture.
    static int s_iCalls = 0;
    static bool s_bMakeLibrary = false;
    s_iCalls = 0;
    ASSERT_TRUE(NiShaderFactory::SetClassCreateCallback(
        [](uint32_t uiFirst, NiRenderer*, uint32_t uiCount, const char** ppcDirs, uint32_t,
           NiShaderLibrary** ppkLibrary)
        {
            ++s_iCalls;
            EXPECT_EQ(uiFirst, 0u);
            EXPECT_EQ(uiCount, 2u);
            EXPECT_STREQ(ppcDirs[1], "two");
            // The library pointer arrives null for the callback to fill.
            EXPECT_EQ(*ppkLibrary, nullptr);
            if (s_bMakeLibrary)
                *ppkLibrary = new FakeShaderLibrary("Made");
            return true;
        }));
    const char* apcDirs[2] = {"one", "two"};
    // A callback that succeeds without making a library leaves no library registered.
    EXPECT_TRUE(NiShaderFactory::LoadAndRegisterShaderLibrary(0, 2, apcDirs, 0));
    EXPECT_EQ(kFactory.GetFirstLibrary(), nullptr);
    s_bMakeLibrary = true;
    EXPECT_TRUE(NiShaderFactory::LoadAndRegisterShaderLibrary(0, 2, apcDirs, 0));
    // Once the callback makes a library, the factory registers it under its name.
    ASSERT_NE(kFactory.FindLibrary("Made"), nullptr);
    EXPECT_EQ(s_iCalls, 2);
}
