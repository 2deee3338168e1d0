#pragma once
// A behaviour command that a script placed in one of its NPC's six command
// slots (walk, talk, attack...). The kinds are built with the behaviour
// commands; the interpreter only asks a command to cancel itself.

class CAsNbCmd
{
public:
    virtual ~CAsNbCmd() = default;
    // Stops the command at the next poll; it then finishes as cancelled.
    virtual void Cancel() { m_bCancelled = true; }
    bool IsCancelled() const { return m_bCancelled; }

private:
    bool m_bCancelled = false;
};
