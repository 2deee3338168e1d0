#pragma once
// The NPC name tables as the action scripts ask them for name ids. The
// character subsystem supplies the instance; it is null until it exists.

#include <cstdint>

class CNPCNameManager
{
public:
    virtual ~CNPCNameManager() = default;

    static CNPCNameManager* GetInstance() { return s_pkInstance; }

    // The name id of a generated name of a group in a variant (0 to 2).
    virtual int32_t GetGeneratedName(int32_t iGroup, int32_t iVariant) = 0;
    // The name id of entry iEntry of name list iList (a named NPC).
    virtual int32_t GetNameEntry(int32_t iList, int32_t iEntry) = 0;

protected:
    static void SetInstance(CNPCNameManager* pkManager) { s_pkInstance = pkManager; }

private:
    static inline CNPCNameManager* s_pkInstance = nullptr;
};
