/*
 * Implements the SDK's stream calls over whichever engine stream an adapter wraps. Every typed
 * read goes through readBuffer and every typed store through storeBuffer, so each fixed-size value
 * travels as its raw bytes in host order. A short read fills the rest of the value with zeros and
 * sets the failure flag; in the code shown, only Rewind on the memory adapter clears that flag.
 * The memory adapter owns the NiMemStream it builds over the caller's buffer. The file adapter
 * owns the NiFile it opened, which may be null.
 */
#include "physics/bridge/NiPhysXStreamAdapters.h"

#include "engine/core/system/NiFile.h"
#include "engine/core/system/NiMemStream.h"

#include <cstring>

namespace
{
template <class T>
T ReadValue(const NiPhysXStreamAdapterBase& adapter)
{
    // Zero-initialised. readBuffer also zeroes any bytes the stream did not deliver, so a short
    // read yields zeros in the missing tail.
    T value{};
    adapter.readBuffer(&value, sizeof value);
    return value;
}
} // namespace

NxU8 NiPhysXStreamAdapterBase::readByte() const
{
    return ReadValue<NxU8>(*this);
}

NxU16 NiPhysXStreamAdapterBase::readWord() const
{
    return ReadValue<NxU16>(*this);
}

NxU32 NiPhysXStreamAdapterBase::readDword() const
{
    return ReadValue<NxU32>(*this);
}

float NiPhysXStreamAdapterBase::readFloat() const
{
    return ReadValue<float>(*this);
}

double NiPhysXStreamAdapterBase::readDouble() const
{
    return ReadValue<double>(*this);
}

void NiPhysXStreamAdapterBase::readBuffer(void* buffer, NxU32 size) const
{
    // With no engine stream (for example, a file that did not open), the read counts as zero
    // bytes, so every read fails instead of dereferencing null. Example: size 4 and got 1 means
    // bytes 1 to 3 are zeroed and the adapter is marked failed.
    const uint32_t got = m_pkEngineStream ? m_pkEngineStream->Read(buffer, size) : 0;
    if (got < size)
    {
        std::memset(static_cast<char*>(buffer) + got, 0, size - got);
        m_bFailed = true;
    }
}

NxStream& NiPhysXStreamAdapterBase::storeByte(NxU8 b)
{
    return storeBuffer(&b, 1);
}

NxStream& NiPhysXStreamAdapterBase::storeWord(NxU16 w)
{
    return storeBuffer(&w, 2);
}

NxStream& NiPhysXStreamAdapterBase::storeDword(NxU32 d)
{
    return storeBuffer(&d, 4);
}

NxStream& NiPhysXStreamAdapterBase::storeFloat(NxReal f)
{
    return storeBuffer(&f, 4);
}

NxStream& NiPhysXStreamAdapterBase::storeDouble(NxF64 f)
{
    return storeBuffer(&f, 8);
}

NxStream& NiPhysXStreamAdapterBase::storeBuffer(const void* buffer, NxU32 size)
{
    // With no engine stream, stores are dropped and the failure flag is not set.
    if (m_pkEngineStream)
        m_pkEngineStream->Write(buffer, size);
    return *this;
}

NiPhysXMemoryAdapter::NiPhysXMemoryAdapter(const void* buffer, uint32_t size)
    : m_pkMemStream(new NiMemStream(buffer, size))
{
    m_pkEngineStream = m_pkMemStream;
}

NiPhysXMemoryAdapter::~NiPhysXMemoryAdapter()
{
    delete m_pkMemStream;
}

uint32_t NiPhysXMemoryAdapter::GetSize() const
{
    return m_pkMemStream->GetSize();
}

const void* NiPhysXMemoryAdapter::GetBuffer() const
{
    return m_pkMemStream->Str();
}

void NiPhysXMemoryAdapter::Rewind()
{
    // Seeks back by the current position. Example: at position 40 the call is Seek(-40), which
    // lands on 0. Clearing the flag lets a fresh pass read without the earlier failure.
    m_pkMemStream->Seek(-int32_t(m_pkMemStream->GetPosition()));
    m_bFailed = false;
}

NiPhysXFileAdapter::NiPhysXFileAdapter(const char* fileName, uint32_t mode, uint32_t bufferSize)
    : m_pkFile(NiFile::OpenFile(fileName, NiFile::OpenMode(mode), bufferSize))
{
    // OpenFile may give null. The wrapped stream is then null as well, and every read fails.
    m_pkEngineStream = m_pkFile;
}

NiPhysXFileAdapter::~NiPhysXFileAdapter()
{
    delete m_pkFile;
}

bool NiPhysXFileAdapter::IsReady() const
{
    return m_pkFile != nullptr;
}
