#pragma once

// The base of every description a shader library gives of what it offers:
// a reference-counted object with a name and a description text, both heap
// copies it owns. Setting a null or empty text leaves the member null.

#include "engine/core/object/NiRefObject.h"
#include "engine/core/object/NiSmartPointer.h"

class NiShaderDescBase : public NiRefObject
{
public:
    NiShaderDescBase() = default;
    ~NiShaderDescBase() override;

    NiShaderDescBase(const NiShaderDescBase&) = delete;
    NiShaderDescBase& operator=(const NiShaderDescBase&) = delete;

    virtual const char* GetName() const { return m_pcName; }
    virtual const char* GetDescription() const { return m_pcDescription; }
    virtual void SetName(const char* pcName);
    virtual void SetDescription(const char* pcDescription);

protected:
    char* m_pcName = nullptr;
    char* m_pcDescription = nullptr;
};

using NiShaderDescBasePtr = NiPointer<NiShaderDescBase>;
