// The game program.
#include "app/GameMainEntry.h"

int main()
{
    return WinMain(nullptr, nullptr, nullptr, 1);
}
