// Drops a file on an X window the way a file manager does, through the XDND
// protocol (version 5): enter with the types text/uri-list and text/plain,
// a position, and the drop, serving the file's address (percent-encoded) when
// the target asks.
//
//   xdnd_drop WINDOW X Y FILE     X, Y in the window's own coordinates
//
// Exits 0 when the target took the drop and said it had finished, 1 when it
// refused it or did not answer within 10 s, 2 on wrong arguments.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Atoms {
  Atom aware, enter, position, status, drop, finished, selection, copy, uri_list, text, targets;
};

Atoms atoms_of(Display* d) {
  const auto a = [d](const char* name) { return XInternAtom(d, name, False); };
  return {a("XdndAware"),     a("XdndEnter"),    a("XdndPosition"),  a("XdndStatus"),
          a("XdndDrop"),      a("XdndFinished"), a("XdndSelection"), a("XdndActionCopy"),
          a("text/uri-list"), a("text/plain"),   a("TARGETS")};
}

void send(Display* d, Window target, Atom type, long l0, long l1, long l2, long l3, long l4) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.display = d;
  e.xclient.window = target;
  e.xclient.message_type = type;
  e.xclient.format = 32;
  const long data[] = {l0, l1, l2, l3, l4};
  for (int i = 0; i < 5; ++i) e.xclient.data.l[i] = data[i];
  XSendEvent(d, target, False, NoEventMask, &e);
  XFlush(d);
}

// `path` as the path of a file: address (RFC 8089): every byte but the
// unreserved characters of RFC 3986 and the slashes percent-encoded, so that
// a name with '#', '?', '%' or a space reaches the target whole.
std::string file_uri(const std::string& path) {
  static const char hex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (const unsigned char c : path) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      uri += char(c);
    } else {
      uri += '%';
      uri += hex[c >> 4];
      uri += hex[c & 15];
    }
  }
  return uri;
}

// Answers a request for the drag's data: the address, or the list of types.
void serve(Display* d, const Atoms& atoms, const XSelectionRequestEvent& r, const std::string& uri,
           const std::string& path) {
  XEvent reply{};
  reply.xselection.type = SelectionNotify;
  reply.xselection.requestor = r.requestor;
  reply.xselection.selection = r.selection;
  reply.xselection.target = r.target;
  reply.xselection.time = r.time;
  reply.xselection.property = r.property;
  if (r.target == atoms.uri_list || r.target == atoms.text) {
    const std::string& data = r.target == atoms.uri_list ? uri : path;
    XChangeProperty(d, r.requestor, r.property, r.target, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(data.data()), int(data.size()));
  } else if (r.target == atoms.targets) {
    const Atom list[] = {atoms.targets, atoms.uri_list, atoms.text};
    XChangeProperty(d, r.requestor, r.property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(list), 3);
  } else {
    reply.xselection.property = None;
  }
  XSendEvent(d, r.requestor, False, NoEventMask, &reply);
  XFlush(d);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: xdnd_drop WINDOW X Y FILE\n");
    return 2;
  }
  const Window target = std::strtoul(argv[1], nullptr, 0);
  const int x = std::atoi(argv[2]), y = std::atoi(argv[3]);
  const std::string path = argv[4];
  const std::string uri = file_uri(path) + "\r\n";

  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) {
    std::fprintf(stderr, "xdnd_drop: cannot open the X display\n");
    return 1;
  }
  const Atoms atoms = atoms_of(d);
  const Window root = DefaultRootWindow(d);
  const Window source = XCreateSimpleWindow(d, root, 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(d, atoms.selection, source, CurrentTime);

  // The version the target speaks, from its XdndAware property.
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* value = nullptr;
  long version = 0;
  if (XGetWindowProperty(d, target, atoms.aware, 0, 1, False, AnyPropertyType, &type, &format,
                         &count, &after, &value) == Success &&
      value != nullptr && count == 1) {
    version = std::min(5L, long(*reinterpret_cast<unsigned long*>(value)));
  }
  if (value != nullptr) XFree(value);
  if (version < 2) {
    std::fprintf(stderr, "xdnd_drop: window %s takes no drops (XdndAware %ld)\n", argv[1], version);
    return 1;
  }
  int root_x = 0, root_y = 0;
  Window child;
  XTranslateCoordinates(d, target, root, x, y, &root_x, &root_y, &child);

  send(d, target, atoms.enter, long(source), version << 24, long(atoms.uri_list), long(atoms.text),
       0);
  send(d, target, atoms.position, long(source), 0, (long(root_x) << 16) | root_y, CurrentTime,
       long(atoms.copy));

  bool dropped = false, accepted = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    while (XPending(d) > 0) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == SelectionRequest) {
        serve(d, atoms, e.xselectionrequest, uri, path);
      } else if (e.type == ClientMessage && e.xclient.message_type == atoms.status && !dropped) {
        accepted = (e.xclient.data.l[1] & 1) != 0;
        if (!accepted) {
          std::fprintf(stderr, "xdnd_drop: the window refused the drop\n");
          return 1;
        }
        send(d, target, atoms.drop, long(source), 0, CurrentTime, 0, 0);
        dropped = true;
      } else if (e.type == ClientMessage && e.xclient.message_type == atoms.finished) {
        XCloseDisplay(d);
        return 0;
      }
    }
    pollfd fd{ConnectionNumber(d), POLLIN, 0};
    poll(&fd, 1, 20);
  }
  std::fprintf(stderr, "xdnd_drop: no %s within 10 s\n", dropped ? "XdndFinished" : "XdndStatus");
  return 1;
}
