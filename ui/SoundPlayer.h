// Plays an embedded WAVE image without waiting for it; silent where no audio
// output exists. The player itself is the platform's (SoundPlayer_<platform>.cpp).
#pragma once

#include <QByteArray>
#include <QObject>
#include <memory>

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
    class Backend;

    QByteArray Wave_;
    std::unique_ptr<Backend> Backend_;
};

} // namespace vx5
