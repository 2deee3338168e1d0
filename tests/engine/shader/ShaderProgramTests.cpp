// Shader programs, the program factory with its directories and creator
// registry, and the three program creators, on the Direct3D 9 stand-in.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/shader/NiShaderAttributeDesc.h"
#include "engine/core/shader/NiShaderConstantMapEntry.h"
#include "engine/render/NiD3DShaderConstantShadow.h"
#include "sdk/d3d9/d3dx/d3dx9shader.h"
#include "tests/engine/shader/ProgramFixture.h"

using vytest::ProgramTest;
using Attr = NiShaderAttributeDesc;
using Shadow = NiD3DShaderConstantShadow;

namespace
{
// Three variables in declaration order; the tests expect a count of 3 with "World" at index 1.
const char* const g_pcProgramSource = "float4 Color;\n"
                                      "float4x4 World;\n"
                                      "float4x3 Skin;\n"
                                      "float4 Main(float4 p : POSITION) : POSITION\n"
                                      "{ return p + Color + World[0] + Skin[0].xyzz; }\n";
// Color lands after three other registers here.
const char* const g_pcOtherSource = "float4 Pad[3];\n"
                                    "float4 Color;\n"
                                    "float4 Main(float4 p : POSITION) : POSITION\n"
                                    "{ return p + Pad[0] + Color; }\n";
// Assembly source for the assembly creator and, once assembled, for the binary files.
const char* const g_pcAsmSource = "vs_2_0\ndcl_position v0\nmov oPos, v0\n";
// Pixel program that reads one constant, "Tint".
const char* const g_pcPixelSource = "float4 Tint;\nfloat4 Main() : COLOR { return Tint; }\n";

// Assembles the source and copies the bytes into a string before releasing the buffer, so the
// caller owns no COM object.
std::string AssembledBytes(const char* pcSource)
{
    d3d9::ID3DXBuffer* pkCode = nullptr;
    EXPECT_EQ(d3d9::D3DXAssembleShader(pcSource, d3d9::UINT(std::strlen(pcSource)), nullptr,
                                       nullptr, 0, &pkCode, nullptr),
              d3d9::D3D_OK);
    std::string kBytes(static_cast<const char*>(pkCode->GetBufferPointer()),
                       pkCode->GetBufferSize());
    pkCode->Release();
    return kBytes;
}

// Each register is four floats, so register 3 starts at float 12.
const float* FloatRegister(Shadow* pkShadow, Shadow::File eFile, uint32_t uiRegister)
{
    return static_cast<const float*>(pkShadow->GetRegisters(eFile)) + uiRegister * 4;
}

// Builds a constant entry whose flags combine the constant kind with the given attribute type. The
// register defaults to 0 and the data is copied.
NiShaderConstantMapEntryPtr MakeEntry(const char* pcKey, uint32_t uiType, const void* pvData,
                                      uint32_t uiSize, uint32_t uiRegister = 0)
{
    NiShaderConstantMapEntryPtr spEntry = new NiShaderConstantMapEntry;
    spEntry->SetKey(pcKey);
    spEntry->SetFlags(NiShaderConstantMapEntry::SCM_KIND_CONSTANT | uiType);
    spEntry->SetShaderRegister(uiRegister);
    spEntry->SetData(uiSize, 4, pvData, true);
    return spEntry;
}
} // namespace

