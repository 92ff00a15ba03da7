/* Asks the X server what a person at the display would see or do, for the end-to-end tests:
 *   xprobe close WINDOW          sends the window manager's close request (WM_DELETE_WINDOW)
 *   xprobe cursor WINDOW         moves the pointer over the window, prints "hidden" or "visible"
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* Asks the window's own program to close it, as a window manager would; the program decides what
   to do, so success here only means that the request went out. */
static int SendClose(Display* display, Window window)
{
    XEvent event;
    memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    /* Format 32 makes Xlib take the data from the array of longs, even where a long has 64 bits. */
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)XInternAtom(display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    if (!XSendEvent(display, window, False, NoEventMask, &event))
    {
        fprintf(stderr, "xprobe: could not send the close request\n");
        return 1;
    }
    /* Waits until the server has handled the request, so an error about the window arrives before
       the display is closed. */
    XSync(display, False);
    return 0;
}

static int ReportCursor(Display* display, Window window)
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes))
    {
        fprintf(stderr, "xprobe: no such window\n");
        return 1;
    }
    /* The cursor shown depends on the window under the pointer, so the pointer goes to the middle
       of this one. With None as the source, it moves from wherever it is. */
    XWarpPointer(display, None, window, 0, 0, 0, 0, attributes.width / 2, attributes.height / 2);
    XSync(display, False);
    /* XSync only proves that the server moved the pointer; the window's program needs time of its
       own to react, for example by changing the cursor. */
    usleep(200 * 1000);

    int eventBase, errorBase;
    if (!XFixesQueryExtension(display, &eventBase, &errorBase))
    {
        fprintf(stderr, "xprobe: the X server has no XFIXES extension\n");
        return 1;
    }
    XFixesCursorImage* image = XFixesGetCursorImage(display);
    if (image == NULL)
    {
        fprintf(stderr, "xprobe: could not read the cursor image\n");
        return 1;
    }
    int visible = 0;
    for (int i = 0; i < image->width * image->height; ++i)
    {
        /* Alpha is in bits 24 to 31, so opaque black, 0xFF000000, counts as visible. One pixel
           that is not fully transparent is enough. */
        if ((image->pixels[i] >> 24) != 0)
        {
            visible = 1;
            break;
        }
    }
    XFree(image);
    puts(visible ? "visible" : "hidden");
    return 0;
}

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        fprintf(stderr, "usage: xprobe close|cursor WINDOW\n");
        return 2;
    }
    Display* display = XOpenDisplay(NULL);
    if (display == NULL)
    {
        fprintf(stderr, "xprobe: cannot open the display\n");
        return 1;
    }
    /* Base 0 takes decimal and hexadecimal: 26 and 0x1a name the same window. */
    const Window window = (Window)strtoul(argv[2], NULL, 0);
    /* Exit status 2 means wrong usage and stays for an unknown command; the commands return 0 or
       1. */
    int result = 2;
    if (strcmp(argv[1], "close") == 0)
    {
        result = SendClose(display, window);
    }
    else if (strcmp(argv[1], "cursor") == 0)
    {
        result = ReportCursor(display, window);
    }
    else
    {
        fprintf(stderr, "xprobe: unknown command %s\n", argv[1]);
    }
    XCloseDisplay(display);
    return result;
}
