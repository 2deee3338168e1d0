/*
 * Holds the run's one chip table and fills it from a file through the file loader's callbacks.
 * SupplyBuffer sizes a byte buffer for the request, and OnLoaded parses the delivered bytes into
 * records, then frees the buffer. Parse decodes each 32-byte record into the in-memory field
 * order, then applies the fixed insets table to chip ranges. Lookups send any identifier outside
 * the table to a shared all-zero record, so callers get a valid pointer. LayoutChipGrid uses the
 * records' sizes to position a grid of rectangles.
 */
#include "ui/framework/widgets/UIChipUVMT.h"

#include <algorithm>
#include <cstring>

#include "ui/framework/UILog.h"

namespace
{
CUIChipUVMT* s_pkChipTable = nullptr;
// Returned for every out-of-range identifier, and used when there is no table, so a missing chip
// has zero size and an empty rectangle.
const UIChipRecord kZeroRecord{};

// Known chips whose rectangles are pulled inwards so that neighbouring
// texels do not bleed into them.
struct ChipInset
{
    uint32_t uiFirst;
    uint32_t uiLast;
    double dLeft, dTop, dRight, dBottom;
};
constexpr ChipInset kInsets[] = {
    {131, 131, 1.0 / 1024, 0, 1.0 / 1024, 0},
    {133, 133, 1.0 / 1024, 0, 1.0 / 1024, 0},
    {135, 137, 1.0 / 1024, 0, 1.0 / 1024, 0},
    {139, 139, 1.0 / 1024, 0, 1.0 / 1024, 0},
    {197, 268, 1.0 / 512, 1.0 / 512, 1.0 / 512, 1.0 / 512},
    {328, 328, 1.0 / 512, 0, 1.0 / 512, 0},
    {395, 395, 1.0 / 1024, 0, 0, 0},
    {455, 459, 1.0 / 256, 0, 1.0 / 256, 0},
    {493, 497, 1.0 / 1024, 0, 1.0 / 1024, 0},
    {535, 600, 1.0 / 512, 0, 1.0 / 512, 0},
    {658, 662, 1.0 / 1024, 0, 1.0 / 1024, 0},
};

float ReadF32(const uint8_t* pucBytes)
{
    // The bytes are assembled little-endian whatever the host byte order, and memcpy reinterprets
    // the bits as a float.
    uint32_t uiBits = uint32_t(pucBytes[0]) | (uint32_t(pucBytes[1]) << 8) |
                      (uint32_t(pucBytes[2]) << 16) | (uint32_t(pucBytes[3]) << 24);
    float fValue;
    std::memcpy(&fValue, &uiBits, sizeof(fValue));
    return fValue;
}
} // namespace

CUIChipUVMT::CUIChipUVMT() : m_kCallback(this, &CUIChipUVMT::SupplyBuffer, &CUIChipUVMT::OnLoaded)
{
}

CUIChipUVMT::~CUIChipUVMT()
{
    m_kCallback.Withdraw();
}

CUIChipUVMT* CUIChipUVMT::Create()
{
    if (!s_pkChipTable)
        s_pkChipTable = new CUIChipUVMT;
    return s_pkChipTable;
}

void CUIChipUVMT::Destroy()
{
    delete s_pkChipTable;
    s_pkChipTable = nullptr;
}

CUIChipUVMT* CUIChipUVMT::GetInstance()
{
    return s_pkChipTable;
}

bool CUIChipUVMT::SupplyBuffer(CFileRequest& kRequest)
{
    if (kRequest.size == 0)
    {
        // Returning false supplies no buffer, so the records stay as they were: empty unless
        // AddRecord filled some.
        UILog("chip table: \"%s\" is missing or empty; every chip reads as zero", kDataName);
        return false;
    }
    m_kBuffer.assign(kRequest.size, 0);
    kRequest.buffer = m_kBuffer.data();
    return true;
}

void CUIChipUVMT::OnLoaded(CFileRequest& kRequest)
{
    // The min keeps the parse inside the buffer if the reported read count is larger. The bytes
    // are released once parsed, since only the records are kept.
    Parse(m_kBuffer.data(), std::min<size_t>(m_kBuffer.size(), kRequest.readCount));
    m_kBuffer.clear();
    m_kBuffer.shrink_to_fit();
}

