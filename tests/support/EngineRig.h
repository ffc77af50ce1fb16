// The engine wired to a FakeGateway on loopback, with a manual clock and a
// recording operator: the fixture of the boot-loader, discovery and update tests.
#pragma once

#include <QByteArray>
#include <initializer_list>
#include <memory>

#include "support/FakeGateway.h"
#include "support/ManualClock.h"
#include "support/RecordingOperator.h"
#include "support/TestImage.h"
#include "engine/Vx5Engine.h"

namespace vx5::test {

// Bytes from values 0..255, for boot-loader commands and answers.
inline QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b += static_cast<char>(v);
    return b;
}

// The engine with its parts in reach of the tests, which drive them one by one.
struct TestEngine : Vx5Engine {
    using Vx5Engine::Vx5Engine;
    using Vx5Engine::SetupConnection;
    using Vx5Engine::boot;
    using Vx5Engine::discovery;
    using Vx5Engine::gateway;
    using Vx5Engine::image;
    using Vx5Engine::link;
    using Vx5Engine::rw;
    using Vx5Engine::secrets;
    using Vx5Engine::state;
    using Vx5Engine::update;
};

struct EngineRig {
    static Secrets TestSecrets()
    {
        Secrets s;
        s.gatewayPassword = QStringLiteral("pqr");
        s.idCode = QStringLiteral("VX5M417");
        return s;
    }

    explicit EngineRig(QByteArray image = MakeTestImage(), int realBlockMs = 2, Secrets secrets = TestSecrets())
        : clock(0, realBlockMs),
          engine(clock, op, std::move(image), std::move(secrets), EngineOptions{fake.telnetPort()})
    {
        engine.state.ConnParams.IPAddress = QStringLiteral("127.0.0.1");
        engine.state.ConnParams.ClientPort = fake.dataPort();
        fake.idCode = engine.secrets.idCode.toLatin1();
        // A page followed at once by a one-byte status request would otherwise
        // sit out the peer's delayed acknowledgement on every page.
        QTcpSocket* socket = engine.link.ClientSocket1();
        QObject::connect(socket, &QTcpSocket::connected, socket,
                         [socket] { socket->setSocketOption(QAbstractSocket::LowDelayOption, 1); });
    }

    // The Telnet object, as the set-up creates it once the settings are confirmed.
    void MakeTelnet()
    {
        engine.gateway.CreateTelnet(engine.secrets.gatewayPassword, QStringLiteral("127.0.0.1"), fake.telnetPort());
    }

    ManualClock clock;
    RecordingOperator op;
    FakeGateway fake;
    TestEngine engine;
};

} // namespace vx5::test
