// Starts Quorvel on the X display in $DISPLAY, signs in through its test control socket once the
// login window is mapped, and reports on one line: milliseconds from exec to the first window,
// from sign-in to the first note mapped and to the last of COUNT notes mapped (a note is a window
// of NOTE_W x NOTE_H), then after SETTLE seconds RSS and PSS in KiB, and the notes seen.
//
//   notes_probe SETTLE SOCKET USER PASSWORD NOTE_W NOTE_H COUNT COMMAND [ARGS...]
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// A window gone before it is looked at is no error.
static int ignore_errors(Display* d, XErrorEvent* e) {
    (void)d;
    (void)e;
    return 0;
}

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

// One command line to the control socket; true when the answer says "ok": true.
static int send_login(const char* socket_path, const char* user, const char* password) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    struct sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    strncpy(addr.sun_path, socket_path, sizeof addr.sun_path - 1);
    if (connect(fd, (struct sockaddr*)&addr, sizeof addr) != 0) {
        close(fd);
        return 0;
    }
    char line[512];
    snprintf(line, sizeof line, "{\"cmd\": \"login\", \"user\": \"%s\", \"password\": \"%s\"}\n",
             user, password);
    int ok = write(fd, line, strlen(line)) == (ssize_t)strlen(line);
    char answer[512] = {0};
    size_t got = 0;
    while (ok && got < sizeof answer - 1 && !strchr(answer, '\n')) {
        ssize_t n = read(fd, answer + got, sizeof answer - 1 - got);
        if (n <= 0)
            break;
        got += (size_t)n;
    }
    close(fd);
    return ok && (strstr(answer, "\"ok\":true") || strstr(answer, "\"ok\": true"));
}

int main(int argc, char** argv) {
    if (argc < 9) {
        fprintf(stderr, "usage: notes_probe SETTLE SOCKET USER PASSWORD NOTE_W NOTE_H COUNT "
                        "COMMAND [ARGS...]\n");
        return 2;
    }
    const int settle = atoi(argv[1]);
    const char* socket_path = argv[2];
    const char* user = argv[3];
    const char* password = argv[4];
    const int note_w = atoi(argv[5]);
    const int note_h = atoi(argv[6]);
    const int count = atoi(argv[7]);
    Display* display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "notes_probe: cannot open the display\n");
        return 1;
    }
    XSetErrorHandler(ignore_errors);
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);
    const double start = now_ms();
    const pid_t child = fork();
    if (child == 0) {
        setpgid(0, 0);
        FILE* sink = fopen("/dev/null", "w");
        if (sink) {
            dup2(fileno(sink), 1);
            dup2(fileno(sink), 2);
        }
        execvp(argv[8], argv + 8);
        _exit(127);
    }
    double first_window = -1, signed_in = -1, first_note = -1, all_notes = -1;
    int notes = 0;
    // Up to 60 s for all of it.
    while (now_ms() - start < 60000 && (all_notes < 0 || count == 0)) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != MapNotify)
                continue;
            if (first_window < 0)
                first_window = now_ms() - start;
            if (signed_in < 0)
                continue;
            XWindowAttributes a;
            if (XGetWindowAttributes(display, event.xmap.window, &a) && a.width == note_w &&
                a.height == note_h) {
                ++notes;
                if (first_note < 0)
                    first_note = now_ms() - signed_in;
                if (notes == count)
                    all_notes = now_ms() - signed_in;
            }
        }
        if (first_window >= 0 && signed_in < 0) {
            // The login window is up: sign in as soon as the control socket takes it.
            if (send_login(socket_path, user, password))
                signed_in = now_ms();
            else
                usleep(20000);
        }
        if (signed_in >= 0 && count == 0)
            break;
        int status;
        if (waitpid(child, &status, WNOHANG) == child)
            break;
        usleep(200);
    }
    sleep((unsigned)settle);
    long rss = 0, pss = 0;
    add_memory(child, &rss, &pss);
    kill(-child, SIGTERM);
    usleep(300000);
    kill(-child, SIGKILL);
    waitpid(child, NULL, 0);
    XCloseDisplay(display);
    if (first_window < 0 || signed_in < 0)
        return 1;
    printf("%.1f %.1f %.1f %ld %ld %d\n", first_window, first_note, all_notes, rss, pss, notes);
    return 0;
}