TEST_F(ProgramTest, ShadowCommitsOneCallPerChangedFileAndRefusesWritesOutside)
{
    Shadow* pkShadow = ConstantShadow();
    ASSERT_NE(pkShadow, nullptr);
    d3d9::test::ResetCounters(Device());
    const float afValues[3 * 4] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // Registers 10 to 12 are written, then 4 and 5. The changed range becomes one span from 4 to
    // 13 (end exclusive), including the untouched 6 to 9.
    ASSERT_TRUE(pkShadow->SetVertexShaderConstantF(10, afValues, 3));
    ASSERT_TRUE(pkShadow->SetVertexShaderConstantF(4, afValues, 2));
    EXPECT_EQ(pkShadow->GetChangedFirst(Shadow::VERTEX_FLOAT), 4u);
    EXPECT_EQ(pkShadow->GetChangedEnd(Shadow::VERTEX_FLOAT), 13u);
    pkShadow->CommitShaderConstants();
    // The whole span goes to the device in a single call.
    EXPECT_EQ(d3d9::test::Calls(Device(), d3d9::test::Call::SetVertexShaderConstantF), 1u);
    // Register 12 received the third register of afValues, whose last component is 12.
    EXPECT_EQ(d3d9::test::State(Device()).vertexConstF[12][3], 12.0f);
    // Register 5 received the second register of afValues, whose first component is 5.
    EXPECT_EQ(d3d9::test::State(Device()).vertexConstF[5][0], 5.0f);

    // Nothing written, nothing sent.
    pkShadow->CommitShaderConstants();
    EXPECT_EQ(d3d9::test::Calls(Device(), d3d9::test::Call::SetVertexShaderConstantF), 1u);

    const uint32_t uiCount = pkShadow->GetRegisterCount(Shadow::PIXEL_FLOAT);
    // A start of 0xFFFFFFFF, a two-register write starting on the last register, and a start equal
    // to the count all fall outside and are refused.
    for (uint32_t uiStart : {0xFFFFFFFFu, uiCount - 1, uiCount})
        EXPECT_FALSE(pkShadow->SetPixelShaderConstantF(uiStart, afValues, 2)) << uiStart;
    // A refused write leaves the changed range empty, with first at the count and end at 0.
    EXPECT_EQ(pkShadow->GetChangedFirst(Shadow::PIXEL_FLOAT), uiCount);
    EXPECT_EQ(pkShadow->GetChangedEnd(Shadow::PIXEL_FLOAT), 0u);

    // Shader model 1 pixel programs: 8 float registers and nothing else.
    NiPointer<Shadow> spOld = new Shadow(nullptr, d3d9::test::ShaderModel1Caps(), false);
    Shadow& kOld = *spOld;
    EXPECT_EQ(kOld.GetRegisterCount(Shadow::PIXEL_FLOAT), 8u);
    EXPECT_EQ(kOld.GetRegisterCount(Shadow::PIXEL_INT), 0u);
    EXPECT_EQ(kOld.GetRegisterCount(Shadow::PIXEL_BOOL), 0u);
    EXPECT_EQ(kOld.GetRegisters(Shadow::PIXEL_INT), nullptr);
    // A software-processing shadow with no hardware vertex constants is sized at 8192 vertex float
    // registers.
    d3d9::D3DCAPS9 kSoftware = d3d9::test::StandardCaps();
    kSoftware.MaxVertexShaderConst = 0;
    NiPointer<Shadow> spSoftware = new Shadow(nullptr, kSoftware, true);
    Shadow& kSoftwareShadow = *spSoftware;
    EXPECT_EQ(kSoftwareShadow.GetRegisterCount(Shadow::VERTEX_FLOAT), 8192u);
    EXPECT_TRUE(kSoftwareShadow.IsSizedForSoftwareVertexProcessing());
}

