// A library that exports no `main`: the host tool must refuse it cleanly.
extern "C" int QxNotAPlugin() { return 42; }
