// The system's own player, as the original program used it: the WAVE image is
// played from memory, asynchronously, and a new sound replaces one still playing
// (the system plays one asynchronous sound per process). The image must stay in
// memory until the sound ends, so the player that owns it stops the sound before
// the image goes away. A failure is not reported: the update goes on without it.
//
// The Win32 headers stay in this file: mmsystem.h defines PlaySound as a macro,
// which would rename the main window's method of that name.
#include "ui/SoundPlayer.h"

#include <windows.h>
#include <mmsystem.h>

namespace vx5 {

class SoundPlayer::Backend {
public:
    explicit Backend(const QByteArray& wave) : Wave_(wave) {}
    ~Backend() { Stop(); }

    void Play()
    {
        if (Wave_.isEmpty())
            return;
        // The bytes of a QByteArray do not move while it is not changed, and the
        // owner never changes it.
        if (::PlaySoundW(reinterpret_cast<LPCWSTR>(Wave_.constData()), nullptr, SND_MEMORY | SND_ASYNC | SND_NODEFAULT))
            Playing_ = this;
    }
    void Stop()
    {
        // Only this player's sound: stopping the other one would cut a sound that
        // has just replaced it.
        if (Playing_ != this)
            return;
        ::PlaySoundW(nullptr, nullptr, 0);
        Playing_ = nullptr;
    }

private:
    // The player whose image the system is playing from, if any; sounds are
    // played from the GUI thread only.
    static inline const Backend* Playing_ = nullptr;
    const QByteArray& Wave_;
};

SoundPlayer::SoundPlayer(QByteArray wave, QObject* parent)
    : QObject(parent), Wave_(std::move(wave)), Backend_(std::make_unique<Backend>(Wave_))
{
}

SoundPlayer::~SoundPlayer() = default;

void SoundPlayer::Play()
{
    Backend_->Play();
}

void SoundPlayer::Stop()
{
    Backend_->Stop();
}

} // namespace vx5
