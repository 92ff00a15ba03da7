/* Preloaded into every process of the sanitizer test run: dlclose keeps the library loaded.
   A library unloaded before exit takes its globals and its symbols with it, so whatever it still
   held shows as a leak that names no library, which no suppression can match (Mesa unloads its
   driver when the X display closes). Loaded until exit, that memory stays reachable, and every
   report that remains names its library. */
int dlclose(void* handle)
{
    (void)handle;
    return 0;
}
