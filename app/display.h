// Starting the window system without Qt's abort: when Qt can open no display
// (DISPLAY unset or naming no server, on Windows a missing platform plugin)
// the program says so in Russian and ends with kNoDisplay.
//
//   watch_display();
//   QApplication app(argc, argv);
//   display_opened();

#ifndef ZORVEND_APP_DISPLAY_H_
#define ZORVEND_APP_DISPLAY_H_

// The exit status when no display can be opened.
inline constexpr int kNoDisplay = 1;

// Until display_opened(), Qt's messages are held back, and its fatal one
// (Qt's only fatal message while the application is made is that no platform
// could be started) ends the program with say_no_display() and kNoDisplay
// instead of an abort.
void watch_display();

// The display is open: Qt's messages held back are given out as they came,
// and Qt's own handling of its messages is back.
void display_opened();

// Says that no display can be opened, where the user can read it: one line
// on standard error that names the display (app/display_posix.cpp), or a box
// on Windows (app/display_windows.cpp).
void say_no_display();

#endif  // ZORVEND_APP_DISPLAY_H_
