// Operator entries: the product, quotient, sum or difference of the values
// of two other entries of the map.

#include <cstring>

#include "engine/core/geometry/NiGeometry.h"
#include "engine/core/shader/NiShaderAttributeDesc.h"
#include "engine/core/shader/NiShaderFactory.h"
#include "engine/shader/NiD3DShaderConstantMap.h"
#include "engine/shader/NiD3DShaderConstantMapMath.h"
#include "engine/shader/NiD3DShaderProgram.h"

namespace
{
using OpAttr = NiShaderAttributeDesc;

// Groups attribute types by the operations they take part in; a NONE operand fails every operation
// below.
enum OperandClass
{
    OPERAND_NONE,
    OPERAND_SCALAR,
    OPERAND_VECTOR,
    OPERAND_MATRIX
};

// Only these five types get a class, so a two- or three-lane point or a 3 x 3 matrix loads but is
// then rejected by every operation.
OperandClass ClassOfOperand(uint32_t uiType)
{
    switch (uiType)
    {
    case OpAttr::ATTRIB_TYPE_UNSIGNEDINT:
    case OpAttr::ATTRIB_TYPE_FLOAT: return OPERAND_SCALAR;
    case OpAttr::ATTRIB_TYPE_POINT4:
    case OpAttr::ATTRIB_TYPE_COLOR: return OPERAND_VECTOR;
    case OpAttr::ATTRIB_TYPE_MATRIX4: return OPERAND_MATRIX;
    default: return OPERAND_NONE;
    }
}

// Writes n floats of a value of the type into the slot (unsigned integers
// converted to float; a 3 x 3 matrix into the upper left with a last row of
// (0, 0, 0, 1)); false for a type with no slot form or too little data.
bool WriteOperand(NiD3DShaderConstantMap::Operand& kSlot, uint32_t uiType, const void* pvData,
                  uint32_t uiSize, uint32_t uiRowFloats)
{
    // A null source fails; sizes are in bytes, four for each float read.
    if (!pvData)
        return false;
    const float* pfData = static_cast<const float*>(pvData);
    switch (uiType)
    {
    case OpAttr::ATTRIB_TYPE_UNSIGNEDINT:
        if (uiSize < 4)
            return false;
        kSlot.m_afVector[0] = float(*static_cast<const uint32_t*>(pvData));
        return true;
    case OpAttr::ATTRIB_TYPE_FLOAT:
    case OpAttr::ATTRIB_TYPE_POINT2:
    case OpAttr::ATTRIB_TYPE_POINT3:
    case OpAttr::ATTRIB_TYPE_POINT4:
    case OpAttr::ATTRIB_TYPE_COLOR:
    {
        // A POINT3 takes 3 lanes and needs 12 bytes; the lanes after it keep the zeros of the
        // reset slot.
        const uint32_t uiLanes = uiType == OpAttr::ATTRIB_TYPE_FLOAT    ? 1
                                 : uiType == OpAttr::ATTRIB_TYPE_POINT2 ? 2
                                 : uiType == OpAttr::ATTRIB_TYPE_POINT3 ? 3
                                                                        : 4;
        if (uiSize < uiLanes * 4)
            return false;
        std::memcpy(kSlot.m_afVector, pfData, uiLanes * 4);
        return true;
    }
    case OpAttr::ATTRIB_TYPE_MATRIX3:
        // uiRowFloats is the source stride between rows: 3 for packed entry data, needing 36
        // bytes, or 4 for the register image, needing 48. Each row's three floats land at the
        // start of a four-float row.
        if (uiSize < uiRowFloats * 3 * 4)
            return false;
        std::memset(kSlot.m_afMatrix, 0, sizeof(kSlot.m_afMatrix));
        for (int r = 0; r < 3; r++)
            std::memcpy(kSlot.m_afMatrix + r * 4, pfData + r * uiRowFloats, 12);
        kSlot.m_afMatrix[15] = 1.0f;
        return true;
    case OpAttr::ATTRIB_TYPE_MATRIX4:
        if (uiSize < 64)
            return false;
        std::memcpy(kSlot.m_afMatrix, pfData, 64);
        return true;
    default: return false;
    }
}
} // namespace

// Constant and global entries are read from their own data, packed three floats to each matrix
// row.
bool NiD3DShaderConstantMap::EvaluateEntryOperand(Operand& kSlot,
                                                  const NiShaderConstantMapEntry* pkEntry)
{
    return WriteOperand(kSlot, pkEntry->GetAttributeType(), pkEntry->GetDataSource(),
                        pkEntry->GetDataSize(), 3);
}

