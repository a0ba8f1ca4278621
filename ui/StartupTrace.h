#pragma once

class QWidget;

// With the logging rule "kalpenor.startup.info=true", writes on standard error when the window is first
// painted: the wall-clock time in milliseconds since 1970 and the time since the process started. What
// bench/window.sh measures; nothing is watched otherwise.
void TraceFirstPaint(QWidget* window);
