/*
 * Background music driven by the game clock and the world's music code. Commands for sound sources
 * wait in a queue that Update works through before each state step, while RunNow acts at once.
 * current is the piece playing, previous is one set aside (fading out, or waiting behind an
 * override piece), and scripted is a piece played on request. resumeMusicId remembers the piece to
 * bring back, and the done flags keep each time-of-day pick to once.
 */
#include "platform/CBgmPlayer.h"

#include "platform/CSoundDataManager.h"
#include "platform/CTesSource.h"
#include "platform/SoundGameHooks.h"
#include "platform/SoundManager.h"

namespace
{
// Every time test here reads the clock from the game record: byte 172 as the hour and byte 173 as
// the minute.
int Hour()
{
    return SoundGameHooks().GetRecordByte(172);
}

int Minute()
{
    return SoundGameHooks().GetRecordByte(173);
}
} // namespace

// Frees the queued commands; no source is stopped.
CBgmPlayer::~CBgmPlayer()
{
    ClearCommands();
}

void CBgmPlayer::Queue(CTesSource* source, uint32_t type, uint8_t flag, float a, float b)
{
    // A null source is dropped, so commands for an absent current or previous are no-ops.
    if (source)
        commands.push_back(new BgmCommand{source, type, flag, a, b});
}

void CBgmPlayer::ClearCommands()
{
    for (BgmCommand* c : commands)
        delete c;
    commands.clear();
}

bool CBgmPlayer::IsSunset() const
{
    // True from 17:42 to 17:59 only.
    return Hour() == 17 && Minute() >= 42;
}

void CBgmPlayer::ProcessCommands(CSoundManager& manager)
{
    // The count is fixed first, so a command put back for a busy source waits for the next Update
    // instead of looping.
    const size_t n = commands.size();
    for (size_t i = 0; i < n; ++i)
    {
        BgmCommand* c = commands.front();
        commands.pop_front();
        CTesSource* s = c->source;
        // A source the manager no longer has loses its command untouched.
        if (!manager.HasStreamSource(s))
        {
            delete c;
            continue;
        }
        if (s->IsBusy())
        {
            commands.push_back(c);
            continue;
        }
        Run(*c);
        delete c;
    }
}

void CBgmPlayer::Run(const BgmCommand& c)
{
    CTesSource* s = c.source;
    if (!s)
        return;
    if (trace)
        trace->OnCommand(c);
    switch (c.type)
    {
    case BgmCommand::STOP: s->Stop(); break;
    case BgmCommand::PAUSE: s->Pause(); break;
    case BgmCommand::RESUME: s->Resume(); break;
    case BgmCommand::RAMP: s->Ramp(c.flag != 0, c.a, c.b); break;
    case BgmCommand::FADE:
        // A fade on a source that is not playing, or is already at level 0, is dropped, not kept.
        if (s->UpdateStatus() == SOURCE_PLAYING && s->RampLevel() > 0.0f)
            s->FadeTo(c.a, c.b);
        break;
    case BgmCommand::START_POSITION:
        // Hands a pending start position (-1 for none) to the source once.
        if (startPosition >= 0)
        {
            s->startPosition = startPosition;
            startPosition = -1;
        }
        break;
    default: break;
    }
}

void CBgmPlayer::RunNow(CTesSource* source, uint32_t type, uint8_t flag, float a, float b)
{
    // No stream-source or busy check here, unlike ProcessCommands.
    Run(BgmCommand{source, type, flag, a, b});
}

CTesSource* CBgmPlayer::PlayPiece(CSoundManager& manager, int id)
{
    CTesSource* source = manager.PlayMusic(id);
    if (trace)
        trace->OnPlay(id, source);
    return source;
}

void CBgmPlayer::Update(CSoundManager& manager)
{
    // IDLE and STOPPED only drain the queue.
    ProcessCommands(manager);
    if (state == RUNNING)
        UpdateRunning(manager);
    else if (state == HELD)
        UpdateHeld(manager);
}

void CBgmPlayer::Stop()
{
    state = STOPPED;
    ClearCommands();
    if (current)
    {
        // The time picks start over and the current id is kept for Restart; previous is forgotten
        // without a command.
        eveningDone = dayDone = nightDone = 0;
        resumeMusicId = current->GetId();
        Queue(current, BgmCommand::STOP);
        current = nullptr;
        previous = nullptr;
    }
}

void CBgmPlayer::Hold()
{
    if (state != RUNNING)
        return;
    state = HELD;
    Queue(current, BgmCommand::PAUSE);
}

