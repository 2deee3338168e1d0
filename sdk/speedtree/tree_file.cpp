/*
 * Reads and writes the binary tree description: an 8-byte header with the four-byte magic and a
 * little-endian 16-bit version, then sections, each a 32-bit tag, a 32-bit payload length and the
 * payload. ReadTreeFile walks the sections and hands each payload to a SectionReader bounded to
 * it. ReadSection dispatches on the tag, skips unknown tags, and fails a known section that is
 * short, holds a bad value or runs longer than its contents. References between sections are
 * checked only after the last one. WriteTreeFile emits every section in a fixed order, and Writer
 * patches in each length once the payload is written.
 */
#include "sdk/speedtree/tree_file.h"

#include <cmath>
#include <cstring>

#include "sdk/crt/byte_order.h"

namespace speedtree
{
namespace
{

constexpr char kMagic[4] = {'T', 'R', 'E', 'E'};
constexpr uint16_t kVersion = 1;

// Packs four characters little-endian, the first in the low byte, so the value equals a
// little-endian 32-bit read of those bytes in the file; being constexpr, it can label switch
// cases.
constexpr uint32_t Tag(const char (&s)[5])
{
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
}

// Reads one section's payload; any failure leaves a reason.
class SectionReader
{
public:
    SectionReader(const uint8_t* data, size_t size) : m_kIn(data, size) {}

    // True only while the byte reader reports Ok and no check has recorded a reason.
    bool Ok() const { return m_kIn.Ok() && m_kError.empty(); }
    bool AtEnd() const { return m_kIn.Remaining() == 0; }
    const std::string& Error() const { return m_kError; }
    // Only the first reason is kept; later calls leave it in place.
    void Fail(const std::string& kWhy)
    {
        if (m_kError.empty())
            m_kError = kWhy;
    }