void CUIChipUVMT::Parse(const uint8_t* pucBytes, size_t uiSize)
{
    m_kRecords.clear();
    // A null buffer yields no records, and trailing bytes short of a whole record are dropped, so
    // 70 bytes give 2 records.
    const size_t uiCount = pucBytes ? uiSize / kFileRecordSize : 0;
    m_kRecords.reserve(uiCount);
    for (size_t i = 0; i < uiCount; ++i)
    {
        const uint8_t* pucRecord = pucBytes + i * kFileRecordSize;
        UIChipRecord kRecord;
        kRecord.fWidth = ReadF32(pucRecord);
        kRecord.fHeight = ReadF32(pucRecord + 4);
        kRecord.fLeft = ReadF32(pucRecord + 8);
        kRecord.fTop = ReadF32(pucRecord + 12);
        kRecord.fRight = ReadF32(pucRecord + 16);
        kRecord.fBottom = ReadF32(pucRecord + 20);
        kRecord.fX = ReadF32(pucRecord + 24);
        kRecord.fY = ReadF32(pucRecord + 28);
        m_kRecords.push_back(kRecord);
    }
    // A short file leaves the insets of the chips it lacks without target.
    for (const ChipInset& kInset : kInsets)
        for (uint32_t uiChip = kInset.uiFirst; uiChip <= kInset.uiLast && uiChip < uiCount;
             ++uiChip)
        {
            UIChipRecord& kRecord = m_kRecords[uiChip];
            // Left and top move right and down, while right and bottom move left and up. The
            // values are computed in double and then rounded back to float; for chip 131, left
            // grows and right shrinks by 1/1024. Each Parse starts from fresh file values, so
            // insets never accumulate.
            kRecord.fLeft = static_cast<float>(double(kRecord.fLeft) + kInset.dLeft);
            kRecord.fTop = static_cast<float>(double(kRecord.fTop) + kInset.dTop);
            kRecord.fRight = static_cast<float>(double(kRecord.fRight) - kInset.dRight);
            kRecord.fBottom = static_cast<float>(double(kRecord.fBottom) - kInset.dBottom);
        }
}

void CUIChipUVMT::AddRecord(uint32_t uiId, float fLeft, float fTop, float fRight, float fBottom,
                            float fWidth, float fHeight)
{
    // The brace order follows the struct, so the authored position is left at zero.
    const UIChipRecord kRecord{fLeft, fTop, fRight, fBottom, 0.0f, 0.0f, fWidth, fHeight};
    if (uiId < m_kRecords.size())
        m_kRecords[uiId] = kRecord;
    else
    {
        // resize fills the gap with zero records, and push_back then places the record at uiId.
        // With 3 records, identifier 5 leaves records 3 and 4 zero.
        m_kRecords.resize(uiId);
        m_kRecords.push_back(kRecord);
    }
}

const UIChipRecord* CUIChipUVMT::GetRecord(int32_t iChip) const
{
    // Negative identifiers also fall back to the zero record.
    if (iChip < 0 || static_cast<size_t>(iChip) >= m_kRecords.size())
        return &kZeroRecord;
    return &m_kRecords[static_cast<size_t>(iChip)];
}

const float* CUIChipUVMT::SelectRecord(int32_t iChip, bool bMirrorX, bool bMirrorY)
{
    const UIChipRecord* pkRecord = GetRecord(iChip);
    // Mirroring swaps opposite edges, so a horizontal flip gives a left edge greater than the
    // right and the quad samples the texture reversed.
    m_afCurrent[0] = bMirrorX ? pkRecord->fRight : pkRecord->fLeft;
    m_afCurrent[1] = bMirrorY ? pkRecord->fBottom : pkRecord->fTop;
    m_afCurrent[2] = bMirrorX ? pkRecord->fLeft : pkRecord->fRight;
    m_afCurrent[3] = bMirrorY ? pkRecord->fTop : pkRecord->fBottom;
    return m_afCurrent;
}

void CUIChipUVMT::GetUV(float afDest[4], int32_t iChip, bool bMirrorX, bool bMirrorY)
{
    // Copying the values out keeps the caller's copy intact when a later SelectRecord reuses the
    // shared buffer.
    std::memcpy(afDest, SelectRecord(iChip, bMirrorX, bMirrorY), 4 * sizeof(float));
}

int LoadUIChipUVTable()
{
    CUIChipUVMT* pkTable = CUIChipUVMT::GetInstance();
    CFileManager* pkLoader = CFileManager::GetInstance();
    // Returns 0 when either the table or the loader is absent.
    if (!pkTable || !pkLoader)
        return 0;
    return pkLoader->RequestLoad(CUIChipUVMT::kDataName, pkTable->GetCallback(), 0);
}

void LayoutChipGrid(UISizedRect* pkDest, float fX, float fY, int32_t iColumns, int32_t iRows,
                    const int32_t* piChips)
{
    if (iColumns <= 0 || iRows <= 0 || !pkDest || !piChips)
        return;
    const CUIChipUVMT* pkTable = CUIChipUVMT::GetInstance();
    for (int32_t r = 0; r < iRows; ++r)
        for (int32_t c = 0; c < iColumns; ++c)
        {
            // Both arrays are row-major with iColumns * iRows entries, and each cell is placed
            // from a neighbour already written. Example: two columns of chips 10 and 20 wide and 5
            // high at (0, 0) give (0, 0) and (10, 0), and the next row starts at (0, 5).
            const int32_t i = r * iColumns + c;
            UISizedRect& kCell = pkDest[i];
            const UIChipRecord* pkRecord = pkTable ? pkTable->GetRecord(piChips[i]) : &kZeroRecord;
            if (c > 0)
            {
                kCell.fX = pkDest[i - 1].fX + pkDest[i - 1].fWidth;
                kCell.fY = pkDest[i - 1].fY;
            }
            else if (r > 0)
            {
                kCell.fX = pkDest[i - iColumns].fX;
                kCell.fY = pkDest[i - iColumns].fY + pkDest[i - iColumns].fHeight;
            }
            else
            {
                kCell.fX = fX;
                kCell.fY = fY;
            }
            kCell.fWidth = pkRecord->fWidth;
            kCell.fHeight = pkRecord->fHeight;
        }
}