void CBgmPlayer::Resume()
{
    if (state != HELD)
        return;
    state = RUNNING;
    Queue(current, BgmCommand::RESUME);
    // Resume also resumes the set-aside piece, which Hold did not pause.
    Queue(previous, BgmCommand::RESUME);
}

void CBgmPlayer::QueueRamp(float target, float milliseconds)
{
    Queue(current, BgmCommand::RAMP, 0, target, milliseconds);
}

void CBgmPlayer::QueueFade(float target, float milliseconds)
{
    Queue(current, BgmCommand::FADE, 0, target, milliseconds);
}

void CBgmPlayer::ChangeMusic(CSoundManager& manager, int id, float volume, float milliseconds)
{
    if (id == -1)
    {
        // The scripted piece stops at once; the map music is left alone.
        RunNow(scripted, BgmCommand::STOP);
        scripted = nullptr;
        scriptedId = -1;
        // Ending the scripted music leaves the map piece as it is.
        return;
    }
    scripted = PlayPiece(manager, id);
    if (scripted)
    {
        scriptedId = id;
        // -1 asks for the default level 0.375, and only when the piece started.
        if (volume == -1.0f)
            volume = 0.375f;
    }
    // A negative time switches at once: the scripted piece comes up with no ramp and both map
    // pieces stop now. Otherwise the map piece fades to 0 over the same time and stays as current.
    if (milliseconds < 0.0f)
    {
        RunNow(scripted, BgmCommand::RAMP, 1, volume, 0.0f);
        if (current)
        {
            resumeMusicId = current->GetId();
            RunNow(current, BgmCommand::STOP);
            current = nullptr;
        }
        RunNow(previous, BgmCommand::STOP);
        previous = nullptr;
    }
    else
    {
        RunNow(scripted, BgmCommand::RAMP, 1, volume, milliseconds);
        if (current)
        {
            resumeMusicId = current->GetId();
            RunNow(current, BgmCommand::FADE, 0, 0.0f, milliseconds);
        }
    }
}

void CBgmPlayer::EndMusic()
{
    state = STOPPED;
    // scriptedId is -2 only after StopMusicNow or Reset. Any other value, including -1 from
    // ChangeMusic(-1), takes this branch and leaves the map pieces as they are.
    if (scriptedId != -2)
    {
        RunNow(scripted, BgmCommand::RAMP, 0, 0.375f, 1000.0f);
        overrideActive = 0;
        return;
    }
    if (overrideActive)
    {
        // Ending an override drops its piece and brings the set-aside map piece back as current.
        RunNow(current, BgmCommand::STOP);
        current = previous;
        previous = nullptr;
        if (current)
        {
            RunNow(current, BgmCommand::FADE, 0, 0.0f, 0.0f);
            resumeMusicId = current->GetId();
        }
    }
    else
    {
        RunNow(previous, BgmCommand::STOP);
        previous = nullptr;
    }
    overrideActive = 0;
}

void CBgmPlayer::StopMusicNow()
{
    RunNow(scripted, BgmCommand::STOP);
    scripted = nullptr;
    // -2 sends EndMusic and Restart down their map-piece paths.
    scriptedId = -2;
}

void CBgmPlayer::Restart(CSoundManager& manager)
{
    // While scripted music is marked, Restart stops the current piece; then the remembered piece,
    // if any, is played and forgotten.
    if (scriptedId != -2 && current)
    {
        Queue(current, BgmCommand::STOP);
        current = nullptr;
    }
    state = RUNNING;
    if (!current && resumeMusicId != -1)
    {
        current = PlayPiece(manager, resumeMusicId);
        resumeMusicId = -1;
    }
}

void CBgmPlayer::Reset()
{
    ClearCommands();
    state = IDLE;
    overrideActive = 0;
    // Source pointers are dropped without stop commands.
    current = previous = nullptr;
    resumeMusicId = -1;
    scripted = nullptr;
    scriptedId = -2;
}

int CBgmPlayer::PickDayMusic()
{
    eveningDone = 0;
    nightDone = 0;
    CSoundGameHooks& hooks = SoundGameHooks();
    // Once per day, from hour 7, and only with a world map. At 9:00 the first call gives the map
    // number and sets dayDone; the next call gives -1.
    if (dayDone || !hooks.HasWorldMap() || Hour() < 7)
        return -1;
    const int music = hooks.GetMapMusicNumber();
    if (music < 0)
        return -1;
    dayDone = 1;
    return music;
}

int CBgmPlayer::PickEveningMusic()
{
    // All flags are cleared first, so the day pick after sunset can pick again.
    eveningDone = dayDone = nightDone = 0;
    if (IsSunset())
    {
        eveningDone = 1;
        return -1;
    }
    return PickDayMusic();
}