TEST_F(ProgramTest, DirectoriesKeepOnePathAndAreSearchedNewestFirst)
{
    using Factory = NiD3DShaderProgramFactory;
    NiTListIterator kPos = nullptr;
    // Paths differing only in case and separator are one directory. The first spelling is kept,
    // stored with backslashes.
    Factory::AddProgramDirectory("shaders/Program");
    Factory::AddProgramDirectory("SHADERS\\program");
    EXPECT_STREQ(Factory::GetFirstProgramDirectory(kPos), "shaders\\Program");
    EXPECT_EQ(Factory::GetNextProgramDirectory(kPos), nullptr);
    // Removal matches the same way, ignoring case and separator style.
    Factory::RemoveProgramDirectory("Shaders/PROGRAM");
    EXPECT_EQ(Factory::GetFirstProgramDirectory(kPos), nullptr);
    // A 300-character directory is not added.
    Factory::AddProgramDirectory(std::string(300, 'x').c_str());
    EXPECT_EQ(Factory::GetFirstProgramDirectory(kPos), nullptr);

    const std::string kOne = WriteFile("one/x.hlsl", g_pcProgramSource);
    const std::string kTwo = WriteFile("two/x.hlsl", g_pcProgramSource);
    const std::string kDirOne = (TempDir() / "one").string();
    // The trailing separator checks that the resolved path does not double it.
    const std::string kDirTwo = (TempDir() / "two").string() + "/";
    Factory::AddProgramDirectory(kDirOne.c_str());
    Factory::AddProgramDirectory(kDirTwo.c_str());

    // Turns forward slashes into backslashes, the form the factory returns.
    auto Backslashed = [](std::string k)
    {
        for (char& c : k)
            c = c == '/' ? '\\' : c;
        return k;
    };
    // 260-character output buffer handed to ResolveProgramFileName.
    char acOut[260];
    // The newer directory first; its trailing separator is not doubled.
    ASSERT_TRUE(Factory::ResolveProgramFileName("x.hlsl", acOut, sizeof(acOut)));
    EXPECT_EQ(std::string(acOut), Backslashed(kDirTwo) + "x.hlsl");
    // A directory part of the name is dropped for the search.
    ASSERT_TRUE(Factory::ResolveProgramFileName("elsewhere\\x.hlsl", acOut, sizeof(acOut)));
    EXPECT_EQ(std::string(acOut), Backslashed(kDirTwo) + "x.hlsl");
    // A name that exists as given is taken as it is.
    ASSERT_TRUE(Factory::ResolveProgramFileName(kOne.c_str(), acOut, sizeof(acOut)));
    EXPECT_EQ(std::string(acOut), kOne);
    // The older directory when only it holds the file; no separator is
    // missing between a directory without one and the name.
    WriteFile("one/y.hlsl", g_pcProgramSource);
    ASSERT_TRUE(Factory::ResolveProgramFileName("y.hlsl", acOut, sizeof(acOut)));
    EXPECT_EQ(std::string(acOut), Backslashed(kDirOne) + "\\y.hlsl");

    Errors().clear();
    // A file found in no directory fails and is reported through the error list.
    EXPECT_FALSE(Factory::ResolveProgramFileName("missing.hlsl", acOut, sizeof(acOut)));
    EXPECT_TRUE(HasError("Shader program file not found missing.hlsl in directory"));
}

TEST_F(ProgramTest, CreatorsAreFoundByTheirLowerCaseExtension)
{
    using Factory = NiD3DShaderProgramFactory;
    // The extension is matched regardless of case.
    NiD3DProgramCreator* pkHLSL = Factory::GetProgramCreator("Program.HLSL");
    ASSERT_NE(pkHLSL, nullptr);
    EXPECT_EQ(pkHLSL, NiD3DProgramCreator::GetHLSLCreator());
    // The .vsh and .psh extensions share one creator, and so do .vso and .pso; the two pairs
    // differ.
    EXPECT_EQ(Factory::GetProgramCreator("a.vsh"), Factory::GetProgramCreator("b.psh"));
    EXPECT_EQ(Factory::GetProgramCreator("a.vso"), Factory::GetProgramCreator("b.pso"));
    EXPECT_NE(Factory::GetProgramCreator("a.vsh"), Factory::GetProgramCreator("a.vso"));
    EXPECT_EQ(Factory::GetProgramCreator("a.txt"), nullptr);
    EXPECT_EQ(Factory::GetProgramCreator(""), nullptr);

    NiD3DHLSLProgramCreator kOwn;
    // An extension given with a leading dot is refused; "FX" registers as a lowercase key.
    EXPECT_FALSE(Factory::RegisterProgramCreator(".fx", &kOwn));
    EXPECT_TRUE(Factory::RegisterProgramCreator("FX", &kOwn));
    EXPECT_TRUE(Factory::RegisterProgramCreator("fxh", &kOwn));
    EXPECT_EQ(Factory::GetProgramCreator("effect.fx"), &kOwn);
    // A name without an extension is its own key.
    EXPECT_EQ(Factory::GetProgramCreator("FXH"), &kOwn);
    // Unregistering removes every extension bound to that creator.
    Factory::UnregisterProgramCreator(&kOwn);
    EXPECT_EQ(Factory::GetProgramCreator("effect.fx"), nullptr);
    EXPECT_EQ(Factory::GetProgramCreator("effect.fxh"), nullptr);

    // Shutting down the standard creators removes their registrations.
    NiD3DProgramCreator::ShutdownStandardCreators();
    for (const char* pcName : {"a.hlsl", "a.vsh", "a.pso"})
        EXPECT_EQ(Factory::GetProgramCreator(pcName), nullptr) << pcName;
}

