#pragma once

// How ekm-keyserver learns that it should stop: SIGINT or SIGTERM, or, when asked, the end of
// its standard input (so a test that dies never leaves a server behind).

// Blocks SIGINT and SIGTERM for the calling thread and every thread it starts afterwards, and
// ignores SIGPIPE. Call first thing in main, before any library starts a thread.
void blockStopSignals();

// Waits until SIGINT or SIGTERM arrives, or, with watchStdin, until stdin reaches its end.
// REQUIRES: blockStopSignals() was called.
void waitForStop(bool watchStdin);
