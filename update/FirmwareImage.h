// The firmware image carried inside the tool, its pages and its CRC.
#pragma once

#include <QByteArray>
#include <QString>
#include <array>

namespace vx5 {

class FirmwareImage {
public:
    // data: the whole embedded image (131072 bytes, or empty for "no image").
    explicit FirmwareImage(QByteArray data = {});

    bool ImagePresent() const { return ImagePresent_; }

    // Reads the 256 bytes of page n (flash address n*256) into PageBuffer and returns it.
    const std::array<quint8, 256>& ReadPage(quint32 page);

    // CRC-16/X-25 of the programmed ranges 0x4000..0xDFFF then 0x10000..0x23FFF.
    quint16 ImageCrc() const;

    // What the R/W will report once it runs this image: its ROM version and its
    // model name, the nine characters at flash 0x4000 and 0x400A cut at a NUL.
    // Empty when the image is too short to hold them.
    QString VersionText() const;
    QString ModelText() const;

    // Empty when the size is acceptable (0 or 131072), else a message for the operator.
    static QString CheckSize(qint64 size);

    // An image file read and checked, for the window and the command line alike.
    enum class Fault { None, Unreadable, Size, Model };
    struct Loaded {
        Fault fault = Fault::None;
        QByteArray data; // the whole image once its size is right (also with a Model fault)
        qint64 size = 0; // of the file
        QString why;     // the fault for people: a log line, the command line's message
    };
    // Reads at most one byte more than an image holds, so a huge file is refused
    // without reading it whole. shownName names the file in why.
    static Loaded Load(const QString& path, const QString& shownName);
    // The model the tool writes images for, without its padding: "M417"; and
    // whether a model text (an image's, a reply's) names it, padding aside.
    static QString SupportedModel();
    static bool IsSupportedModel(const QString& model);

    std::array<quint8, 256> PageBuffer{};

private:
    QByteArray ImageStream;
    bool ImagePresent_ = false;
};

} // namespace vx5