TEST_F(ProgramTest, CreatorsMakeProgramsFromEachKindOfSource)
{
    using Factory = NiD3DShaderProgramFactory;
    const std::string kBinary = AssembledBytes(g_pcAsmSource);
    // The files are split across two directories, so creation has to search both.
    WriteFile("one/v.hlsl", g_pcProgramSource);
    WriteFile("one/v.vsh", g_pcAsmSource);
    WriteFile("two/v.vso", kBinary);
    WriteFile("two/p.hlsl", g_pcPixelSource);
    Factory::AddProgramDirectory((TempDir() / "one").string().c_str());
    Factory::AddProgramDirectory((TempDir() / "two").string().c_str());

    // HLSL with no entry point and no target: "main" for the best profile.
    NiD3DHLSLProgramCreator* pkHLSL = NiD3DProgramCreator::GetHLSLCreator();
    const char* pcMain = "float4 main(float4 p : POSITION) : POSITION { return p; }\n";
    // A null entry point and target are filled in. Parameter 7 and the flag are kept as given.
    NiD3DVertexShaderPtr spDefault =
        pkHLSL->CreateVertexShaderFromBuffer(pcMain, uint32_t(std::strlen(pcMain)), "Default",
                                             nullptr, nullptr, nullptr, 7, true, false);
    ASSERT_NE(spDefault, nullptr);
    auto* pkDefault = NiDynamicCastObject<NiD3DHLSLVertexShader>(spDefault.data());
    ASSERT_NE(pkDefault, nullptr);
    EXPECT_STREQ(pkDefault->GetEntryPoint(), "main");
    EXPECT_STREQ(pkDefault->GetShaderTarget(), d3d9::D3DXGetVertexShaderProfile(Device()));
    EXPECT_EQ(pkDefault->GetCreationParameter(), 7u);
    EXPECT_TRUE(pkDefault->GetCreationFlag());
    // A program made from a buffer has no file name.
    EXPECT_EQ(pkDefault->GetProgramFileName(), nullptr);

    // Found by searching the program directories.
    NiD3DVertexShaderPtr spHLSL = pkHLSL->CreateVertexShaderFromFile(
        "v.hlsl", "FromHLSL", "Main", "vs_2_0", nullptr, 0, false, false);
    ASSERT_NE(spHLSL, nullptr);
    EXPECT_TRUE(NiIsKindOf(NiD3DHLSLVertexShader, spHLSL));
    EXPECT_STREQ(spHLSL->GetProgramFileName(), "v.hlsl");
    EXPECT_EQ(spHLSL->GetCreator(), pkHLSL);
    EXPECT_NE(spHLSL->GetShaderHandle(), nullptr);
    EXPECT_EQ(spHLSL->GetVariableCount(), 3u);
    EXPECT_STREQ(spHLSL->GetVariableName(1), "World");

    // The creator registered for .vsh, the assembly creator.
    NiD3DProgramCreator* pkAsm = Factory::GetProgramCreator("v.vsh");
    int iCreationData = 5;
    NiD3DVertexShaderPtr spAsm = pkAsm->CreateVertexShaderFromFile(
        "v.vsh", "FromAsm", nullptr, nullptr, &iCreationData, 3, true, false);
    ASSERT_NE(spAsm, nullptr);
    EXPECT_FALSE(NiIsKindOf(NiD3DHLSLVertexShader, spAsm));
    // The creation data pointer is stored as given, not copied.
    EXPECT_EQ(spAsm->GetCreationData(), &iCreationData);
    EXPECT_EQ(spAsm->GetVariableCount(), 0u);

    // Precompiled code of n bytes: code size n, block of n + 4 ending in zeros.
    NiD3DProgramCreator* pkBinary = Factory::GetProgramCreator("v.vso");
    NiD3DVertexShaderPtr spBinary = pkBinary->CreateVertexShaderFromFile(
        "v.vso", "FromBinary", nullptr, nullptr, nullptr, 0, false, false);
    ASSERT_NE(spBinary, nullptr);
    // The code size is exactly the file size; the four bytes after the code are read as zero.
    ASSERT_EQ(spBinary->GetCodeSize(), kBinary.size());
    EXPECT_EQ(std::memcmp(spBinary->GetCode(), kBinary.data(), kBinary.size()), 0);
    const uint8_t* pucEnd = static_cast<const uint8_t*>(spBinary->GetCode()) + kBinary.size();
    EXPECT_EQ(pucEnd[0] | pucEnd[1] | pucEnd[2] | pucEnd[3], 0);

    NiD3DPixelShaderPtr spPixel =
        pkHLSL->CreatePixelShaderFromFile("p.hlsl", "Pixel", "Main", nullptr, false);
    ASSERT_NE(spPixel, nullptr);
    EXPECT_STREQ(NiDynamicCastObject<NiD3DHLSLPixelShader>(spPixel.data())->GetShaderTarget(),
                 d3d9::D3DXGetPixelShaderProfile(Device()));

    // The device object comes back from the kept code after a reset.
    spHLSL->DestroyRendererData();
    EXPECT_EQ(spHLSL->GetShaderHandle(), nullptr);
    ASSERT_TRUE(spHLSL->RecreateRendererData());
    EXPECT_NE(spHLSL->GetShaderHandle(), nullptr);
    EXPECT_NE(static_cast<NiD3DHLSLVertexShader*>(spHLSL.data())->GetConstantTable(), nullptr);
    // A program with no code of its own cannot rebuild a device object.
    NiD3DVertexShaderPtr spEmpty = new NiD3DVertexShader(m_spRenderer);
    spEmpty->SetCreator(pkAsm);
    EXPECT_FALSE(spEmpty->RecreateRendererData());
}

