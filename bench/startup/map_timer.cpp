// Times a program from its launch to the first window it shows on an X server, from outside:
// watches the root window for the first map of a normal (not override-redirect) top-level
// window, then ends the program.
//
//   map_timer PROGRAM [ARGUMENTS...]    prints the milliseconds, or fails after 20 s
//
// DISPLAY names the X server. Run it without a window manager, so that a map is the
// program's own request and not a reparenting's.
#include <xcb/xcb.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

double now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

void endChild(pid_t child) {
    kill(child, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (waitpid(child, nullptr, WNOHANG) == child)
            return;
        usleep(10000);
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: map_timer PROGRAM [ARGUMENTS...]\n");
        return 2;
    }
    xcb_connection_t *x = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(x)) {
        std::fprintf(stderr, "map_timer: cannot reach the X server\n");
        return 1;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(x, root, XCB_CW_EVENT_MASK, &mask);
    // The selection is in place before the program starts.
    free(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr));

    const double launchedAt = now();
    const pid_t child = fork();
    if (child < 0)
        return 1;
    if (child == 0) {
        // The program's own chatter is not the benchmark's.
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
        }
        execvp(argv[1], argv + 1);
        std::fprintf(stderr, "map_timer: cannot run %s\n", argv[1]);
        _exit(127);
    }

    const double deadline = launchedAt + 20;
    pollfd in{xcb_get_file_descriptor(x), POLLIN, 0};
    while (now() < deadline) {
        while (xcb_generic_event_t *event = xcb_poll_for_event(x)) {
            const bool shown =
                (event->response_type & 0x7f) == XCB_MAP_NOTIFY &&
                !reinterpret_cast<xcb_map_notify_event_t *>(event)->override_redirect;
            free(event);
            if (shown) {
                const double ms = (now() - launchedAt) * 1e3;
                endChild(child);
                std::printf("%.2f\n", ms);
                xcb_disconnect(x);
                return 0;
            }
        }
        if (xcb_connection_has_error(x))
            break;
        if (waitpid(child, nullptr, WNOHANG) == child) {
            std::fprintf(stderr, "map_timer: %s ended before showing a window\n", argv[1]);
            return 1;
        }
        poll(&in, 1, 50);
    }
    endChild(child);
    std::fprintf(stderr, "map_timer: %s showed no window\n", argv[1]);
    return 1;
}
