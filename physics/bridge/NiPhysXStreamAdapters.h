#pragma once
// The SDK's byte-stream interface over the engine's streams: one adapter over
// a caller's memory buffer (cooked bytes carried in a scene file), one over
// an engine file (a cooked mesh file).  Bytes pass through unchanged.  A read
// the stream cannot deliver gives 0 and marks the adapter failed, and the
// SDK refuses what it read from a failed stream.
#include "engine/core/system/NiMemObject.h"
#include "sdk/physx/NxPhysics.h"

class NiBinaryStream;
class NiMemStream;
class NiFile;

class NiPhysXStreamAdapterBase : public NxStream
{
public:
    NxU8 readByte() const override;
    NxU16 readWord() const override;
    NxU32 readDword() const override;
    float readFloat() const override;
    double readDouble() const override;
    void readBuffer(void* buffer, NxU32 size) const override;
    NxStream& storeByte(NxU8 b) override;
    NxStream& storeWord(NxU16 w) override;
    NxStream& storeDword(NxU32 d) override;
    NxStream& storeFloat(NxReal f) override;
    NxStream& storeDouble(NxF64 f) override;
    NxStream& storeBuffer(const void* buffer, NxU32 size) override;
    bool hasFailed() const override { return m_bFailed; }

protected:
    NiBinaryStream* m_pkEngineStream = nullptr;
    mutable bool m_bFailed = false;
};

class NiPhysXMemoryAdapter : public NiPhysXStreamAdapterBase, public NiMemObject
{
public:
    NiPhysXMemoryAdapter(const void* buffer, uint32_t size);
    ~NiPhysXMemoryAdapter() override;

    uint32_t GetSize() const;
    // The buffer; the stream keeps it as it is (it never grows or frees it).
    const void* GetBuffer() const;
    // Back to the start.
    void Rewind();

private:
    NiMemStream* m_pkMemStream;
};

class NiPhysXFileAdapter : public NiPhysXStreamAdapterBase, public NiMemObject
{
public:
    NiPhysXFileAdapter(const char* fileName, uint32_t mode, uint32_t bufferSize);
    ~NiPhysXFileAdapter() override;
    // Whether a file object was obtained (the file hook may make one for a
    // missing file, whose reads deliver nothing).
    bool IsReady() const;

private:
    NiFile* m_pkFile;
};