int CBgmPlayer::PickNightMusic()
{
    eveningDone = 0;
    dayDone = 0;
    if (nightDone)
        return -1;
    // nightDone is set even when the area byte (183) is neither 3 nor 6 and no piece is given.
    nightDone = 1;
    const uint8_t area = SoundGameHooks().GetRecordByte(183);
    return area == 3 || area == 6 ? kNightPiece : -1;
}

void CBgmPlayer::RingBell(CSoundManager& manager)
{
    CTesSource* bell = manager.PlaySe(kBell);
    if (trace)
        trace->OnPlay(kBell, bell);
}

void CBgmPlayer::RingBells(CSoundManager& manager)
{
    const int hour = Hour();
    const int minute = Minute();
    // bellFlags is set, not or-ed, so each bell rings once at its minute and rearms the other. An
    // override mutes the ring but still sets the flag.
    if (hour == 0 && minute == 0 && !(bellFlags & 1))
    {
        if (!overrideActive)
            RingBell(manager);
        bellFlags = 1;
    }
    else if (hour == 12 && minute == 0 && !(bellFlags & 2))
    {
        if (!overrideActive)
            RingBell(manager);
        bellFlags = 2;
    }
}

int CBgmPlayer::PickTimedMusic(CSoundManager& manager)
{
    if (!SoundGameHooks().HasWorldClock())
        return -1;
    int result = -1;
    // The sunset piece plays once per evening; at hour 7 the day pick replaces it.
    if (!eveningDone && IsSunset())
    {
        eveningDone = 1;
        dayDone = nightDone = 0;
        result = kSunsetPiece;
    }
    if (!dayDone && Hour() == 7)
        result = PickDayMusic();
    RingBells(manager);
    return result;
}

void CBgmPlayer::SwitchMapBgm(CSoundManager& manager, int id)
{
    if (current)
    {
        // Outside band 2 the old piece fades over 1 s and is set aside. The new id is only
        // remembered, and UpdateRunning starts it once the old piece is quiet, in band 1.
        if (SoundGameHooks().GetClockBand() != 2)
        {
            Queue(current, BgmCommand::FADE, 0, 0.0f, 1000.0f);
            SetAside(current);
            current = nullptr;
            resumeMusicId = id;
        }
        else
        {
            // Band 2 switches at once.
            Queue(current, BgmCommand::STOP);
            current = PlayPiece(manager, id);
            resumeMusicId = id;
        }
        return;
    }
    current = PlayPiece(manager, id);
    // With nothing playing, the piece starts at once; in band 0 it ramps up over 5 s.
    if (current && SoundGameHooks().GetClockBand() == 0)
        Queue(current, BgmCommand::RAMP, 1, 1.0f, 5000.0f);
    resumeMusicId = id;
}

void CBgmPlayer::SwitchToOverride(CSoundManager& manager, int id)
{
    // When the set-aside piece is the one wanted, the two swap and cross-fade over 1 s.
    if (previous && previous->GetId() == id)
    {
        CTesSource* other = current;
        current = previous;
        previous = other;
        Queue(current, BgmCommand::RAMP, 0, 1.0f, 1000.0f);
        Queue(previous, BgmCommand::FADE, 0, 0.0f, 1000.0f);
        return;
    }
    // Otherwise the current piece is silenced at once and set aside behind the new one.
    Queue(current, BgmCommand::FADE, 0, 0.0f, 0.0f);
    SetAside(current);
    current = PlayPiece(manager, id);
}

void CBgmPlayer::SetAside(CTesSource* source)
{
    // The piece already set aside is stopped: forgotten, it would play on
    // silent (looping) and its number could not be played again.
    if (previous && previous != source)
        Queue(previous, BgmCommand::STOP);
    previous = source;
}

