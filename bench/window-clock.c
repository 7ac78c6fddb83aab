/* A frame clock for bench/window-harness: sends one input to a window with
 * XTest and times every frame the window shows after it, at about a
 * millisecond, for any X client (velkmap-view and the osm-gps-map peer
 * alike). Frames are seen through the DAMAGE extension on the window; at each
 * damage the window is read back through MIT-SHM and its sampled pixels are
 * classified. Built by the harness only.
 *
 * usage: window-clock WINDOW ACTION SECONDS LEFT TOP RIGHT BOTTOM STEP ZOOM [KEPT]
 *   WINDOW   the window's id (decimal or 0x hex)
 *   ACTION   key:KEYSYM (e.g. key:plus), button:N (a press of button N, the
 *            release after the run), click:N (a press and its release in
 *            one flush, as a mouse sends a wheel notch: a client that acts
 *            on the release sees it at once), move:X,Y (the pointer to
 *            window pixel X,Y, say during a drag whose press the caller made),
 *            resize:W,H (the window to W x H, as a window manager would
 *            resize it; the window is also read once right after the X
 *            server has resized it, before its client can have drawn)
 *   SECONDS  how long to watch after the input
 *   LEFT TOP RIGHT BOTTOM STEP  the box of window pixels sampled, every
 *            STEP-th pixel each way
 *   ZOOM     the zoom on screen before the input: the test tile server's
 *            tiles are solid, their blue channel the zoom, so a sample is
 *            of this level, of the next, or of neither (a blank or
 *            placeholder cell, or anything else)
 *
 * Output, one line each, times in milliseconds from the moment the input was
 * sent (CLOCK_MONOTONIC, read right before the XTest request is flushed):
 *   sent MONOTONIC_SECONDS
 *   idle-read MS       (one read-back of the window before the input)
 *   frame SEEN READ CHANGED SAME NEXT OTHER FRESH KEPT
 * SEEN is when the damage event was received, READ when the read-back
 * ended: the frame read appeared between the two (the read may already show
 * a later frame that came during it). CHANGED is 1 when the box differs from
 * the frame before the input, FRESH when it differs from the frame read
 * before this one (a damage may repeat what is on the screen); SAME, NEXT and OTHER count the samples of the
 * old level, the next one and neither. After a resize, KEPT counts the
 * samples of neither level that are the old frame's own pixels kept about
 * the window's middle (the viewer's buttons and status strip before its
 * frame of the new size), which OTHER then leaves out: OTHER is what no
 * frame drew there. 0 for other actions. The run ends early at the first frame
 * whose samples are all of the next level. */
#define _POSIX_C_SOURCE 200809L
#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/keysym.h>

#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>

