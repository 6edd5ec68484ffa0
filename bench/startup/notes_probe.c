// Starts a notes program on the X display in $DISPLAY and reports on one line, in milliseconds:
// exec to the first window; sign-in to the menu (a window of one of the MENU sizes, "WxH,WxH");
// sign-in to the first note mapped and to the last of COUNT notes mapped (a note is a window of
// NOTE_W x NOTE_H); exec to the last note; then SETTLE seconds after the last note (or the first
// window when COUNT is 0) RSS and PSS in KiB, children included, and the notes seen. A figure not
// reached within TIMEOUT seconds is -1.
// With a SOCKET, it signs in through the program's test control socket as soon as the first
// window maps; with "-" there is no sign-in and the times after it count from exec. MENU "-":
// none to wait for.
//
//   notes_probe SETTLE TIMEOUT SOCKET|- USER PASSWORD MENU NOTE_W NOTE_H COUNT COMMAND [ARGS...]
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

// The program and the helpers it started (same process group).
static void group_memory(pid_t child, long* rss, long* pss) {
    add_memory(child, rss, pss);
    char command[96];
    snprintf(command, sizeof command, "pgrep -g %d", (int)child);
    FILE* group = popen(command, "r");
    int other;
    while (group && fscanf(group, "%d", &other) == 1)
        if (other != child)
            add_memory(other, rss, pss);
    if (group)
        pclose(group);
}

static int is_menu(const char* sizes, int w, int h) {
    char wanted[32];
    snprintf(wanted, sizeof wanted, "%dx%d", w, h);
    const size_t n = strlen(wanted);
    for (const char* p = sizes; (p = strstr(p, wanted)) != NULL; p += n)
        if ((p == sizes || p[-1] == ',') && (p[n] == '\0' || p[n] == ','))
            return 1;
    return 0;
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
    if (argc < 11) {
        fprintf(stderr, "usage: notes_probe SETTLE TIMEOUT SOCKET|- USER PASSWORD MENU NOTE_W "
                        "NOTE_H COUNT COMMAND [ARGS...]\n");
        return 2;
    }
    const int settle = atoi(argv[1]);
    const double timeout_ms = atof(argv[2]) * 1000;
    const char* socket_path = strcmp(argv[3], "-") == 0 ? NULL : argv[3];
    const char* user = argv[4];
    const char* password = argv[5];
    // "-": no menu to wait for.
    const char* menu_sizes = socket_path && strcmp(argv[6], "-") != 0 ? argv[6] : NULL;
    const int note_w = atoi(argv[7]);
    const int note_h = atoi(argv[8]);
    const int count = atoi(argv[9]);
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
        execvp(argv[10], argv + 10);
        _exit(127);
    }
    double first_window = -1, signed_in = socket_path ? -1 : start, menu = -1, first_note = -1,
           all_notes = -1, all_from_exec = -1;
    int notes = 0;
    int exited = 0;
    while (now_ms() - start < timeout_ms) {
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
            if (!XGetWindowAttributes(display, event.xmap.window, &a))
                continue;
            if (menu < 0 && menu_sizes && is_menu(menu_sizes, a.width, a.height))
                menu = now_ms() - signed_in;
            if (a.width == note_w && a.height == note_h) {
                ++notes;
                if (first_note < 0)
                    first_note = now_ms() - signed_in;
                if (notes == count) {
                    all_notes = now_ms() - signed_in;
                    all_from_exec = now_ms() - start;
                }
            }
        }
        if (first_window >= 0 && signed_in < 0) {
            // The login window is up: sign in as soon as the control socket takes it. The clock
            // starts with the request: the menu may map before the answer is read.
            const double asked = now_ms();
            if (send_login(socket_path, user, password))
                signed_in = asked;
            else
                usleep(20000);
        }
        const int menu_done = !menu_sizes || menu >= 0;
        if (first_window >= 0 && signed_in >= 0 && menu_done && (count == 0 || all_notes >= 0))
            break;
        int status;
        if (waitpid(child, &status, WNOHANG) == child) {
            exited = 1;
            break;
        }
        usleep(200);
    }
    sleep((unsigned)settle);
    long rss = 0, pss = 0;
    if (!exited)
        group_memory(child, &rss, &pss);
    kill(-child, SIGTERM);
    usleep(300000);
    kill(-child, SIGKILL);
    waitpid(child, NULL, 0);
    XCloseDisplay(display);
    if (first_window < 0 || signed_in < 0)
        return 1;
    printf("%.1f %.1f %.1f %.1f %.1f %ld %ld %d\n", first_window, menu, first_note, all_notes,
           all_from_exec, rss, pss, notes);
    return 0;
}
