/*
 * Holds four pad users behind one mutex: the test functions write connection and pad state, and
 * XInputGetState copies a connected user's state out whole.
 */
#include "sdk/xinput/xinput.h"

#include <mutex>

namespace xinput
{

namespace
{
struct User
{
    bool connected = false;
    XINPUT_STATE state;
};
std::mutex g_lock;
User g_users[XUSER_MAX_COUNT];
} // namespace

DWORD XInputGetState(DWORD user, XINPUT_STATE* state)
{
    if (user >= XUSER_MAX_COUNT || !state)
        return ERROR_BAD_ARGUMENTS;
    std::lock_guard<std::mutex> guard(g_lock);
    if (!g_users[user].connected)
        return ERROR_DEVICE_NOT_CONNECTED;
    *state = g_users[user].state;
    return ERROR_SUCCESS;
}

namespace test
{
void Connect(DWORD user, bool connected)
{
    if (user >= XUSER_MAX_COUNT)
        return;
    std::lock_guard<std::mutex> guard(g_lock);
    // Connecting or disconnecting first wipes the user, so a new connection starts with an idle
    // pad and packet number 0.
    g_users[user] = User{};
    g_users[user].connected = connected;
}

void SetPad(DWORD user, const XINPUT_GAMEPAD& pad)
{
    if (user >= XUSER_MAX_COUNT)
        return;
    std::lock_guard<std::mutex> guard(g_lock);
    g_users[user].state.Gamepad = pad;
    // Every call advances the packet number, even when the pad is unchanged.
    ++g_users[user].state.dwPacketNumber;
}

void Reset()
{
    std::lock_guard<std::mutex> guard(g_lock);
    for (User& user : g_users)
        user = User{};
}
} // namespace test

} // namespace xinput
