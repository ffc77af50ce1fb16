// Program entry of VX5Update: checks the embedded resources, creates the main
// window and the about box, runs the start-up sequence, then the event loop.
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>

#include "engine/Settings.h"
#include "link/Clock.h"
#include "ui/About.h"
#include "ui/AppIcon.h"
#include "ui/Fonts.h"
#include "ui/Resources.h"
#include "ui/VX5UpdateForm.h"
#include "update/FirmwareImage.h"

namespace {
const QString kAppName = QStringLiteral("VX5Update");
const QString kStartErrorTitle = QStringLiteral("VX5Update");
constexpr int kExitBadResources = 1;
} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(kAppName);
    QApplication::setApplicationVersion(vx5::GetProductVersion());
    // Ties the window to its installed desktop entry (icon and name in the task bar).
    QGuiApplication::setDesktopFileName(QStringLiteral(VX5_APP_ID));
    QApplication::setWindowIcon(vx5::AppIcon());
    vx5::InstallFontSubstitutions();

    const QString problem = vx5::CheckResources();
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "VX5Update: %s\n", problem.toLocal8Bit().constData());
        QMessageBox::critical(nullptr, kStartErrorTitle, problem);
        return kExitBadResources;
    }

    // The window is shown only after the start-up sequence; until then only its
    // dialogs are on screen, so the end of the program is signalled, not inferred
    // from the last window closing.
    QApplication::setQuitOnLastWindowClosed(false);

    vx5::SystemClock clock;
    // Fast mode only when the settings file asks for it.
    vx5::TVX5UpdateForm form(clock, vx5::FirmwareImage::Load(vx5::kImageResource, vx5::kImageResource).data, vx5::Secrets::Load(),
                             vx5::EngineOptions::FromSettings(vx5::Settings::Load()));
    vx5::TAboutBox aboutBox(&form);
    form.SetAboutBox(&aboutBox);
    QObject::connect(&form, &vx5::TVX5UpdateForm::Finished, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    QTimer::singleShot(0, &form, &vx5::TVX5UpdateForm::StartUp);
    return app.exec();
}
