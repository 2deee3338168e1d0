#include "engine/core/image/NiNIFFileReader.h"

bool NiNIFFileReader::AcceptsExtension(const char* extension) const
{
    static const char* const s_apcExtensions[] = {".nif"};
    return MatchesExtension(extension, s_apcExtensions, 1);
}

NiPixelData* NiNIFFileReader::ReadImage(NiBinaryStream& file, NiPixelData*)
{
    NiCriticalSectionLock lock(m_kReadCriticalSection);
    m_kStream.RemoveAllObjects();
    if (!m_kStream.Load(&file) || m_kStream.GetObjectCount() != 1)
        return nullptr;
    NiObject* object = m_kStream.GetObjectAt(0);
    for (const NiRTTI* rtti = object ? object->GetRTTI() : nullptr; rtti;
         rtti = rtti->GetBaseRTTI())
    {
        if (rtti == &NiPixelData::ms_RTTI)
        {
            // The stream drops its reference at its next load, which another
            // thread may start as soon as the lock is released: the calling
            // thread keeps one of its own until its next read.
            static thread_local NiPixelDataPtr s_spLastRead;
            s_spLastRead = static_cast<NiPixelData*>(object);
            return s_spLastRead;
        }
    }
    return nullptr;
}

bool NiNIFFileReader::ReadImageInfo(NiBinaryStream& file, uint32_t& width, uint32_t& height,
                                    NiPixelFormat& format, bool& mipmapped, uint32_t& faces)
{
    NiCriticalSectionLock lock(m_kReadCriticalSection);
    NiPixelDataPtr data = ReadImage(file, nullptr);
    if (!data)
        return false;
    width = data->GetWidth();
    height = data->GetHeight();
    format = data->GetPixelFormat();
    mipmapped = data->GetNumMipmapLevels() > 1;
    faces = data->GetNumFaces();
    return true;
}
