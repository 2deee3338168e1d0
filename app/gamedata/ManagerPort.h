#pragma once
// The life of a process-wide manager the game task owns: one instance
// reached through GetInstance (null until made), made by Create and deleted
// by Destroy.
//
// A manager's class declares what the rest of the game calls of it and
// derives from CManagerPort<itself>. Its subsystem registers the factory
// that makes the real manager (SetFactory); while none is registered the
// manager is absent: Create makes nothing and every caller skips it. Test
// doubles install themselves with SetInstance or register a factory.
template <class T>
class CManagerPort
{
public:
    using Factory = T* (*)();

    static T* GetInstance() { return s_pkInstance; }
    // Makes the manager when none exists and a factory is registered;
    // returns the manager (the existing one when called again).
    static T* Create()
    {
        if (!s_pkInstance && s_pfnFactory)
            s_pkInstance = s_pfnFactory();
        return s_pkInstance;
    }
    // Deletes the manager, then clears the pointer (nothing when none exists).
    static void Destroy()
    {
        if (T* pkManager = s_pkInstance)
        {
            delete pkManager;
            s_pkInstance = nullptr;
        }
    }
    static void SetFactory(Factory pfnFactory) { s_pfnFactory = pfnFactory; }
    static Factory GetFactory() { return s_pfnFactory; }

protected:
    static void SetInstance(T* pkManager) { s_pkInstance = pkManager; }

private:
    static inline T* s_pkInstance = nullptr;
    static inline Factory s_pfnFactory = nullptr;
};
