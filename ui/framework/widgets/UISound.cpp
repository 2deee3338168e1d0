/*
 * Maps a variant number in each UI sound group to a sound-effect id from a fixed list and plays
 * that id through the sound manager.
 */
#include "ui/framework/widgets/UISound.h"

#include <initializer_list>

#include "platform/SoundManager.h"

namespace
{
bool PlayFrom(std::initializer_list<int> kIds, uint32_t uiVariant)
{
    CSoundManager* pkSound = CSoundManager::GetInstance();
    // A variant past the list's end returns false before any index is taken. For example, 3 fails
    // for the three-entry decide list.
    if (!pkSound || uiVariant >= kIds.size())
        return false;
    pkSound->PlaySe(kIds.begin()[uiVariant]);
    return true;
}
} // namespace

bool PlayUIDecideSound(uint32_t uiVariant)
{
    return PlayFrom({102, 103, 104}, uiVariant);
}

bool PlayUICursorSound(uint32_t uiVariant)
{
    return PlayFrom({105, 106, 133}, uiVariant);
}

bool PlayUICancelSound(uint32_t uiVariant)
{
    return PlayFrom({107, 108}, uiVariant);
}

bool PlayUIEffectSound(uint32_t uiVariant)
{
    return PlayFrom({115, 116, 117, 118, 119, 120, 121}, uiVariant);
}
