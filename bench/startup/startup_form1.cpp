// The program's start-up to the first paint of its main window.
#include "first_paint.h"
#include "form1.h"
#include "port_map.h"
#include "process_usage.h"

int main(int argc, char **argv) {
    const double startedAt = usage::monotonicSeconds();
    static const PortMap ports;
    return firstpaint::run(argc, argv, startedAt, [] { return new Form1(ports); });
}
