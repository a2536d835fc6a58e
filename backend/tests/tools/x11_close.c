/* Asks every top-level window whose name matches the last argument to close, as a user would:
 * by default with a window manager's close request (WM_DELETE_WINDOW, the title-bar button),
 * with --ctrl-q by the key press Ctrl+Q. Exits 1 when no window was found. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <stdio.h>
#include <string.h>

struct request {
  int ctrl_q;
  Atom protocols;
  Atom del;
};

static int send_close_request(Display* d, Window w, const struct request* r) {
  Atom* list = NULL;
  int n = 0, supports = 0;
  if (XGetWMProtocols(d, w, &list, &n)) {
    for (int i = 0; i < n; ++i) supports |= list[i] == r->del;
    XFree(list);
  }
  if (!supports) return 0;
  XEvent ev;
  memset(&ev, 0, sizeof ev);
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w;
  ev.xclient.message_type = r->protocols;
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = (long)r->del;
  ev.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, w, False, NoEventMask, &ev);
  return 1;
}

/* A real key press through the XTest extension, as a keyboard makes it: the window gets the input
 * focus first (there is no window manager to give it). */
static int send_ctrl_q(Display* d, Window w) {
  XSetInputFocus(d, w, RevertToParent, CurrentTime);
  XSync(d, False);
  KeyCode ctrl = XKeysymToKeycode(d, XK_Control_L), q = XKeysymToKeycode(d, XK_q);
  XTestFakeKeyEvent(d, ctrl, True, 0);
  XTestFakeKeyEvent(d, q, True, 0);
  XTestFakeKeyEvent(d, q, False, 0);
  XTestFakeKeyEvent(d, ctrl, False, 0);
  XSync(d, False);
  return 1;
}

static int close_matching(Display* d, Window w, const char* name, const struct request* r) {
  int sent = 0;
  char* title = NULL;
  if (XFetchName(d, w, &title) && title) {
    if (strcmp(title, name) == 0) sent = r->ctrl_q ? send_ctrl_q(d, w) : send_close_request(d, w, r);
    XFree(title);
  }
  Window root, parent, *children = NULL;
  unsigned int count = 0;
  if (XQueryTree(d, w, &root, &parent, &children, &count)) {
    for (unsigned int i = 0; i < count; ++i) sent += close_matching(d, children[i], name, r);
    if (children) XFree(children);
  }
  return sent;
}

int main(int argc, char** argv) {
  int ctrl_q = argc == 3 && strcmp(argv[1], "--ctrl-q") == 0;
  if (argc != 2 && !ctrl_q) {
    fprintf(stderr, "usage: x11_close [--ctrl-q] <window title>\n");
    return 2;
  }
  const char* name = argv[argc - 1];
  Display* d = XOpenDisplay(NULL);
  if (!d) {
    fprintf(stderr, "x11_close: cannot open display\n");
    return 2;
  }
  struct request r = {ctrl_q, XInternAtom(d, "WM_PROTOCOLS", False), XInternAtom(d, "WM_DELETE_WINDOW", False)};
  int sent = close_matching(d, DefaultRootWindow(d), name, &r);
  XFlush(d);
  XCloseDisplay(d);
  if (!sent) fprintf(stderr, "x11_close: no window named %s\n", name);
  return sent ? 0 : 1;
}
