#pragma once

class QWidget;

// With the logging rule "kalpenor.startup.info=true", writes on standard error when the window is first
// painted: the wall-clock time in milliseconds since 1970 (what bench/window.sh measures against) and the
// time since the process started (a script that execs the program counts from its own start). Nothing is
// watched otherwise.
void TraceFirstPaint(QWidget* window);