    uint8_t U8() { return m_kIn.U8(); }
    uint16_t U16() { return m_kIn.U16(); }
    uint32_t U32() { return m_kIn.U32(); }
    int16_t I16() { return m_kIn.I16(); }
    int32_t I32() { return m_kIn.I32(); }
    // Every value of the format is finite: a NaN or infinity is damage.
    float F32()
    {
        // A bad value reads as 0 and marks the reader failed, so a caller can keep reading and
        // test Ok once at the end.
        float f = m_kIn.F32();
        if (!std::isfinite(f))
        {
            Fail("value not finite");
            return 0.0f;
        }
        return f;
    }
    void Floats(float* pf, size_t n)
    {
        for (size_t i = 0; i < n; i++)
            pf[i] = F32();
    }
    // A count checked against its limit before anything is sized by it.
    uint32_t Count(uint32_t uiValue, uint32_t uiLimit, const char* pcWhat)
    {
        // Returns 0 on failure, so anything the caller sizes or loops over stays empty. For
        // example, a count of 1000 in a section with 200 bytes left fails even when it is under
        // the limit, so a tiny file cannot make the reader allocate thousands of elements.
        if (uiValue > uiLimit)
        {
            Fail(std::string(pcWhat) + " beyond the limit");
            return 0;
        }
        // A count needs at least one byte of data an element.
        if (uiValue > m_kIn.Remaining())
        {
            Fail(std::string(pcWhat) + " beyond the section");
            return 0;
        }
        return uiValue;
    }
    std::string Name()
    {
        // A name is one length byte, then that many bytes with no terminator; if the bytes run
        // short, the name comes back empty.
        uint32_t uiLength = U8();
        std::string kName(uiLength, '\0');
        if (uiLength && !m_kIn.Bytes(kName.data(), uiLength))
            return {};
        return kName;
    }

private:
    crt::LeReader m_kIn;
    std::string m_kError;
};

void ReadMaps(SectionReader& kIn, TreeDescription& kTree)
{
    uint32_t uiLists = kIn.Count(kIn.U8(), kMaxMapLists, "map lists");
    // The lists are created before their names are read; a failed count leaves zero lists.
    kTree.m_kMapBank.assign(uiLists, {});
    for (auto& kList : kTree.m_kMapBank)
    {
        uint32_t uiNames = kIn.Count(kIn.U8(), kMaxMapsPerList, "map names");
        // Stops at the first failure rather than filling the rest with empty names.
        for (uint32_t i = 0; i < uiNames && kIn.Ok(); i++)
            kList.push_back(kIn.Name());
    }
}

void ReadBranchLods(SectionReader& kIn, TreeDescription& kTree)
{
    uint32_t uiLods = kIn.Count(kIn.U8(), kMaxLods, "branch levels of detail");
    kTree.m_kBranchLods.assign(uiLods, {});
    for (auto& kLod : kTree.m_kBranchLods)
    {
        // Out-of-range values are still stored, but the failure makes the whole read fail. At
        // least 3 sides and 1 segment keep the grower's divisions by these counts nonzero.
        kLod.m_usSides = kIn.U16();
        kLod.m_usSegments = kIn.U16();
        kLod.m_usBranches = kIn.U16();
        kLod.m_usStrips = kIn.U16();
        if (kLod.m_usSides < 3 || kLod.m_usSides > kMaxSides)
            kIn.Fail("branch sides out of range");
        if (kLod.m_usSegments < 1 || kLod.m_usSegments > kMaxSegments)
            kIn.Fail("branch segments out of range");
        if (kLod.m_usBranches > kMaxBranches)
            kIn.Fail("branch count out of range");
    }
}

void ReadFrondLods(SectionReader& kIn, TreeDescription& kTree)
{
    uint32_t uiLods = kIn.Count(kIn.U8(), kMaxLods, "frond levels of detail");
    kTree.m_kFrondLods.assign(uiLods, {});
    for (auto& kLod : kTree.m_kFrondLods)
    {
        kLod.m_usFronds = kIn.U16();
        kLod.m_usSegments = kIn.U16();
        kLod.m_usStrips = kIn.U16();
        // Zero fronds is allowed, while segments are held to at least 1, as for branches.
        if (kLod.m_usFronds > kMaxFronds)
            kIn.Fail("frond count out of range");
        if (kLod.m_usSegments < 1 || kLod.m_usSegments > kMaxSegments)
            kIn.Fail("frond segments out of range");
    }
}

void ReadCardTypes(SectionReader& kIn, TreeDescription& kTree)
{
    uint32_t uiTypes = kIn.Count(kIn.U8(), kMaxCardTypes, "card types");
    kTree.m_kCardTypes.assign(uiTypes, {});
    for (auto& kType : kTree.m_kCardTypes)
    {
        kType.m_fWidth = kIn.F32();
        kType.m_fHeight = kIn.F32();
        kType.m_fPivotX = kIn.F32();
        kType.m_fPivotY = kIn.F32();
        kType.m_fAngle1 = kIn.F32();
        kType.m_fAngle2 = kIn.F32();
        kIn.Floats(kType.m_afTexCoords, 8);
        // -1 means a flat card, and 0 or more is a mesh index; the range is checked in
        // CheckReferences, since the mesh section may come later.
        kType.m_sMesh = kIn.I16();
    }
}

void ReadMeshes(SectionReader& kIn, TreeDescription& kTree)
{
    uint32_t uiMeshes = kIn.Count(kIn.U8(), kMaxMeshes, "leaf meshes");
    kTree.m_kMeshes.assign(uiMeshes, {});
    for (auto& kMesh : kTree.m_kMeshes)
    {
        // The vertex count is checked against both its limit and the bytes left before the three
        // arrays are sized from it.
        uint32_t uiVertices = kIn.Count(kIn.U16(), kMaxMeshVertices, "mesh vertices");
        kMesh.m_kPositions.resize(3 * size_t(uiVertices));
        kMesh.m_kTexCoords.resize(2 * size_t(uiVertices));
        kMesh.m_kNormals.resize(3 * size_t(uiVertices));
        // Stops at the first failure; the arrays are already sized, so the rest stays zero.
        for (uint32_t v = 0; v < uiVertices && kIn.Ok(); v++)
        {
            kIn.Floats(&kMesh.m_kPositions[3 * v], 3);
            kIn.Floats(&kMesh.m_kTexCoords[2 * v], 2);
            kIn.Floats(&kMesh.m_kNormals[3 * v], 3);
        }
        // The index count must make whole triangles, and each index must name one of this mesh's
        // vertices.
        uint32_t uiIndices = kIn.Count(kIn.U32(), kMaxMeshIndices, "mesh indices");
        if (uiIndices % 3 != 0)
            kIn.Fail("mesh index count not a multiple of three");
        kMesh.m_kIndices.resize(uiIndices);
        for (auto& uiIndex : kMesh.m_kIndices)
        {
            uiIndex = kIn.U32();
            if (uiIndex >= uiVertices)
                kIn.Fail("mesh index beyond its vertices");
        }
    }
}

void ReadLeafLods(SectionReader& kIn, TreeDescription& kTree)
{
    uint32_t uiLods = kIn.Count(kIn.U8(), kMaxLods, "leaf levels of detail");
    kTree.m_kLeafLods.assign(uiLods, {});
    for (auto& kLod : kTree.m_kLeafLods)
    {
        // The leaf count sizes nothing here, so it is held to kMaxLeavesPerLod and not to the
        // bytes left.
        kLod.m_uiLeaves = kIn.U32();
        if (kLod.m_uiLeaves > kMaxLeavesPerLod)
            kIn.Fail("leaf count beyond the limit");
        kIn.Floats(kLod.m_afValues, 2);
        // A count read from one byte cannot exceed 255, so only the check against the bytes left
        // can fail here.
        uint32_t uiPattern = kIn.Count(kIn.U8(), 255, "leaf card pattern");
        kLod.m_kCardTypes.resize(uiPattern);
        for (auto& ucType : kLod.m_kCardTypes)
            ucType = kIn.U8();
    }
}

// Returns true for an unknown section. For a known one it returns true only if the payload was
// read exactly to its end with no check failing.
bool ReadSection(uint32_t uiTag, SectionReader& kIn, TreeDescription& kTree)
{
    switch (uiTag)
    {
    case Tag("GENL"):
        kTree.m_iSeed = kIn.I32();
        kTree.m_fSize = kIn.F32();
        kTree.m_fSizeVariance = kIn.F32();
        kTree.m_fBillboardStart = kIn.F32();
        kTree.m_fCrownRadius = kIn.F32();
        break;
    case Tag("BNDS"):
        // Bounds are optional, and the flag records that the section was present; when it is set,
        // the grower uses these bounds instead of measuring the tree.
        kTree.m_bHasBounds = true;
        kIn.Floats(kTree.m_afBounds, 6);
        break;
    case Tag("LITE"): kIn.Floats(kTree.m_afLightScalars, 8); break;
    // Read as one run of 18 floats over the two-dimensional array.
    case Tag("MATL"): kIn.Floats(&kTree.m_aafMaterials[0][0], 18); break;
    case Tag("MAPS"): ReadMaps(kIn, kTree); break;
    case Tag("TRNK"):
        kTree.m_kTrunk.m_fHeight = kIn.F32();
        kTree.m_kTrunk.m_fBaseRadius = kIn.F32();
        kTree.m_kTrunk.m_fTopRadius = kIn.F32();
        break;
    case Tag("BRCH"):
        kTree.m_kBranches.m_usCount = kIn.U16();
        if (kTree.m_kBranches.m_usCount > kMaxBranches)
            kIn.Fail("branch count beyond the limit");
        kTree.m_kBranches.m_fLength = kIn.F32();
        kTree.m_kBranches.m_fRadius = kIn.F32();
        kTree.m_kBranches.m_fStart = kIn.F32();
        kTree.m_kBranches.m_fElevation = kIn.F32();
        break;
    case Tag("BLOD"): ReadBranchLods(kIn, kTree); break;
    case Tag("FRND"):
        kTree.m_kFronds.m_fWidth = kIn.F32();
        kTree.m_kFronds.m_fLength = kIn.F32();
        break;
    case Tag("FLOD"): ReadFrondLods(kIn, kTree); break;
    case Tag("CARD"): ReadCardTypes(kIn, kTree); break;
    case Tag("MESH"): ReadMeshes(kIn, kTree); break;
    case Tag("LLOD"): ReadLeafLods(kIn, kTree); break;
    case Tag("BILL"):
        kTree.m_kBillboards.m_usImages = kIn.U16();
        kTree.m_kBillboards.m_usColumns = kIn.U16();
        if (kTree.m_kBillboards.m_usImages > kMaxBillboardImages)
            kIn.Fail("billboard images beyond the limit");
        break;
    default:
        // A section of a later version: skipped whole.
        return true;
    }
    // A known section with bytes left over fails, so a payload of the wrong layout is not
    // half-read.
    if (kIn.Ok() && !kIn.AtEnd())
        kIn.Fail("section longer than its contents");
    return kIn.Ok();
}

// References between sections hold only once every section is read.
bool CheckReferences(const TreeDescription& kTree, std::string& kWhy)
{
    for (const auto& kType : kTree.m_kCardTypes)
    {
        // Allowed values run from -1, for a flat card, up to the mesh count minus one. Sections
        // may come in any order, so this check waits until all of them have been read.
        if (kType.m_sMesh >= int(kTree.m_kMeshes.size()) || kType.m_sMesh < -1)
        {
            kWhy = "card type names a missing mesh";
            return false;
        }
    }
    for (const auto& kLod : kTree.m_kLeafLods)
    {
        for (uint8_t ucType : kLod.m_kCardTypes)
        {
            // With no card types at all, any nonempty pattern fails here.
            if (ucType >= kTree.m_kCardTypes.size())
            {
                kWhy = "leaf pattern names a missing card type";
                return false;
            }
        }
    }
    return true;
}

// Builds the file in memory. Begin writes a tag and a zero-length placeholder and remembers where
// the placeholder is; End overwrites it with the number of bytes written since. Only one section
// can be open at a time, so Begin and End must alternate.
class Writer
{
public:
    void Begin(const char (&s)[5])
    {
        crt::AppendLe32(m_kOut, Tag(s));
        m_uiStart = m_kOut.size();
        crt::AppendLe32(m_kOut, 0);
    }
    void End()
    {
        crt::WriteLe32(m_kOut.data() + m_uiStart, uint32_t(m_kOut.size() - m_uiStart - 4));
    }
    void U8(uint32_t v) { m_kOut.push_back(uint8_t(v)); }
    void U16(uint32_t v) { crt::AppendLe16(m_kOut, uint16_t(v)); }
    void U32(uint32_t v) { crt::AppendLe32(m_kOut, v); }
    void F32(float f) { crt::AppendLeF32(m_kOut, f); }
    void Floats(const float* pf, size_t n)
    {
        for (size_t i = 0; i < n; i++)
            F32(pf[i]);
    }
    void Name(const std::string& k)
    {
        // Names are cut to kMaxNameLength characters before the length byte is written.
        size_t n = k.size() < kMaxNameLength ? k.size() : kMaxNameLength;
        U8(uint32_t(n));
        m_kOut.insert(m_kOut.end(), k.begin(), k.begin() + n);
    }
    std::vector<uint8_t> m_kOut;

private:
    size_t m_uiStart = 0;
};

} // namespace

bool ReadTreeFile(const uint8_t* pucData, size_t uiSize, TreeDescription& kTree,
                  std::string* pkError)
{
    // Every failure returns false through this, and pkError is filled only when the caller passes
    // one.
    auto Fail = [&](const std::string& kWhy)
    {
        if (pkError)
            *pkError = kWhy;
        return false;
    };
    if (!pucData || uiSize < 8 || std::memcmp(pucData, kMagic, 4) != 0)
        return Fail("not a tree file");
    // Header bytes 6 and 7 are never read.
    if (crt::ReadLe16(pucData + 4) != kVersion)
        return Fail("unknown version");
    // The description is reset before any section is read, so a failed read can leave it filled
    // from the sections read so far.
    kTree = TreeDescription();
    size_t uiPos = 8;
    while (uiPos < uiSize)
    {
        // Each section needs its 8-byte header within the bytes that are left.
        if (uiSize - uiPos < 8)
            return Fail("truncated section header");
        uint32_t uiTag = crt::ReadLe32(pucData + uiPos);
        uint32_t uiLength = crt::ReadLe32(pucData + uiPos + 4);
        uiPos += 8;
        // Compared with the bytes left rather than added to uiPos, so a huge length cannot
        // overflow the sum.
        if (uiLength > uiSize - uiPos)
            return Fail("section beyond the end of the file");
        // The reader sees only this section's payload, so a damaged section cannot read into the
        // next one.
        SectionReader kIn(pucData + uiPos, uiLength);
        if (!ReadSection(uiTag, kIn, kTree))
            return Fail(kIn.Error().empty() ? "section too short" : kIn.Error());
        uiPos += uiLength;
    }
    std::string kWhy;
    if (!CheckReferences(kTree, kWhy))
        return Fail(kWhy);
    return true;
}

std::vector<uint8_t> WriteTreeFile(const TreeDescription& kTree)
{
    Writer w;
    // The header is the magic, the version, and two zero bytes that the reader skips.
    w.m_kOut.assign(kMagic, kMagic + 4);
    w.U16(kVersion);
    w.U16(0);

    w.Begin("GENL");
    w.U32(uint32_t(kTree.m_iSeed));
    w.F32(kTree.m_fSize);
    w.F32(kTree.m_fSizeVariance);
    w.F32(kTree.m_fBillboardStart);
    w.F32(kTree.m_fCrownRadius);
    w.End();
    // BNDS is written only when bounds exist, so a round trip keeps m_bHasBounds as it was.
    if (kTree.m_bHasBounds)
    {
        w.Begin("BNDS");
        w.Floats(kTree.m_afBounds, 6);
        w.End();
    }
    w.Begin("LITE");
    w.Floats(kTree.m_afLightScalars, 8);
    w.End();
    w.Begin("MATL");
    w.Floats(&kTree.m_aafMaterials[0][0], 18);
    w.End();
    w.Begin("MAPS");
    w.U8(uint32_t(kTree.m_kMapBank.size()));
    for (const auto& kList : kTree.m_kMapBank)
    {
        w.U8(uint32_t(kList.size()));
        for (const auto& kName : kList)
            w.Name(kName);
    }
    w.End();
    w.Begin("TRNK");
    w.F32(kTree.m_kTrunk.m_fHeight);
    w.F32(kTree.m_kTrunk.m_fBaseRadius);
    w.F32(kTree.m_kTrunk.m_fTopRadius);
    w.End();
    w.Begin("BRCH");
    w.U16(kTree.m_kBranches.m_usCount);
    w.F32(kTree.m_kBranches.m_fLength);
    w.F32(kTree.m_kBranches.m_fRadius);
    w.F32(kTree.m_kBranches.m_fStart);
    w.F32(kTree.m_kBranches.m_fElevation);
    w.End();
    w.Begin("BLOD");
    w.U8(uint32_t(kTree.m_kBranchLods.size()));
    for (const auto& kLod : kTree.m_kBranchLods)
    {
        w.U16(kLod.m_usSides);
        w.U16(kLod.m_usSegments);
        w.U16(kLod.m_usBranches);
        w.U16(kLod.m_usStrips);
    }
    w.End();
    w.Begin("FRND");
    w.F32(kTree.m_kFronds.m_fWidth);
    w.F32(kTree.m_kFronds.m_fLength);
    w.End();
    w.Begin("FLOD");
    w.U8(uint32_t(kTree.m_kFrondLods.size()));
    for (const auto& kLod : kTree.m_kFrondLods)
    {
        w.U16(kLod.m_usFronds);
        w.U16(kLod.m_usSegments);
        w.U16(kLod.m_usStrips);
    }
    w.End();
    w.Begin("CARD");
    w.U8(uint32_t(kTree.m_kCardTypes.size()));
    for (const auto& kType : kTree.m_kCardTypes)
    {
        w.F32(kType.m_fWidth);
        w.F32(kType.m_fHeight);
        w.F32(kType.m_fPivotX);
        w.F32(kType.m_fPivotY);
        w.F32(kType.m_fAngle1);
        w.F32(kType.m_fAngle2);
        w.Floats(kType.m_afTexCoords, 8);
        // The signed mesh index goes out as 16 bits, so -1 is written as all ones and reads back
        // as -1 through I16.
        w.U16(uint16_t(kType.m_sMesh));
    }
    w.End();
    w.Begin("MESH");
    w.U8(uint32_t(kTree.m_kMeshes.size()));
    for (const auto& kMesh : kTree.m_kMeshes)
    {
        size_t uiVertices = kMesh.m_kPositions.size() / 3;
        w.U16(uint32_t(uiVertices));
        for (size_t v = 0; v < uiVertices; v++)
        {
            w.Floats(&kMesh.m_kPositions[3 * v], 3);
            w.Floats(&kMesh.m_kTexCoords[2 * v], 2);
            w.Floats(&kMesh.m_kNormals[3 * v], 3);
        }
        w.U32(uint32_t(kMesh.m_kIndices.size()));
        for (uint32_t uiIndex : kMesh.m_kIndices)
            w.U32(uiIndex);
    }
    w.End();
    w.Begin("LLOD");
    w.U8(uint32_t(kTree.m_kLeafLods.size()));
    for (const auto& kLod : kTree.m_kLeafLods)
    {
        w.U32(kLod.m_uiLeaves);
        w.Floats(kLod.m_afValues, 2);
        w.U8(uint32_t(kLod.m_kCardTypes.size()));
        for (uint8_t ucType : kLod.m_kCardTypes)
            w.U8(ucType);
    }
    w.End();
    w.Begin("BILL");
    w.U16(kTree.m_kBillboards.m_usImages);
    w.U16(kTree.m_kBillboards.m_usColumns);
    w.End();
    return std::move(w.m_kOut);
}

} // namespace speedtree
