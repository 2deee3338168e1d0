#pragma once
// The UI chip table: per chip identifier, the chip's texture rectangle in
// normalised coordinates, its authored pixel position and its pixel size.
// Screens build their quads from chip identifiers and never hard-code
// texture coordinates.
//
// File "$/UI/UV/UIChipUVMT": no header, packed 32-byte records of eight
// little-endian floats {width, height, left, top, right, bottom, x, y}; the
// record count is the size divided by 32 (trailing bytes ignored).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/CFileManager.h"

struct UIChipRecord
{
    float fLeft = 0.0f;
    float fTop = 0.0f;
    float fRight = 0.0f;
    float fBottom = 0.0f;
    float fX = 0.0f;
    float fY = 0.0f;
    float fWidth = 0.0f;
    float fHeight = 0.0f;
};

// A pixel rectangle of a list: x, y, width, height.
struct UISizedRect
{
    float fX = 0.0f;
    float fY = 0.0f;
    float fWidth = 0.0f;
    float fHeight = 0.0f;
};

class CUIChipUVMT
{
public:
    static constexpr const char* kDataName = "$/UI/UV/UIChipUVMT";
    static constexpr size_t kFileRecordSize = 32;

    CUIChipUVMT();
    virtual ~CUIChipUVMT();
    CUIChipUVMT(const CUIChipUVMT&) = delete;
    CUIChipUVMT& operator=(const CUIChipUVMT&) = delete;

    // The one table of the run (created with the UI manager).
    static CUIChipUVMT* Create();
    static void Destroy();
    static CUIChipUVMT* GetInstance();

    // The loader's callbacks: the standard buffer supply, and the parse of
    // the delivered bytes.
    bool SupplyBuffer(CFileRequest& kRequest);
    void OnLoaded(CFileRequest& kRequest);
    // Replaces every record with the file's, reordered into the record
    // layout, and pulls known chips' rectangles inwards by their insets.
    void Parse(const uint8_t* pucBytes, size_t uiSize);
    // Stores a record under its identifier (at the end when the identifier
    // is the record count, over an existing record below it; the gap to a
    // larger identifier is filled with zero records).
    void AddRecord(uint32_t uiId, float fLeft, float fTop, float fRight, float fBottom,
                   float fWidth, float fHeight);

    uint32_t GetRecordCount() const { return static_cast<uint32_t>(m_kRecords.size()); }
    // The record of a chip; a zero record for an identifier beyond the table.
    const UIChipRecord* GetRecord(int32_t iChip) const;
    float GetChipWidth(int32_t iChip) const { return GetRecord(iChip)->fWidth; }
    // The chip's texture rectangle (left, top, right, bottom), optionally
    // mirrored, in a buffer that the next call overwrites.
    const float* SelectRecord(int32_t iChip, bool bMirrorX, bool bMirrorY);
    void GetUV(float afDest[4], int32_t iChip, bool bMirrorX, bool bMirrorY);

    CCallBackObjectBase* GetCallback() { return &m_kCallback; }

private:
    std::vector<UIChipRecord> m_kRecords;
    CCallBackObject<CUIChipUVMT> m_kCallback;
    std::vector<uint8_t> m_kBuffer;
    float m_afCurrent[4] = {};
};

// Asks the loader for the chip file with the table's callback; the loader's
// answer (1 queued).
int LoadUIChipUVTable();

// Lays out rows of chip-sized rectangles from an origin: each row starts
// under the first cell of the row above, each cell at the right edge of the
// one before it.
void LayoutChipGrid(UISizedRect* pkDest, float fX, float fY, int32_t iColumns, int32_t iRows,
                    const int32_t* piChips);
