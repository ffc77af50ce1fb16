// Plays an embedded WAVE image without waiting for it; silent where no audio
// output exists.
#pragma once

#include <QByteArray>
#include <QObject>
#include <memory>

class QSoundEffect;
class QTemporaryFile;

namespace vx5 {

class SoundPlayer : public QObject {
    Q_OBJECT
public:
    explicit SoundPlayer(QByteArray wave, QObject* parent = nullptr);
    ~SoundPlayer() override;

    // Starts the sound and returns at once; a failure is not reported.
    void Play();
    void Stop();
    const QByteArray& Wave() const { return Wave_; }

private:
    bool Prepare();

    QByteArray Wave_;
    std::unique_ptr<QTemporaryFile> File_;
    QSoundEffect* Effect_ = nullptr;
    bool Unavailable_ = false;
};

} // namespace vx5
