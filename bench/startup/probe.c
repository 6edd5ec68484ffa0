// Starts a program on the X display in $DISPLAY and reports, on one line: milliseconds from exec
// to the first window mapped, then after settle seconds its RSS and PSS in KiB (from
// /proc/PID/smaps_rollup, children included when the program forks a helper).
//
//   probe SETTLE_SECONDS COMMAND [ARGS...]
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Adds the Rss and Pss lines of one process.
static void add_memory(pid_t pid, long* rss, long* pss) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/smaps_rollup", (int)pid);
    FILE* f = fopen(path, "r");
    if (!f)
        return;
    char line[256];
    long value;
    while (fgets(line, sizeof line, f)) {
        if (sscanf(line, "Rss: %ld", &value) == 1)
            *rss += value;
        else if (sscanf(line, "Pss: %ld", &value) == 1)
            *pss += value;
    }
    fclose(f);
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: probe SETTLE_SECONDS COMMAND [ARGS...]\n");
        return 2;
    }
    const int settle = atoi(argv[1]);
    Display* display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "probe: cannot open the display\n");
        return 1;
    }
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);
    const double start = now_ms();
    const pid_t child = fork();
    if (child == 0) {
        setpgid(0, 0);
        // The program's console output would mix with the figures.
        FILE* sink = fopen("/dev/null", "w");
        if (sink) {
            dup2(fileno(sink), 1);
            dup2(fileno(sink), 2);
        }
        execvp(argv[2], argv + 2);
        _exit(127);
    }
    double mapped = -1;
    // Up to 20 s for the first window.
    while (mapped < 0 && now_ms() - start < 20000) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && mapped < 0)
                mapped = now_ms() - start;
        }
        if (mapped < 0) {
            int status;
            if (waitpid(child, &status, WNOHANG) == child)
                break;
            usleep(200);
        }
    }
    sleep(settle);
    long rss = 0, pss = 0;
    add_memory(child, &rss, &pss);
    // Helpers the program started (same process group) count too.
    char command[96];
    snprintf(command, sizeof command, "pgrep -g %d", (int)child);
    FILE* group = popen(command, "r");
    int other;
    while (group && fscanf(group, "%d", &other) == 1)
        if (other != child)
            add_memory(other, &rss, &pss);
    if (group)
        pclose(group);
    printf("%.1f %ld %ld\n", mapped, rss, pss);
    fflush(stdout);
    kill(-child, SIGTERM);
    usleep(300000);
    kill(-child, SIGKILL);
    waitpid(child, NULL, 0);
    XCloseDisplay(display);
    return mapped < 0 ? 1 : 0;
}