TEST_F(ProgramTest, BadSourcesGiveAClearErrorAndNoProgram)
{
    const std::string kBinary = AssembledBytes(g_pcAsmSource);
    // The last four bytes are dropped.
    std::string kTruncated = kBinary.substr(0, kBinary.size() - 4);
    std::string kLongComment = kBinary;
    // A comment token whose length runs past the end of the file.
    const uint32_t uiComment = 0x0FFFFFFEu;
    // Overwrites the four bytes after the first token.
    kLongComment.replace(4, 4, reinterpret_cast<const char*>(&uiComment), 4);
    WriteFile("empty.vso", "");
    WriteFile("truncated.vso", kTruncated);
    WriteFile("comment.vso", kLongComment);
    NiD3DShaderProgramFactory::AddProgramDirectory(TempDir().string().c_str());
    NiD3DProgramCreator* pkBinary = NiD3DShaderProgramFactory::GetProgramCreator("x.vso");
    NiD3DHLSLProgramCreator* pkHLSL = NiD3DProgramCreator::GetHLSLCreator();

    // Each case pairs a file with the start of the error it must produce.
    struct Case
    {
        const char* m_pcFile;
        const char* m_pcError;
    } akCases[] = {
        {"empty.vso", "Empty shader file"},
        {"truncated.vso", "Damaged shader byte code"},
        {"comment.vso", "Damaged shader byte code"},
        {"absent.vso", "Failed to find shader program file absent.vso"},
        {"", "Invalid shader file name"},
    };
    for (const Case& k : akCases)
    {
        // Each case clears the error list, expects a null program and looks for its message.
        SCOPED_TRACE(k.m_pcFile);
        Errors().clear();
        EXPECT_EQ(pkBinary->CreateVertexShaderFromFile(k.m_pcFile, "P", nullptr, nullptr, nullptr,
                                                       0, false, false),
                  nullptr);
        EXPECT_TRUE(HasError(k.m_pcError));
    }

    Errors().clear();
    // An unknown target is refused, naming the target.
    EXPECT_EQ(pkHLSL->CreateVertexShaderFromBuffer(g_pcProgramSource,
                                                   uint32_t(std::strlen(g_pcProgramSource)), "P",
                                                   "Main", "vs_9_9", nullptr, 0, false, false),
              nullptr);
    EXPECT_TRUE(HasError("Unknown shader target vs_9_9"));

    Errors().clear();
    // Refers to an undefined identifier, so compilation fails.
    const char* pcBroken = "float4 Main() : POSITION { return Nope; }";
    EXPECT_EQ(pkHLSL->CreateVertexShaderFromBuffer(pcBroken, uint32_t(std::strlen(pcBroken)), "P",
                                                   "Main", "vs_2_0", nullptr, 0, false, false),
              nullptr);
    EXPECT_TRUE(HasError("Failed to assemble shader Main from memory\nError: "));

    // Compiles, but the device refuses it: named by the program, not the file.
    Errors().clear();
    win32::test::FailNext("CreatePixelShader", 0x8876086Cu);
    EXPECT_EQ(pkHLSL->CreatePixelShaderFromBuffer(g_pcPixelSource,
                                                  uint32_t(std::strlen(g_pcPixelSource)),
                                                  "TintProgram", "Main", "ps_2_0", false),
              nullptr);
    EXPECT_TRUE(HasError("Failed CreatePixelShader call on TintProgram\n"));
}

