/*
 * Runs the fleet view: one commander serves both the window and, if a port is set, a web page,
 * until the event loop ends. The page must listen before anything is started or shown, so a
 * failure there returns 1 with no window opened.
 */
#include "fleet_main.h"

#include "fleet_commander.h"
#include "fleet_http_server.h"
#include "fleet_window.h"
#include "shutdown_signals.h"

#include <QApplication>
#include <cstdio>
#include <memory>

int runFleetView(const FleetSettings &settings) {
    FleetCommander commander(settings.view);
    FleetWindow window(commander);
    std::unique_ptr<FleetHttpServer> page;
    if (settings.httpPort > 0) {
        // A port above 0 must come with a login, which is dereferenced here.
        page = std::make_unique<FleetHttpServer>(commander, *settings.httpLogin);
        QString error;
        if (!page->listen(settings.httpAddress, quint16(settings.httpPort), &error,
                          settings.httpCert, settings.httpKey)) {
            std::fprintf(stderr, "robot-compass: --fleet-http: %s\n", qPrintable(error));
            return 1;
        }
        std::fprintf(stderr, "robot-compass: the fleet page is at %s\n", qPrintable(page->url()));
    }
    ShutdownSignals shutdownSignals;
    // A termination signal takes the same way out as closing the window.
    QObject::connect(&shutdownSignals, &ShutdownSignals::shutdownRequested, &window,
                     &QWidget::close);
    commander.start();
    window.show();
    return QApplication::exec();
}
