/* Sends a window manager's close request (WM_DELETE_WINDOW) to every top-level window whose
 * name matches argv[1], as a title-bar close button would. Exits 1 when none was found. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdio.h>
#include <string.h>

static int close_matching(Display* d, Window w, const char* name, Atom protocols, Atom del) {
  int sent = 0;
  char* title = NULL;
  if (XFetchName(d, w, &title) && title) {
    if (strcmp(title, name) == 0) {
      Atom* list = NULL;
      int n = 0, supports = 0;
      if (XGetWMProtocols(d, w, &list, &n)) {
        for (int i = 0; i < n; ++i) supports |= list[i] == del;
        XFree(list);
      }
      if (supports) {
        XEvent ev;
        memset(&ev, 0, sizeof ev);
        ev.xclient.type = ClientMessage;
        ev.xclient.window = w;
        ev.xclient.message_type = protocols;
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = (long)del;
        ev.xclient.data.l[1] = CurrentTime;
        XSendEvent(d, w, False, NoEventMask, &ev);
        sent = 1;
      }
    }
    XFree(title);
  }
  Window root, parent, *children = NULL;
  unsigned int count = 0;
  if (XQueryTree(d, w, &root, &parent, &children, &count)) {
    for (unsigned int i = 0; i < count; ++i) sent += close_matching(d, children[i], name, protocols, del);
    if (children) XFree(children);
  }
  return sent;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: x11_close <window title>\n");
    return 2;
  }
  Display* d = XOpenDisplay(NULL);
  if (!d) {
    fprintf(stderr, "x11_close: cannot open display\n");
    return 2;
  }
  Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
  Atom del = XInternAtom(d, "WM_DELETE_WINDOW", False);
  int sent = close_matching(d, DefaultRootWindow(d), argv[1], protocols, del);
  XFlush(d);
  XCloseDisplay(d);
  if (!sent) fprintf(stderr, "x11_close: no window named %s\n", argv[1]);
  return sent ? 0 : 1;
}