static double now_seconds(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

static int shift_of(unsigned long mask) {
    int s = 0;
    while (mask != 0 && (mask & 1) == 0) {
        mask >>= 1;
        ++s;
    }
    return s;
}

struct box {
    int left, top, right, bottom, step;
};

/* The blue channel of a pixel of a 32-bit TrueColor image. */
static unsigned blue_at(const XImage *im, int x, int y) {
    const uint32_t p = *(const uint32_t *)(im->data + (size_t)y * (size_t)im->bytes_per_line + (size_t)x * 4);
    return (unsigned)((p & im->blue_mask) >> shift_of(im->blue_mask));
}

static int box_differs(const XImage *a, const XImage *b, const struct box *bx) {
    if (a->width != b->width || a->height != b->height) return 1;
    for (int y = bx->top; y < bx->bottom; ++y) {
        const size_t row = (size_t)y * (size_t)a->bytes_per_line;
        if (memcmp(a->data + row + (size_t)bx->left * 4, b->data + row + (size_t)bx->left * 4,
                   (size_t)(bx->right - bx->left) * 4) != 0) {
            return 1;
        }
    }
    return 0;
}

static uint32_t pixel_at(const XImage *im, int x, int y) {
    return *(const uint32_t *)(im->data + (size_t)y * (size_t)im->bytes_per_line + (size_t)x * 4) & 0xFFFFFF;
}

/* One frame's line; returns whether every sample is of the next level.
 * After a resize (keep), a sample of neither level that
 * equals the frame before the input at (x - kept_dx, y - kept_dy), where
 * the X server keeps a window's pixels about its middle, is counted as
 * kept, not as other. */
static int report(const XImage *before, const XImage *previous, const XImage *frame, const struct box *bx,
                  unsigned zoom, double seen, double read, int kept_dx, int kept_dy, int keep) {
    int same = 0, next = 0, other = 0, kept = 0;
    for (int y = bx->top; y < bx->bottom; y += bx->step) {
        for (int x = bx->left; x < bx->right; x += bx->step) {
            const unsigned b = blue_at(frame, x, y);
            const int ox = x - kept_dx, oy = y - kept_dy;
            if (b == zoom) {
                ++same;
            } else if (b == zoom + 1) {
                ++next;
            } else if (keep && ox >= 0 && oy >= 0 && ox < before->width && oy < before->height &&
                       pixel_at(before, ox, oy) == pixel_at(frame, x, y)) {
                ++kept;
            } else {
                ++other;
            }
        }
    }
    printf("frame %.3f %.3f %d %d %d %d %d %d\n", seen * 1000, read * 1000, box_differs(before, frame, bx), same,
           next, other, previous == NULL || box_differs(previous, frame, bx), kept);
    fflush(stdout);
    return same == 0 && other == 0 && kept == 0;
}

int main(int argc, char **argv) {
    if (argc != 10 && argc != 11) {
        fprintf(stderr, "usage: window-clock WINDOW ACTION SECONDS LEFT TOP RIGHT BOTTOM STEP ZOOM [KEPT]\n");
        return 2;
    }
    const Window window = (Window)strtoul(argv[1], NULL, 0);
    const char *action = argv[2];
    const double seconds = atof(argv[3]);
    struct box bx = {atoi(argv[4]), atoi(argv[5]), atoi(argv[6]), atoi(argv[7]), atoi(argv[8])};
    const unsigned zoom = (unsigned)atoi(argv[9]);

    Display *dpy = XOpenDisplay(NULL);
    if (dpy == NULL) {
        fprintf(stderr, "window-clock: cannot open the display\n");
        return 1;
    }
    int damage_event = 0, damage_error = 0, xtest_event = 0, xtest_error = 0, major = 0, minor = 0;
    if (!XDamageQueryExtension(dpy, &damage_event, &damage_error) ||
        !XTestQueryExtension(dpy, &xtest_event, &xtest_error, &major, &minor) || !XShmQueryExtension(dpy)) {
        fprintf(stderr, "window-clock: the X server lacks DAMAGE, XTEST or MIT-SHM\n");
        return 1;
    }
    XWindowAttributes wa;
    if (!XGetWindowAttributes(dpy, window, &wa) || wa.depth < 24) {
        fprintf(stderr, "window-clock: no such window, or not a TrueColor one of 24 bits\n");
        return 1;
    }
    /* The frames' size: the window's, or the one it is resized to. */
    int width = wa.width, height = wa.height;
    const int resize = sscanf(action, "resize:%d,%d", &width, &height) == 2;
    if (width < 1 || height < 1) {
        fprintf(stderr, "window-clock: bad size in %s\n", action);
        return 2;
    }
    /* Where the server keeps the old pixels: about the middle (the
     * viewer's bit and window gravity), rounded as the server does, or at
     * the window's corner (KEPT "corner": Qt's windows). */
    const int corner = argc == 11 && strcmp(argv[10], "corner") == 0;
    const int kept_dx = corner ? 0 : (width - wa.width) / 2, kept_dy = corner ? 0 : (height - wa.height) / 2;
    if (bx.right > width) bx.right = width;
    if (bx.bottom > height) bx.bottom = height;
    if (bx.step < 1) bx.step = 1;

    XShmSegmentInfo shm[3];
    XImage *image[3];
    for (int i = 0; i < 3; ++i) {
        const int w = i == 0 ? wa.width : width;
        const int h = i == 0 ? wa.height : height;
        image[i] = XShmCreateImage(dpy, wa.visual, (unsigned)wa.depth, ZPixmap, NULL, &shm[i], (unsigned)w,
                                   (unsigned)h);
        if (image[i] == NULL || image[i]->bits_per_pixel != 32) {
            fprintf(stderr, "window-clock: cannot make a 32-bit shared image\n");
            return 1;
        }
        shm[i].shmid = shmget(IPC_PRIVATE, (size_t)image[i]->bytes_per_line * (size_t)image[i]->height,
                              IPC_CREAT | 0600);
        shm[i].shmaddr = image[i]->data = shmat(shm[i].shmid, NULL, 0);
        shm[i].readOnly = False;
        XShmAttach(dpy, &shm[i]);
        /* Gone with the last detach, whatever way the program ends. */
        shmctl(shm[i].shmid, IPC_RMID, NULL);
    }
    XImage *before = image[0];
    XImage *frame = image[1];
    /* The frame read last, once there is one; reads alternate between
     * image[1] and image[2]. */
    XImage *previous = NULL;
    /* Read into both once first: the server's first write into a new
     * segment faults page by page, and took 4-5 ms for a 1024x788 window. */
    if (!resize) {
        XShmGetImage(dpy, window, frame, 0, 0, AllPlanes);
        XShmGetImage(dpy, window, image[2], 0, 0, AllPlanes);
    }
    for (int i = 1; i < 3; ++i) memset(image[i]->data, 0, (size_t)image[i]->bytes_per_line * (size_t)image[i]->height);
    XShmGetImage(dpy, window, before, 0, 0, AllPlanes);
    XSync(dpy, False);
    const double idle_from = now_seconds();
    XShmGetImage(dpy, window, before, 0, 0, AllPlanes);
    const double idle_read = now_seconds() - idle_from;

    const Damage damage = XDamageCreate(dpy, window, XDamageReportNonEmpty);
    XSetInputFocus(dpy, window, RevertToPointerRoot, CurrentTime);
    XSync(dpy, False);
    /* Whatever the window drew before the input is no frame of it. */
    XDamageSubtract(dpy, damage, None, None);
    XEvent ev;
    while (XPending(dpy)) XNextEvent(dpy, &ev);

    /* The input, set up so that only the one request that makes it is timed. */
    unsigned release_button = 0;
    unsigned click_button = 0;
    KeyCode key = 0, shift = 0;
    int move_x = 0, move_y = 0;
    if (strncmp(action, "key:", 4) == 0) {
        const KeySym sym = XStringToKeysym(action + 4);
        key = sym != NoSymbol ? XKeysymToKeycode(dpy, sym) : 0;
        if (key == 0) {
            fprintf(stderr, "window-clock: no key gives %s\n", action + 4);
            return 1;
        }
        if (XkbKeycodeToKeysym(dpy, key, 0, 0) != sym) {
            shift = XKeysymToKeycode(dpy, XK_Shift_L);
            XTestFakeKeyEvent(dpy, shift, True, CurrentTime);
            XSync(dpy, False);
        }
    } else if (strncmp(action, "button:", 7) == 0) {
        release_button = (unsigned)atoi(action + 7);
    } else if (strncmp(action, "click:", 6) == 0) {
        click_button = (unsigned)atoi(action + 6);
    } else if (resize) {
    } else if (sscanf(action, "move:%d,%d", &move_x, &move_y) == 2) {
        Window child;
        XTranslateCoordinates(dpy, window, wa.root, move_x, move_y, &move_x, &move_y, &child);
    } else {
        fprintf(stderr, "window-clock: unknown action %s\n", action);
        return 2;
    }
    while (XPending(dpy)) XNextEvent(dpy, &ev);

    const double sent = now_seconds();
    if (key != 0) {
        XTestFakeKeyEvent(dpy, key, True, CurrentTime);
    } else if (release_button != 0) {
        XTestFakeButtonEvent(dpy, release_button, True, CurrentTime);
    } else if (click_button != 0) {
        XTestFakeButtonEvent(dpy, click_button, True, CurrentTime);
        XTestFakeButtonEvent(dpy, click_button, False, CurrentTime);
    } else if (resize) {
        XResizeWindow(dpy, window, (unsigned)width, (unsigned)height);
    } else {
        XTestFakeMotionEvent(dpy, -1, move_x, move_y, CurrentTime);
    }
    XFlush(dpy);
    printf("sent %.6f\n", sent);
    printf("idle-read %.3f\n", idle_read * 1000);
    if (key != 0) {
        XTestFakeKeyEvent(dpy, key, False, CurrentTime);
        if (shift != 0) XTestFakeKeyEvent(dpy, shift, False, CurrentTime);
        XFlush(dpy);
    }
    int done = 0;
    if (resize) {
        /* What the screen shows once the server has the new size: nothing
         * the client drew for it yet. */
        XSync(dpy, False);
        const double seen = now_seconds();
        XShmGetImage(dpy, window, frame, 0, 0, AllPlanes);
        done = report(before, previous, frame, &bx, zoom, seen - sent, now_seconds() - sent, kept_dx, kept_dy,
                      resize);
        previous = frame;
        frame = image[2];
    }

    const int fd = ConnectionNumber(dpy);
    while (!done) {
        const double left = sent + seconds - now_seconds();
        if (left <= 0) break;
        if (!XPending(dpy)) {
            struct pollfd p = {fd, POLLIN, 0};
            poll(&p, 1, (int)(left * 1000) + 1);
            if (!XPending(dpy)) continue;
        }
        const double seen = now_seconds();
        int damaged = 0;
        while (XPending(dpy)) {
            XNextEvent(dpy, &ev);
            if (ev.type == damage_event + XDamageNotify) damaged = 1;
        }
        if (!damaged) continue;
        XDamageSubtract(dpy, damage, None, None);
        XShmGetImage(dpy, window, frame, 0, 0, AllPlanes);
        done = report(before, previous, frame, &bx, zoom, seen - sent, now_seconds() - sent, kept_dx, kept_dy,
                      resize);
        XImage *last = frame;
        frame = previous != NULL ? previous : image[2];
        previous = last;
    }
    if (release_button != 0) {
        XTestFakeButtonEvent(dpy, release_button, False, CurrentTime);
        XSync(dpy, False);
    }
    XDamageDestroy(dpy, damage);
    for (int i = 0; i < 3; ++i) {
        XShmDetach(dpy, &shm[i]);
        shmdt(shm[i].shmaddr);
    }
    XCloseDisplay(dpy);
    return 0;
}