TEST_F(ProgramTest, FactoryMakesAProgramOfANameOnce)
{
    using Factory = NiD3DShaderProgramFactory;
    NiD3DVertexShaderPtr spFirst = Factory::CreateVertexShaderFromBuffer(
        g_pcProgramSource, uint32_t(std::strlen(g_pcProgramSource)), "first.hlsl", "Shared", "Main",
        "vs_2_0", nullptr, 0, false, false);
    ASSERT_NE(spFirst, nullptr);
    // The same program name with a different source and file returns the program already made.
    NiD3DVertexShader* pkAgain = Factory::CreateVertexShaderFromBuffer(
        g_pcOtherSource, uint32_t(std::strlen(g_pcOtherSource)), "other.hlsl", "Shared", "Main",
        "vs_2_0", nullptr, 0, false, false);
    EXPECT_EQ(pkAgain, spFirst);
    EXPECT_EQ(Factory::FindVertexShader("Shared"), spFirst);
    // Without a creator for the extension nothing is made.
    EXPECT_EQ(Factory::CreateVertexShaderFromBuffer(g_pcProgramSource, 10, "x.unknown", "Other",
                                                    "Main", "vs_2_0", nullptr, 0, false, false),
              nullptr);
    // Dropping the last reference removes the program from the name lookup.
    spFirst = nullptr;
    EXPECT_EQ(Factory::FindVertexShader("Shared"), nullptr);
}