// Reads the geometry's extra data under the entry's key and converts it into whole registers
// first; no geometry or no converted image fails.
bool NiD3DShaderConstantMap::EvaluateAttributeOperand(Operand& kSlot,
                                                      const NiShaderConstantMapEntry* pkEntry,
                                                      const NiGeometry* pkGeometry)
{
    if (!pkGeometry)
        return false;
    const uint32_t uiType = pkEntry->GetAttributeType();
    const void* pvImage =
        ConvertAttributeValue(uiType, pkGeometry->GetExtraData(pkEntry->GetKey()));
    // The image holds whole registers: a 3 x 3 matrix is read row by row
    // from its three registers.
    return pvImage && WriteOperand(kSlot, uiType, pvImage, sizeof(m_afImage), 4);
}

// The extra value packs the operation: bits 0-11 and 12-23 index the two operand entries, bit 24
// asks for the inverse and bit 25 for the transpose of a matrix result, and bits 28-31 pick 1
// multiply, 2 divide, 3 add or 4 subtract. For example, 0x10002003 multiplies entry 3 by entry 2.
uint32_t NiD3DShaderConstantMap::SetOperatorConstant(NiD3DShaderProgram* pkProgram,
                                                     NiShaderConstantMapEntry* pkEntry,
                                                     const DrawState& kDraw, uint32_t)
{
    const uint32_t uiExtra = pkEntry->GetExtra();
    const uint32_t auiIndex[2] = {uiExtra & 0xFFF, (uiExtra >> 12) & 0xFFF};
    NiShaderConstantMapEntry* apkOperand[2] = {GetEntryAtIndex(auiIndex[0]),
                                               GetEntryAtIndex(auiIndex[1])};
    if (!apkOperand[0] || !apkOperand[1])
    {
        NiShaderFactory::ReportError(1, 0, "Invalid entries in OperatorConstant\n");
        return SCMERR_FAILED;
    }

    OperandClass aeClass[2];
    bool bFetched = true;
    for (int i = 0; i < 2; i++)
    {
        const NiShaderConstantMapEntry* pkOperand = apkOperand[i];
        // A predefined operand's type comes from its key's predefined mapping, any other operand's
        // from the entry itself; type 0 fails the whole entry.
        const uint32_t uiType = pkOperand->IsDefined()
                                    ? GetPredefinedMappingType(pkOperand->GetKey())
                                    : pkOperand->GetAttributeType();
        if (uiType == 0)
        {
            NiShaderFactory::ReportError(1, 0, "Invalid operands in OperatorConstant\n");
            return SCMERR_FAILED;
        }
        aeClass[i] = ClassOfOperand(uiType);
        // Each evaluation starts from zeros: a value that cannot be fetched
        // never reuses an earlier draw's.
        Operand& kSlot = m_akOperands[i];
        kSlot = Operand();
        // Both operands are evaluated even after one fails; an unknown kind counts as a failed
        // fetch.
        switch (pkOperand->GetKind())
        {
        case NiShaderConstantMapEntry::SCM_KIND_DEFINED:
            bFetched &= EvaluateDefinedOperand(kSlot, pkOperand, kDraw);
            break;
        case NiShaderConstantMapEntry::SCM_KIND_CONSTANT:
        case NiShaderConstantMapEntry::SCM_KIND_GLOBAL:
            bFetched &= EvaluateEntryOperand(kSlot, pkOperand);
            break;
        case NiShaderConstantMapEntry::SCM_KIND_ATTRIBUTE:
            bFetched &= EvaluateAttributeOperand(kSlot, pkOperand, kDraw.m_pkGeometry);
            break;
        default: bFetched = false; break;
        }
    }
    // Any failed fetch sends nothing.
    if (!bFetched)
        return SCMERR_FAILED;

    const Operand& kA = m_akOperands[0];
    const Operand& kB = m_akOperands[1];
    Operand& kR = m_kResult;
    // The result also starts from zeros.
    kR = Operand();
    const uint32_t uiOperation = uiExtra >> 28;
    const bool bInvert = (uiExtra & (1u << 24)) != 0;
    const bool bTranspose = (uiExtra & (1u << 25)) != 0;
    bool bMatrixResult = false;
    const OperandClass eA = aeClass[0];
    const OperandClass eB = aeClass[1];

    // Applies the operation lane by lane, with a scalar side repeating its lane 0: adding the
    // scalar 2 to (1, 2, 3, 4) gives (3, 4, 5, 6).
    auto Lanes = [&](auto kOp, bool bScalarA, bool bScalarB)
    {
        for (int l = 0; l < 4; l++)
            kR.m_afVector[l] = kOp(bScalarA ? kA.m_afVector[0] : kA.m_afVector[l],
                                   bScalarB ? kB.m_afVector[0] : kB.m_afVector[l]);
    };
    // Scales every element of the first matrix; it serves both matrix times scalar and, with the
    // reciprocal, matrix divided by scalar.
    auto MatrixTimes = [&](float fFactor)
    {
        for (int e = 0; e < 16; e++)
            kR.m_afMatrix[e] = kA.m_afMatrix[e] * fFactor;
        bMatrixResult = true;
    };
    // Treats the vector as a row on the left of the matrix, so vector times matrix and matrix
    // times vector give the same result.
    auto VectorTimesMatrix = [&](const float* pfVector, const float* pfMatrix)
    {
        d3d9::D3DXVECTOR4 kIn{pfVector[0], pfVector[1], pfVector[2], pfVector[3]};
        d3d9::D3DXVECTOR4 kOut;
        d3d9::D3DXMATRIX kM;
        std::memcpy(&kM, pfMatrix, 64);
        d3d9::D3DXVec4Transform(&kOut, &kIn, &kM);
        NiSCMMath::SetVector(kR.m_afVector, kOut.x, kOut.y, kOut.z, kOut.w);
    };

    switch (uiOperation)
    {
    // The first operand must be a vector or a matrix; a scalar first operand fails whatever the
    // second is.
    case 1: // multiply
        if (eA == OPERAND_VECTOR && eB == OPERAND_SCALAR)
            Lanes([](float a, float b) { return a * b; }, false, true);
        else if (eA == OPERAND_VECTOR && eB == OPERAND_VECTOR)
            Lanes([](float a, float b) { return a * b; }, false, false);
        else if (eA == OPERAND_VECTOR && eB == OPERAND_MATRIX)
            VectorTimesMatrix(kA.m_afVector, kB.m_afMatrix);
        else if (eA == OPERAND_MATRIX && eB == OPERAND_SCALAR)
            MatrixTimes(kB.m_afVector[0]);
        else if (eA == OPERAND_MATRIX && eB == OPERAND_VECTOR)
            VectorTimesMatrix(kB.m_afVector, kA.m_afMatrix);
        else if (eA == OPERAND_MATRIX && eB == OPERAND_MATRIX)
        {
            d3d9::D3DXMATRIX kMA;
            d3d9::D3DXMATRIX kMB;
            std::memcpy(&kMA, kA.m_afMatrix, 64);
            std::memcpy(&kMB, kB.m_afMatrix, 64);
            NiSCMMath::Store(NiSCMMath::Multiply(kMA, kMB), kR.m_afMatrix);
            bMatrixResult = true;
        }
        else
            return SCMERR_FAILED;
        break;
    case 2: // divide
        // Only matrix by scalar, vector by scalar and vector by vector are accepted.
        if (eA == OPERAND_MATRIX && eB == OPERAND_SCALAR)
            MatrixTimes(1.0f / kB.m_afVector[0]);
        else if (eA == OPERAND_VECTOR && eB == OPERAND_SCALAR)
            Lanes([](float a, float b) { return a / b; }, false, true);
        else if (eA == OPERAND_VECTOR && eB == OPERAND_VECTOR)
            Lanes([](float a, float b) { return a / b; }, false, false);
        else
            return SCMERR_FAILED;
        break;
    case 3: // add
    case 4: // subtract
    {
        // Sums and differences take scalars and vectors in any mix; two scalars give their result
        // in all four lanes.
        if (eA == OPERAND_MATRIX || eB == OPERAND_MATRIX || eA == OPERAND_NONE ||
            eB == OPERAND_NONE)
            return SCMERR_FAILED;
        if (uiOperation == 3)
            Lanes([](float a, float b) { return a + b; }, eA == OPERAND_SCALAR,
                  eB == OPERAND_SCALAR);
        else
            Lanes([](float a, float b) { return a - b; }, eA == OPERAND_SCALAR,
                  eB == OPERAND_SCALAR);
        break;
    }
    default: return SCMERR_FAILED;
    }

    // The inverse and transpose bits act only on matrix results; a vector result ignores them.
    if (bMatrixResult)
    {
        d3d9::D3DXMATRIX kM;
        std::memcpy(&kM, kR.m_afMatrix, 64);
        NiSCMMath::Finish(kM, bInvert, bTranspose);
        NiSCMMath::Store(kM, kR.m_afMatrix);
    }
    // Sent from the map's whole-register image, as every other value.
    std::memset(m_afImage, 0, sizeof(m_afImage));
    // A matrix fills 16 floats and a vector 4, and the rest of the image stays zero.
    std::memcpy(m_afImage, bMatrixResult ? kR.m_afMatrix : kR.m_afVector,
                bMatrixResult ? sizeof(kR.m_afMatrix) : sizeof(kR.m_afVector));
    return pkProgram->SetShaderConstant(pkEntry, m_afImage, 0) ? SCMERR_OK : SCMERR_NOT_SET;
}
