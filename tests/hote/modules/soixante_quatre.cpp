// A module built for 64-bit x86: the simulator, 32-bit, refuses it.
#if defined(_WIN32)
#define MODULE_EXPORT extern "C" __declspec(dllexport)
#else
#define MODULE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

MODULE_EXPORT long ModuleMain(void*) { return 0; }