TEST_F(ProgramTest, HLSLProgramsWriteTheirOwnRegisters)
{
    NiD3DHLSLProgramCreator* pkHLSL = NiD3DProgramCreator::GetHLSLCreator();
    NiD3DVertexShaderPtr spA = pkHLSL->CreateVertexShaderFromBuffer(
        g_pcProgramSource, uint32_t(std::strlen(g_pcProgramSource)), "A", "Main", "vs_2_0", nullptr,
        0, false, false);
    NiD3DVertexShaderPtr spB = pkHLSL->CreateVertexShaderFromBuffer(
        g_pcOtherSource, uint32_t(std::strlen(g_pcOtherSource)), "B", "Main", "vs_2_0", nullptr, 0,
        false, false);
    ASSERT_TRUE(spA && spB);
    Shadow* pkShadow = ConstantShadow();

    // An empty variable name becomes the key; one entry, two programs, two
    // register places.
    const float afColor[4] = {1, 2, 3, 4};
    NiShaderConstantMapEntryPtr spColor =
        MakeEntry("Color", Attr::ATTRIB_TYPE_POINT4, afColor, sizeof(afColor), 0xFFFFFFFFu);
    ASSERT_TRUE(spA->SetShaderConstant(spColor, nullptr));
    EXPECT_STREQ(spColor->GetVariableName(), "Color");
    EXPECT_TRUE(spColor->IsBound());
    ASSERT_TRUE(spB->SetShaderConstant(spColor, nullptr));
    // Program B placed Color after Pad[3], at register 3, and the entry keeps the last register it
    // was bound to.
    EXPECT_EQ(spColor->GetShaderRegister(), 3u);
    // Program A's Color sits at register 0; component 2 of {1, 2, 3, 4} is 3.
    EXPECT_EQ(FloatRegister(pkShadow, Shadow::VERTEX_FLOAT, 0)[2], 3.0f);
    EXPECT_EQ(FloatRegister(pkShadow, Shadow::VERTEX_FLOAT, 3)[3], 4.0f);

    // A matrix declared 4x3 gets the first three rows of the transpose.
    float afMatrix[16];
    for (int i = 0; i < 16; i++)
        afMatrix[i] = float(i + 1);
    NiShaderConstantMapEntryPtr spSkin =
        MakeEntry("Skin", Attr::ATTRIB_TYPE_MATRIX4, afMatrix, sizeof(afMatrix));
    // The checks expect Skin at register 5 in program A, spanning three registers.
    ASSERT_TRUE(spA->SetShaderConstant(spSkin, afMatrix));
    EXPECT_EQ(spSkin->GetShaderRegister(), 5u);
    EXPECT_EQ(spSkin->GetRegisterCount(), 3u);
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 4; c++)
            EXPECT_EQ(FloatRegister(pkShadow, Shadow::VERTEX_FLOAT, 5 + r)[c], afMatrix[c * 4 + r]);
    // Register 8 is beyond the three rows and stays zero.
    EXPECT_EQ(FloatRegister(pkShadow, Shadow::VERTEX_FLOAT, 8)[0], 0.0f);

    NiShaderConstantMapEntryPtr spText =
        MakeEntry("Color", Attr::ATTRIB_TYPE_STRING, afColor, sizeof(afColor));
    // A string-typed entry is refused even though a variable of that name exists.
    EXPECT_FALSE(spA->SetShaderConstant(spText, nullptr));
    NiShaderConstantMapEntryPtr spMissing =
        MakeEntry("Nowhere", Attr::ATTRIB_TYPE_POINT4, afColor, sizeof(afColor));
    // A name the program does not declare is refused.
    EXPECT_FALSE(spA->SetShaderConstant(spMissing, nullptr));

    auto* pkTarget = static_cast<NiD3DHLSLVertexShader*>(spA.data());
    // An empty target string is stored as null.
    pkTarget->SetShaderTarget("");
    EXPECT_EQ(pkTarget->GetShaderTarget(), nullptr);
}

TEST_F(ProgramTest, ArrayWritesStopAtTheEndOfTheFile)
{
    Shadow* pkShadow = ConstantShadow();
    // Index of the last vertex float register.
    const uint32_t uiLast = pkShadow->GetRegisterCount(Shadow::VERTEX_FLOAT) - 1;
    std::vector<float> kData(3 * 4);
    for (size_t i = 0; i < kData.size(); i++)
        kData[i] = float(i + 100);

    // The register form writes the elements that fit and succeeds.
    NiD3DVertexShaderPtr spAsm = new NiD3DVertexShader(m_spRenderer);
    NiShaderConstantMapEntryPtr spEntry =
        MakeEntry("Array", Attr::ATTRIB_TYPE_ARRAY, nullptr, 0, uiLast - 1);
    EXPECT_TRUE(spAsm->SetShaderConstantArray(spEntry, kData.data(), 3, 1));
    EXPECT_EQ(FloatRegister(pkShadow, Shadow::VERTEX_FLOAT, uiLast)[0], 104.0f);

    // Reordered elements come from the reorder positions.
    const uint16_t ausReorder[2] = {2, 0};
    spEntry->SetShaderRegister(20);
    EXPECT_TRUE(spAsm->SetShaderConstantArray(spEntry, kData.data(), 2, 1, ausReorder));
    EXPECT_EQ(FloatRegister(pkShadow, Shadow::VERTEX_FLOAT, 20)[0], 108.0f);
    EXPECT_EQ(FloatRegister(pkShadow, Shadow::VERTEX_FLOAT, 21)[0], 100.0f);
}