void CBgmPlayer::UpdateRunning(CSoundManager& manager)
{
    CSoundGameHooks& hooks = SoundGameHooks();
    // A set-aside piece below level 0.1 is dealt with alone in that frame. Under an override it is
    // stopped only if still playing, and its id is kept to return unless evening is done.
    // Otherwise it stops and, in band 1, the remembered piece starts.
    if (previous && previous->RampLevel() < 0.1f)
    {
        if (overrideActive)
        {
            if (previous->UpdateStatus() == SOURCE_PLAYING)
            {
                resumeMusicId = eveningDone ? -1 : previous->GetId();
                Queue(previous, BgmCommand::STOP);
                previous = nullptr;
            }
        }
        else
        {
            Queue(previous, BgmCommand::STOP);
            previous = nullptr;
            if (resumeMusicId != -1 && hooks.GetClockBand() == 1)
                current = PlayPiece(manager, resumeMusicId);
        }
        return;
    }
    const int code = hooks.GetWorldMusicCode();
    // -1 means no override. Leaving one fades the override piece and brings the map piece back,
    // either resumed and ramped up or started from resumeMusicId. The two then swap, so the
    // override piece becomes previous and is stopped by the branch above once quiet.
    if (code == -1)
    {
        if (overrideActive)
        {
            if (current)
                Queue(current, BgmCommand::FADE, 0, 0.0f, 1000.0f);
            if (previous)
            {
                Queue(previous, BgmCommand::RESUME);
                Queue(previous, BgmCommand::RAMP, 1, 1.0f, 1000.0f);
            }
            else if (resumeMusicId != -1 && !eveningDone)
            {
                previous = PlayPiece(manager, resumeMusicId);
                Queue(previous, BgmCommand::RAMP, 1, 1.0f, 1000.0f);
            }
            CTesSource* other = current;
            current = previous;
            previous = other;
            resumeMusicId = -1;
        }
        overrideActive = 0;
        const int id = PickTimedMusic(manager);
        // The timed pick replaces the map piece only when it differs.
        if (id != -1 && (!current || current->GetId() != id))
            SwitchMapBgm(manager, id);
        return;
    }
    // An override starts once; its piece is switched to only if it is not already current.
    if (!overrideActive)
    {
        if (!current || current->GetId() != code)
            SwitchToOverride(manager, code);
        overrideActive = 1;
    }
    // Sunset during an override marks evening as done, so the sunset piece is not played
    // afterwards.
    if (IsSunset() && !eveningDone)
    {
        eveningDone = 1;
        dayDone = nightDone = 0;
    }
}

void CBgmPlayer::UpdateHeld(CSoundManager& manager)
{
    // During a hold, a quiet piece that is not paused gets paused.
    if (current && current->UpdateStatus() != SOURCE_PAUSED && current->RampLevel() < 0.1f)
        Queue(current, BgmCommand::PAUSE);
    if (!SoundGameHooks().HasWorldClock())
        return;
    // Time picks go on while held. The new piece replaces current, or previous behind an override,
    // and is paused at once; startPosition 0 is left for a later START_POSITION or Start.
    const int id = PickTimedMusic(manager);
    if (id == -1)
        return;
    CTesSource* started;
    if (!overrideActive)
    {
        RunNow(current, BgmCommand::STOP);
        started = current = PlayPiece(manager, id);
    }
    else
    {
        RunNow(previous, BgmCommand::STOP);
        started = previous = PlayPiece(manager, id);
        // Behind the override piece the new one waits silent, as a map
        // piece does when an override begins: the resume at the end of the
        // hold would otherwise play it at full level over the override.
        Queue(started, BgmCommand::RAMP, 1, 0.0f, 0.0f);
    }
    Queue(started, BgmCommand::PAUSE);
    startPosition = 0;
}

void CBgmPlayer::Start(CSoundManager& manager)
{
    CSoundGameHooks& hooks = SoundGameHooks();
    const int code = hooks.GetWorldMusicCode();
    state = RUNNING;
    // Earlier pointers are dropped without commands. The piece comes from the override code or
    // from the clock band: 0 and 1 give day, 2 evening, and others night when there is a clock.
    current = previous = nullptr;
    eveningDone = dayDone = nightDone = 0;
    int piece;
    if (code == -1)
    {
        switch (hooks.GetClockBand())
        {
        case 0:
        case 1: piece = PickDayMusic(); break;
        case 2: piece = PickEveningMusic(); break;
        default: piece = hooks.HasWorldClock() ? PickNightMusic() : -1; break;
        }
        overrideActive = 0;
    }
    else
    {
        overrideActive = 1;
        piece = code;
    }
    if (piece == -1)
        return;
    // Any other piece goes through the switch functions.
    if (piece != resumeMusicId)
    {
        if (overrideActive)
            SwitchToOverride(manager, piece);
        else
            SwitchMapBgm(manager, piece);
        return;
    }
    // The remembered piece itself starts from its record directly.
    current = manager.Data()
                  ? manager.Play(manager.Data()->FindMusic(piece), nullptr, startPosition)
                  : nullptr;
    if (trace)
        trace->OnPlay(piece, current);
    // With a start position, these four commands run in order in later Updates, each waiting while
    // the source is busy; resumeMusicId is not cleared here.
    if (current && startPosition >= 0)
    {
        Queue(current, BgmCommand::START_POSITION);
        Queue(current, BgmCommand::PAUSE);
        Queue(current, BgmCommand::RESUME);
        Queue(current, BgmCommand::RAMP, 1, 0.0f, 0.0f);
    }
}
