// QtMultimedia's player. QSoundEffect plays only from a URL, so the WAVE image goes
// to a private temporary file the first time it is needed. The output device is
// checked first, because on a machine without one the effect would only produce
// warnings.
#include "ui/SoundPlayer.h"
#include "ui/Logging.h"

#include <QAudioDevice>
#include <QDir>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QTemporaryFile>
#include <QUrl>

namespace vx5 {

namespace {
const QString kTempTemplate = QStringLiteral("vx5sound-XXXXXX.wav");
}

class SoundPlayer::Backend {
public:
    Backend(const QByteArray& wave, QObject* owner) : Wave_(wave), Owner_(owner) {}

    bool Prepare()
    {
        if (Effect_)
            return true;
        if (Unavailable_ || Wave_.isEmpty())
            return false;
        if (QMediaDevices::defaultAudioOutput().isNull()) {
            qCDebug(lcUi) << "no audio output; sounds are skipped";
            Unavailable_ = true;
            return false;
        }
        File_ = std::make_unique<QTemporaryFile>(QDir::tempPath() + QLatin1Char('/') + kTempTemplate);
        if (!File_->open() || File_->write(Wave_) != Wave_.size() || !File_->flush()) {
            qCDebug(lcUi) << "cannot write the sound to" << File_->fileName();
            File_.reset();
            Unavailable_ = true;
            return false;
        }
        Effect_ = new QSoundEffect(Owner_);
        Effect_->setSource(QUrl::fromLocalFile(File_->fileName()));
        return true;
    }
    void Play()
    {
        if (!Prepare())
            return;
        Effect_->stop();
        Effect_->play();
    }
    void Stop()
    {
        if (Effect_)
            Effect_->stop();
    }

private:
    const QByteArray& Wave_;
    QObject* Owner_;
    std::unique_ptr<QTemporaryFile> File_;
    QSoundEffect* Effect_ = nullptr;
    bool Unavailable_ = false;
};

SoundPlayer::SoundPlayer(QByteArray wave, QObject* parent)
    : QObject(parent), Wave_(std::move(wave)), Backend_(std::make_unique<Backend>(Wave_, this))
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
